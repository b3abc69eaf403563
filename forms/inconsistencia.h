// The accounting-inconsistency report: the inconsistencies a failed online
// accounting recorded, in a grid with a row count, printable as a banded
// report (to a printer, or saved as PDF).
//
// Created, shown and released by the error dialog's accounting path; it never
// outlives one report. Its query reads korva_fis.inconsistencia_contabilizacao
// on "Data_Base" when the form is created. Database errors while the form is
// created propagate out of the constructor. GUI thread only.
#pragma once

#include "forms/baseforms.h"

#include "platform/report/report.h"

#include <string>

class QLabel;
class QPrinter;

namespace widgets {
class DataGrid;
}

class TF_ProcessarContabilizacaoInconsistencia : public TF_Single_Form5, private db::DatasetListener {
    Q_OBJECT
public:
    explicit TF_ProcessarContabilizacaoInconsistencia(QWidget* parent = nullptr);
    ~TF_ProcessarContabilizacaoInconsistencia() override;

    // Fills the company line and the period line of the report.
    void FormCreate(QObject* Sender) override;
    void FormShow(QObject* Sender) override;
    // Asks for a printer and prints the report there.
    virtual void B_ImprimeClick(QObject* Sender);
    // Asks for a file name and saves the report there as PDF.
    virtual void B_SalvarPDFClick(QObject* Sender);
    // Puts the company and the period into the report's header.
    virtual void RelatorioBeforePrint(QObject* Sender);

    // Prints the report on printer; returns the number of pages.
    int Imprimir(QPrinter& printer);
    // Saves the report as a PDF file; returns the number of pages.
    int SalvarPDF(const QString& path);

    // The grid footer's summary: "Total:" and the row count with thousands separators.
    QString totalText() const;

    db::Query Q_Inconsistencia{"Q_Inconsistencia"};
    report::Report Relatorio;
    std::string sEmpresaContabil;
    std::string sPeriodoContabil;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    QFrame* ToolButton1;
    QToolButton* B_Imprime;
    QToolButton* B_SalvarPDF;
    widgets::DataGrid* cxGrid1;
    QLabel* cxGrid1DBTableView1Footer;

private:
    void montarRelatorio();
    void ajustarDescricao();
    void datasetReset(db::Dataset&) override;
};
