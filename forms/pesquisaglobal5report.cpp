/*
 * Runs a modal search whose result is either the texts of one whole row or one text for each
 * ticked row. Open turns parametrosPesquisa into the mode fields, opens the statement once to
 * learn its columns, builds a grid to match and starts the dialog. Each search then writes the
 * statement afresh in beforeSearch, with the active or inactive state added by extraConditions.
 * Ticks are kept in the SEL field of the cached query, where marcarTodos and a double click set
 * them and resultado reads them. The parameters go back to their defaults when Open ends, so they
 * must be filled before each call.
 */
#include "forms/pesquisaglobal5report.h"

#include "platform/app/abort.h"
#include "platform/app/guard.h"
#include "platform/app/messages.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/gridview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

TF_PesquisaGlobal5Report* F_PesquisaGlobal5Report = nullptr;

namespace {

// Fields beyond the ninth data column get no column in the grid, though resultado can still return
// them.
constexpr int kDataColumns = 9;

// Null gives the fallback, and so does a value whose conversion throws, so a badly filled
// parameter does not stop the dialog from opening.
int toInt(const db::Variant& v, int fallback) {
    try {
        return v.isNull() ? fallback : int(v.toInt());
    } catch (const std::exception&) {
        return fallback;
    }
}

bool sameName(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

TF_PesquisaGlobal5Report::TF_PesquisaGlobal5Report(QWidget* parent)
    : ColumnSearchDialog(parent, QStringLiteral("F_PesquisaGlobal5Report"), QStringLiteral("Pesquisa "),
                         QSize(526, 380), forms::localizarTraits()) {
    auto* options = new QHBoxLayout;
    options->setContentsMargins(6, 0, 6, 4);
    pnlAtivo = new QFrame(this);
    pnlAtivo->setObjectName(QStringLiteral("pnlAtivo"));
    chkAtivos = new QCheckBox(QStringLiteral("Ativos"), pnlAtivo);
    chkAtivos->setObjectName(QStringLiteral("chkAtivos"));
    chkAtivos->setChecked(true);
    chkInativos = new QCheckBox(QStringLiteral("Inativos"), pnlAtivo);
    chkInativos->setObjectName(QStringLiteral("chkInativos"));
    auto* ativo = new QHBoxLayout(pnlAtivo);
    ativo->setContentsMargins(0, 0, 0, 0);
    ativo->addWidget(chkAtivos);
    ativo->addWidget(chkInativos);
    options->addWidget(pnlAtivo);
    options->addStretch(1);

    pnlMultiplasSelecao = new QFrame(this);
    pnlMultiplasSelecao->setObjectName(QStringLiteral("pnlMultiplasSelecao"));
    b_SelecionarTodos = forms::makeSpeedButton(pnlMultiplasSelecao, QStringLiteral("b_SelecionarTodos"), QString(),
                                               QStringLiteral("Selecionar Todos"), forms::ToolIcon::SelecionarTodos,
                                               QSize(26, 24));
    b_DesmarcarTodos = forms::makeSpeedButton(pnlMultiplasSelecao, QStringLiteral("b_DesmarcarTodos"), QString(),
                                              QStringLiteral("Desmarcar Todos"), forms::ToolIcon::DesmarcarTodos,
                                              QSize(26, 24));
    b_InverterSelecao = forms::makeSpeedButton(pnlMultiplasSelecao, QStringLiteral("b_InverterSelecao"), QString(),
                                               QStringLiteral("Inverter Seleção"), forms::ToolIcon::InverterSelecao,
                                               QSize(26, 24));
    auto* multi = new QHBoxLayout(pnlMultiplasSelecao);
    multi->setContentsMargins(0, 0, 0, 0);
    multi->setSpacing(2);
    for (QToolButton* b : {b_SelecionarTodos, b_DesmarcarTodos, b_InverterSelecao}) {
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        multi->addWidget(b);
    }
    options->addWidget(pnlMultiplasSelecao);
    body()->addLayout(options);

    Query.cachedUpdates = true;  // ticks stay in the dialog; nothing is ever written back
    montarGrade();
    ResetarParametros();

    // clicked is emitted for the user's clicks and not for setChecked, so the reset of both boxes
    // in showEvent starts no search.
    app::connect(chkAtivos, &QCheckBox::clicked, this, [this] { chkAtivosClick(chkAtivos); });
    app::connect(chkInativos, &QCheckBox::clicked, this, [this] { chkInativosClick(chkInativos); });
    app::connect(b_SelecionarTodos, &QToolButton::clicked, this, [this] { b_SelecionarTodosClick(b_SelecionarTodos); });
    app::connect(b_DesmarcarTodos, &QToolButton::clicked, this, [this] { b_DesmarcarTodosClick(b_DesmarcarTodos); });
    app::connect(b_InverterSelecao, &QToolButton::clicked, this,
                 [this] { b_InverterSelecaoClick(b_InverterSelecao); });
}

TF_PesquisaGlobal5Report::~TF_PesquisaGlobal5Report() {
    // The grid is deleted with the other child widgets, after the inherited Query is gone, so the
    // link is cut here.
    if (cxGrid1) cxGrid1->setDataset(nullptr);
    if (F_PesquisaGlobal5Report == this) F_PesquisaGlobal5Report = nullptr;
}

void TF_PesquisaGlobal5Report::ResetarParametros() { parametrosPesquisa = TParametrosPesquisa(); }

// Wrapping the caller's statement as T lets conditions and order refer to its result columns,
// aliases included. Each call starts again from Sql, so conditions of an earlier search do not
// pile up.
void TF_PesquisaGlobal5Report::escreverInstrucao() {
    Query.close();
    Query.setSql({"SELECT T.*  FROM (", parametrosPesquisa.Sql, ") T ", forms::kMarcaWhere, forms::kMarcaOrderBy});
}

void TF_PesquisaGlobal5Report::montarGrade() {
    // The columns follow the fields of each statement, so the grid is made anew for each one.
    if (cxGrid1) {
        // The old grid is deleted at once and not later through the event loop, so this method
        // must not be called from one of the grid's own signals.
        cxGrid1->setDataset(nullptr);
        delete cxGrid1;
    }
    cxGrid1 = new widgets::DataGrid(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    body()->addWidget(cxGrid1, 1);

    const bool open = Query.active();
    // With multiple selection, field 0 feeds the tick column and field 1 feeds grdColuna1.
    // Otherwise field 0 feeds grdColuna1, and fieldFor(0) looks for field -1 and gives an empty
    // name, which hides the tick column.
    const int offset = multipla_ ? 0 : 1;  // field i feeds column i + offset
    auto fieldFor = [&](int column) -> QString {
        const int i = column - offset;
        return open && i >= 0 && i < Query.fieldCount() ? QString::fromStdString(Query.field(i).name()) : QString();
    };
    widgets::GridBand* band = cxGrid1->addBand(QString());
    grdColunSelecionado = cxGrid1->addColumn(band, QStringLiteral("grdColunSelecionado"), QString(), fieldFor(0),
                                             widgets::EditorKind::CheckBox, 24);
    // The same "1" and "0" that marcarTodos writes and resultado compares with; the three have to
    // agree.
    grdColunSelecionado->checkedValue = db::Variant("1");
    grdColunSelecionado->uncheckedValue = db::Variant("0");
    grdColunSelecionado->setVisible(multipla_ && !fieldFor(0).isEmpty());
    std::vector<widgets::GridColumn*> data;
    for (int c = 1; c <= kDataColumns; ++c) {
        const QString field = fieldFor(c);
        widgets::GridColumn* column = cxGrid1->addColumn(band, QStringLiteral("grdColuna%1").arg(c), field, field,
                                                         widgets::EditorKind::Text, 100);
        column->setEditable(false);
        column->setVisible(!field.isEmpty());
        if (!field.isEmpty()) data.push_back(column);
    }
    grdAtivo = cxGrid1->addColumn(band, QStringLiteral("grdAtivo"), QString(), QString::fromStdString(campoAtivo_),
                                  widgets::EditorKind::Text, 40);
    grdAtivo->setEditable(false);
    grdAtivo->setVisible(false);

    // Widths: fitted to titles and the first rows when there are many columns, else sharing the width.
    const QFontMetrics fm(cxGrid1->font());
    // At most 50 rows are measured, which bounds the cost on a large result.
    const int sample = open ? std::min(Query.recordCount(), 50) : 0;
    if (columns_.size() > 3) {
        for (widgets::GridColumn* column : data) {
            int w = fm.horizontalAdvance(column->caption()) + 20;
            const int f = Query.fieldIndex(column->fieldName().toStdString());
            // A title 60 pixels wide asks for 80 and a sampled value 100 pixels wide for 114, so
            // the column gets 114; nothing goes beyond 320. A field that Query does not know is
            // sized by its title alone.
            for (int r = 0; r < sample && f >= 0; ++r)
                w = std::max(w, fm.horizontalAdvance(QString::fromStdString(Query.valueAt(r, f).toString())) + 14);
            column->setWidth(std::min(w, 320));
        }
    } else if (!data.empty()) {
        // A dialog 526 wide with three data columns gives each (526 - 40) / 3 = 162. The floor of
        // 80 keeps columns readable in a narrow window.
        const int share = std::max(80, (width() - 40) / int(data.size()));
        for (widgets::GridColumn* column : data) column->setWidth(share);
    }

    cxGrid1->setCustomDrawCell([this](const widgets::CellInfo& info, widgets::CellStyle& style) {
        // The selection colours win over the state colour, so an inactive row is not red while it
        // is selected.
        if (info.selected) {
            style.text = Qt::white;
            style.background = QColor(0, 0, 128);
            return;
        }
        style.text = painelAtivo_ && !linhaAtiva(info.row) ? QColor(Qt::red) : QColor(Qt::black);
    });
    cxGrid1->setDataset(&Query);
    // Connected anew for each grid, since the connections of the previous one ended with its
    // views. The fixed and the scrolling part are separate views, and a double click may land in
    // either.
    app::connect(cxGrid1->mainView(), &QAbstractItemView::doubleClicked, this, [this] { cxGrid1DblClick(cxGrid1); });
    app::connect(cxGrid1->fixedView(), &QAbstractItemView::doubleClicked, this, [this] { cxGrid1DblClick(cxGrid1); });
}

bool TF_PesquisaGlobal5Report::linhaAtiva(int row) const {
    const int f = Query.fieldIndex(campoAtivo_);
    // A missing state field or a row outside the loaded ones counts as active, so it is painted in
    // the normal colour. The limit is loadedCount, so painting asks for no row that is not loaded
    // yet.
    if (f < 0 || row < 0 || row >= Query.loadedCount()) return true;
    return widgets::keyText(Query.valueAt(row, f)) == QLatin1String("1");
}

std::optional<QStringList> TF_PesquisaGlobal5Report::Open() {
    // Resets the parameters on every way out, exceptions included. The return value is built
    // before the destructors run, so resultado still sees the caller's ResultField and an open
    // query.
    struct Defaults {
        TF_PesquisaGlobal5Report& form;
        ~Defaults() { form.ResetarParametros(); }
    } defaults{*this};
    forms::QueryCloser closer{Query};

    const TParametrosPesquisa& p = parametrosPesquisa;
    multipla_ = p.utilizaMultiplasSelecao;
    pnlMultiplasSelecao->setVisible(multipla_);
    campoAtivo_ = p.nomeCampoAtivo;
    // Without a field name from the caller, ATIVO found in the statement text, in upper or lower
    // case, is enough to turn the state filter on.
    if (campoAtivo_.empty() && forms::toUpperText(p.Sql).find("ATIVO") != std::string::npos) campoAtivo_ = "ATIVO";
    painelAtivo_ = !campoAtivo_.empty();
    pnlAtivo->setVisible(painelAtivo_);
    // Hiding the boxes does not switch the filter off: painelAtivo_ stays true and showEvent ticks
    // Ativos alone, so the search asks for active rows.
    chkAtivos->setVisible(!p.EscondeCheckAtivoInativo);
    chkInativos->setVisible(!p.EscondeCheckAtivoInativo);

    escreverInstrucao();
    // This opening carries no condition and serves to learn field names and types; its errors go
    // straight to the caller because the dialog is not shown yet.
    Query.open();
    const int ativo = Query.fieldIndex(campoAtivo_);
    // Remembered now because extraConditions needs the type after beforeSearch has closed the
    // query.
    campoAtivoTexto_ = ativo >= 0 && Query.field(ativo).type() == db::FieldType::Text;
    std::vector<forms::SearchColumn> searchable;
    for (const forms::SearchColumn& c : forms::columnsOf(Query))
        if (!sameName(c.name, campoAtivo_) && !(multipla_ && sameName(c.name, "SEL"))) searchable.push_back(c);
    applyStyle(p.Style);
    fillColumns(searchable, toInt(p.DefaultField, 2));
    selectOperator(toInt(p.DefaultOperator, 3));
    montarGrade();

    // No value means cancelled; an accepted dialog without rows or ticks gives an empty list
    // instead.
    if (exec() != QDialog::Accepted) return std::nullopt;
    return resultado();
}

QStringList TF_PesquisaGlobal5Report::resultado() {
    QStringList list;
    if (!Query.active() || Query.isEmpty()) return list;
    // A tick still being edited is posted first, so that the reads below find it in the row.
    if (Query.state() != db::DatasetState::Browse) Query.post();
    auto text = [this](int row, int field) { return QString::fromStdString(Query.valueAt(row, field).toString()); };
    const int rows = Query.recordCount();
    // A single row comes back whole, ticked or not, with its SEL field included. The caller
    // therefore gets all fields here, but one text per ticked row when there are more.
    if (multipla_ && rows == 1) {
        for (int f = 0; f < Query.fieldCount(); ++f) list << text(0, f);
    } else if (multipla_) {
        const int sel = Query.fieldIndex("SEL");
        // Counted from 0, unlike ResultField in the other search dialogs: the default 1 is the
        // field right after a leading SEL.
        const int result = toInt(parametrosPesquisa.ResultField, 1);
        if (sel < 0 || result < 0 || result >= Query.fieldCount()) return list;
        for (int r = 0; r < rows; ++r)
            if (widgets::keyText(Query.valueAt(r, sel)) == QLatin1String("1")) list << text(r, result);
    } else {
        // recNo counts from 1 and valueAt from 0.
        const int current = Query.recNo() - 1;
        for (int f = 0; f < Query.fieldCount(); ++f) list << text(current, f);
    }
    return list;
}

void TF_PesquisaGlobal5Report::showEvent(QShowEvent* event) {
    ColumnSearchDialog::showEvent(event);
    if (event->spontaneous()) return;
    chkAtivos->setChecked(true);
    chkInativos->setChecked(false);
    // The first search may accept the only row, which ends the dialog: it runs
    // once the dialog's own event loop does.
    QMetaObject::invokeMethod(
        this, [this] { app::guard([this] { B_LocalizaClick(this); }); }, Qt::QueuedConnection);
}

void TF_PesquisaGlobal5Report::beforeSearch() {
    // Tested before escreverInstrucao closes the query, so a refused search leaves the rows on
    // screen.
    if (painelAtivo_ && !chkAtivos->isChecked() && !chkInativos->isChecked()) {
        app::showMessage(app::MessageKind::Information,
                         QStringLiteral("Informe uma das situações, \"Ativo\" ou \"Inativo\" !"));
        app::abortSilently();
    }
    escreverInstrucao();
}

std::vector<std::string> TF_PesquisaGlobal5Report::extraConditions() {
    // Equal boxes add no condition: both ticked means rows of either state, and both empty has
    // already been stopped by beforeSearch.
    if (!painelAtivo_ || chkAtivos->isChecked() == chkInativos->isChecked()) return {};
    // The state is compared in the column's own type: 1 and 0, or '1' and '0' in a text column.
    const char* value = chkAtivos->isChecked() ? "1" : "0";
    return {"AND " + forms::quoteIdentifier(campoAtivo_) + " = " +
            (campoAtivoTexto_ ? std::string("'") + value + "'" : std::string(value))};
}

void TF_PesquisaGlobal5Report::focusGrid() {
    if (cxGrid1) cxGrid1->setFocus(Qt::OtherFocusReason);
}

// Unticking the last ticked box also comes here, and beforeSearch then answers with its message.
void TF_PesquisaGlobal5Report::chkAtivosClick(QObject* Sender) { B_LocalizaClick(Sender); }

void TF_PesquisaGlobal5Report::chkInativosClick(QObject* Sender) { B_LocalizaClick(Sender); }

// Writes SEL in every row: mode 1 ticks, 0 clears and -1 inverts, so with -1 the values 1, 0, 0
// become 0, 1, 1. Without rows or without a SEL field nothing happens.
void TF_PesquisaGlobal5Report::marcarTodos(int mode) {
    if (!Query.active() || Query.isEmpty()) return;
    db::Field* sel = Query.findField("SEL");
    if (!sel) return;
    const int current = Query.recNo();
    Query.disableControls();
    // Runs even if an edit fails halfway, since otherwise the controls would stay disabled. The
    // old record is chosen before they are enabled, so the grid comes back on the row the user
    // had.
    struct Restore {
        db::Query& q;
        int rec;
        ~Restore() {
            q.setRecNo(rec);
            q.enableControls();
        }
    } restore{Query, current};
    for (Query.first(); !Query.eof(); Query.next()) {
        // sel belongs to the query and not to one row, so it gives the value of whichever record
        // the loop is on.
        const bool ticked = widgets::keyText(sel->value()) == QLatin1String("1");
        const bool tick = mode == 1 || (mode == -1 && !ticked);
        Query.edit();
        sel->setValue(db::Variant(tick ? "1" : "0"));
        Query.post();
    }
}

void TF_PesquisaGlobal5Report::b_SelecionarTodosClick(QObject*) { marcarTodos(1); }

void TF_PesquisaGlobal5Report::b_DesmarcarTodosClick(QObject*) { marcarTodos(0); }

void TF_PesquisaGlobal5Report::b_InverterSelecaoClick(QObject*) { marcarTodos(-1); }

void TF_PesquisaGlobal5Report::cxGrid1DblClick(QObject* Sender) {
    if (multipla_ && Query.active() && !Query.isEmpty()) {
        // The double-clicked row is added to those already ticked: with three others ticked, the
        // dialog returns four texts. The tick is posted before B_OKClick accepts the dialog.
        if (db::Field* sel = Query.findField("SEL")) {
            Query.edit();
            sel->setValue(db::Variant("1"));
            Query.post();
        }
    }
    B_OKClick(Sender);
}
