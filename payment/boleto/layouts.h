// The printed boleto layouts: an A4 portrait page per boleto, the payer's
// receipt at the top and the bank's compensation part (ficha de compensação)
// at the foot, in the detail band `bandDetalhe` with its bar code
// `imgCodigoBarras3`.
//
//   TBoleto             every bank without a layout of its own
//   TBoleto104          bank 104 (the bank's service numbers on the receipt)
//   TBoleto021          bank 021 (the ASBACE key printed under the receipt)
//   TBoletoSemRegistro  bank 399 with an unregistered charge (beneficiary code
//                       only, no acceptance, "CNR" wallet)
//
// Data: a BoletoDataset, one row per boleto, each printed on a page of its
// own; criarLayoutBoleto picks the layout for a bank. The layouts with a
// before-print handler put the bar code of the record being printed into
// imgCodigoBarras3 there; TBoletoSemRegistro binds the element to the
// record's CODIGO_BARRAS field instead.
//
// The bar code follows the FEBRABAN print rules: Interleaved 2 of 5, narrow
// bar 0.254 mm, wide bar three times that, 13 mm high, quiet zones of more
// than 5 mm on both sides, black on white, never stretched.
//
// GUI thread only; a QApplication (or QGuiApplication) must exist. Printing
// failures throw std::runtime_error; a record that does not fit its bank's
// rule throws std::invalid_argument when it is added.
#pragma once

#include "payment/boleto/titulo.h"

#include "platform/db/dataset.h"
#include "platform/report/report.h"

#include <QImage>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class QPrinter;
class QWidget;

namespace boleto {

// Boleto records as a dataset of text fields, ready to print.
class BoletoDataset : public db::Dataset {
public:
    explicit BoletoDataset(std::string name = "Boletos");
    // Computes the record's codes and adds it (reopening the dataset when it
    // is open). Throws std::invalid_argument for a record its bank's rule refuses,
    // for a due date the factor cannot express, and for a payer or beneficiary
    // that is empty or only blanks.
    void adicionar(const TituloBoleto& titulo);
    void limpar();
    // The fields every row has, in order.
    static const std::vector<std::string>& campos();

protected:
    void doOpen() override;

private:
    std::vector<std::vector<std::string>> linhas_;
};

// What the four layouts share: the page, the bands and the printing.
class TBoletoBase {
public:
    virtual ~TBoletoBase();
    TBoletoBase(const TBoletoBase&) = delete;
    TBoletoBase& operator=(const TBoletoBase&) = delete;

    const QString& nome() const { return nome_; }
    report::Report& relatorio() { return report_; }
    report::Band& bandDetalhe() { return report_.detail(); }
    report::Element& imgCodigoBarras3() { return *codigoBarras_; }
    // Any element of the layout by name (labels, fields, images), or null.
    report::Element* elemento(const QString& name) { return report_.findElement(name); }

    // The records to print (not owned; stays open while printing).
    void setDataset(BoletoDataset* dataset) { report_.setDataset(dataset); }
    // The bank's logo in place of its printed name; a null image brings the name back.
    void setLogo(const QImage& logo);

    // Every record on its own page; returns the pages printed.
    int imprimir(QPrinter& printer);
    int exportarPdf(const QString& path);
    // Asks for a printer with the system's print dialog and prints there;
    // false when the user cancels.
    bool imprimirComDialogo(QWidget* parent = nullptr);

protected:
    explicit TBoletoBase(QString nome);

    QString nome_;
    report::Report report_;
    report::Element* codigoBarras_ = nullptr;
    int linhaAtual_ = -1;  // the row whose band is being laid out or printed (from 0)
};

// Before-print handler of the three layouts that have one: puts the bar code
// of the record being printed into imgCodigoBarras3; the print flag stays.
class TBoleto : public TBoletoBase {
public:
    TBoleto();
    void bandDetalheBeforePrint(report::Band& sender, bool& PrintBand);

protected:
    explicit TBoleto(QString nome);
};

class TBoleto104 : public TBoleto {
public:
    TBoleto104();
};

class TBoleto021 : public TBoleto {
public:
    TBoleto021();
};

class TBoletoSemRegistro : public TBoletoBase {
public:
    TBoletoSemRegistro();
};

std::unique_ptr<TBoletoBase> criarLayoutBoleto(ModeloBoleto modelo);

}  // namespace boleto
