// The report search dialog: as TF_PesquisaGlobal5, configured through the
// record parametrosPesquisa instead of arguments, with a banded grid, an
// optional multiple selection (a "SEL" column ticked per row, kept only in
// the dialog's memory) and an optional active/inactive filter whose inactive
// rows are drawn in red. The result is a list of texts, or nothing when the
// user cancels. One instance, F_PesquisaGlobal5Report, is created at load.
#pragma once

#include "forms/searchdialog.h"

#include "platform/db/variant.h"

#include <QStringList>

#include <optional>

class QCheckBox;

namespace widgets {
class DataGrid;
class GridColumn;
}

struct TParametrosPesquisa {
    std::string Sql;
    db::Variant ResultField = 1;
    db::Variant DefaultField = 2;
    db::Variant DefaultOperator = 3;
    std::string nomeCampoAtivo;
    pgStyle Style = pgWordSearch;
    bool utilizaMultiplasSelecao = false;
    bool EscondeCheckAtivoInativo = false;
};

class TF_PesquisaGlobal5Report : public forms::ColumnSearchDialog {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal5Report(QWidget* parent = nullptr);
    ~TF_PesquisaGlobal5Report() override;

    // Shows the rows of parametrosPesquisa.Sql modally. On OK: with multiple
    // selection and one row, the texts of all its fields; with multiple
    // selection and more rows, the text of field ResultField (from 0, "SEL"
    // being field 0) of every ticked row; without, the texts of all fields of
    // the current row. Nothing when cancelled. The record returns to its
    // defaults and the query is closed when it returns. With multiple
    // selection the statement's first field must be "SEL".
    std::optional<QStringList> Open();
    // Puts the record's defaults back.
    void ResetarParametros();

    virtual void chkAtivosClick(QObject* Sender);
    virtual void chkInativosClick(QObject* Sender);
    virtual void b_SelecionarTodosClick(QObject* Sender);
    virtual void b_DesmarcarTodosClick(QObject* Sender);
    virtual void b_InverterSelecaoClick(QObject* Sender);
    // Ticks the row (with multiple selection) and accepts.
    virtual void cxGrid1DblClick(QObject* Sender);

    TParametrosPesquisa parametrosPesquisa;

protected:
    void showEvent(QShowEvent* event) override;
    void beforeSearch() override;
    std::vector<std::string> extraConditions() override;
    void focusGrid() override;

    QFrame* pnlAtivo;
    QCheckBox* chkAtivos;
    QCheckBox* chkInativos;
    QFrame* pnlMultiplasSelecao;
    QToolButton* b_SelecionarTodos;
    QToolButton* b_DesmarcarTodos;
    QToolButton* b_InverterSelecao;
    widgets::DataGrid* cxGrid1 = nullptr;
    widgets::GridColumn* grdColunSelecionado = nullptr;
    widgets::GridColumn* grdAtivo = nullptr;

private:
    void escreverInstrucao();
    void montarGrade();
    void marcarTodos(int mode);  // 1 tick, 0 clear, -1 invert
    bool linhaAtiva(int row) const;
    QStringList resultado();

    bool painelAtivo_ = false;
    bool multipla_ = false;
    std::string campoAtivo_;
    bool campoAtivoTexto_ = false;
};

extern TF_PesquisaGlobal5Report* F_PesquisaGlobal5Report;
