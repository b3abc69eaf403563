/*
 * Runs a modal search over a statement the caller has already put into Query, and hands back
 * values of the accepted row. Showing the dialog resets the search box, binds WordSearch when the
 * panel is offered and opens the query; each later search binds the parameter again and reopens
 * it. Open copies the accepted row into results_ before the query is closed, so GetResults works
 * afterwards without it. A click on a column title takes another path: it rewrites the ORDER BY of
 * the statement itself and puts the old statement back if the new one fails.
 */
#include "forms/pesquisaglobal.h"

#include "forms/dbgrid.h"
#include "forms/keypreview.h"

#include "platform/app/abort.h"
#include "platform/app/guard.h"
#include "platform/app/messages.h"
#include "platform/app/services.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <optional>
#include <stdexcept>

TF_PesquisaGlobal* F_PesquisaGlobal = nullptr;

namespace {

// The parameters of a query, to put back after its statement changed.
std::vector<db::Param> saveParams(db::Query& q) {
    std::vector<db::Param> saved;
    for (int i = 0; i < q.paramCount(); ++i) saved.push_back(q.param(i));
    return saved;
}

// Matches by name, because the new statement may hold its parameters in another order or lack some
// of them. A saved parameter that was never bound is skipped, which leaves its counterpart as
// setSql made it.
void restoreParams(db::Query& q, const std::vector<db::Param>& saved) {
    for (const db::Param& p : saved) {
        db::Param* target = q.findParam(p.name());
        if (!target || !p.bound()) continue;
        target->setDataType(p.dataType());
        target->setValue(p.value());
    }
}

}  // namespace

TF_PesquisaGlobal::TF_PesquisaGlobal(QWidget* parent)
    : SearchDialog(parent, QStringLiteral("F_PesquisaGlobal"), QStringLiteral("Pesquisa "), QSize(426, 336)) {
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Label1 = new QLabel(QStringLiteral("Modo de Pesquisa:"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Word_Search = new QLineEdit(QStringLiteral("%"), Panel1);
    Word_Search->setObjectName(QStringLiteral("Word_Search"));
    B_Pesquisa = forms::makeSpeedButton(Panel1, QStringLiteral("B_Pesquisa"), QStringLiteral("&Pesquisar"), {},
                                        forms::ToolIcon::Localizar, QSize(90, 26));
    RB_Conteudo = new QRadioButton(QStringLiteral("Conteúdo"), Panel1);
    RB_Conteudo->setObjectName(QStringLiteral("RB_Conteudo"));
    RB_Conteudo->setToolTip(QStringLiteral("Considera o conteúdo do campo para executar a pesquisa"));
    RB_Conteudo->setChecked(true);
    RB_Iniciado = new QRadioButton(QStringLiteral("Iniciado por"), Panel1);
    RB_Iniciado->setObjectName(QStringLiteral("RB_Iniciado"));
    RB_Iniciado->setToolTip(QStringLiteral("Considera o início do campo para executar a pesquisa"));
    RB_Finalizado = new QRadioButton(QStringLiteral("Finalizado por"), Panel1);
    RB_Finalizado->setObjectName(QStringLiteral("RB_Finalizado"));
    RB_Finalizado->setToolTip(QStringLiteral("Considera o final do campo para executar a pesquisa"));

    auto* grid = new QGridLayout(Panel1);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(2);
    auto* modes = new QHBoxLayout;
    modes->addWidget(Label1);
    modes->addWidget(RB_Conteudo);
    modes->addWidget(RB_Iniciado);
    modes->addWidget(RB_Finalizado);
    modes->addStretch(1);
    grid->addLayout(modes, 0, 0, 1, 2);
    grid->addWidget(Word_Search, 1, 0);
    grid->addWidget(B_Pesquisa, 1, 1);
    body()->addWidget(Panel1);

    DBGrid1 = addResultGrid([this](int column) { DBGrid1TitleClick(column); });

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    Pesquisar2 = PopupMenu2->addAction(QStringLiteral("&Localizar"));
    Pesquisar2->setObjectName(QStringLiteral("Pesquisar2"));
    Pesquisar2->setShortcut(QKeySequence(Qt::Key_Return));
    // With widget scope, Return triggers this action only while the menu has the focus, so the key
    // stays free for the rest of the window.
    Pesquisar2->setShortcutContext(Qt::WidgetShortcut);
    Panel1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Panel1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu2->popup(Panel1->mapToGlobal(pos)); });

    app::connect(B_Pesquisa, &QToolButton::clicked, this, [this] { B_PesquisaClick(B_Pesquisa); });
    app::connect(Pesquisar2, &QAction::triggered, this, [this] { searchBoxEnter(); });
}

TF_PesquisaGlobal::~TF_PesquisaGlobal() {
    // Qt deletes child widgets in the QWidget destructor, after the members of the derived classes
    // are gone. The grid therefore has to let go of Query here, while both still exist.
    DBGrid1->setDataset(nullptr);
    // Cleared only when it points here, so destroying a second instance leaves the shared one
    // reachable.
    if (F_PesquisaGlobal == this) F_PesquisaGlobal = nullptr;
}

void TF_PesquisaGlobal::bindWordSearch() {
    db::Param* param = Query.findParam("WordSearch");
    // A statement without a WordSearch parameter is run as it stands.
    if (!param) return;
    // For the typed text " silva " the value bound is "SILVA%" with Iniciado por, "%SILVA" with
    // Finalizado por and "%SILVA%" with Conteúdo. An empty box in the last mode gives "%%".
    const std::string text = forms::toUpperText(forms::trimmed(Word_Search->text().toStdString()));
    if (RB_Iniciado->isChecked()) param->setAsString(text + "%");
    else if (RB_Finalizado->isChecked()) param->setAsString("%" + text);
    else param->setAsString("%" + text + "%");
}

void TF_PesquisaGlobal::showEvent(QShowEvent* event) {
    SearchDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Handling them would wipe the typed text and run the query again.
    if (event->spontaneous()) return;
    // An exception must not travel through Qt's event dispatch, so a failed opening ends in the
    // guard and does not reach the caller of Open. The query is then not active, and Open returns
    // Null even if the dialog is accepted.
    app::guard([this] {
        Pesquisar1->setEnabled(WordSearch);
        Word_Search->clear();
        Panel1->setVisible(WordSearch);
        if (WordSearch) {
            Word_Search->setFocus(Qt::OtherFocusReason);
            bindWordSearch();
        } else {
            DBGrid1->setFocus(Qt::OtherFocusReason);
        }
        Query.close();
        Query.open();
    });
}

// True for the text box, the button and the mode buttons inside the panel, but not for the panel
// itself.
bool TF_PesquisaGlobal::isSearchBox(QWidget* widget) const { return Panel1->isAncestorOf(widget); }

void TF_PesquisaGlobal::searchBoxEnter() {
    B_PesquisaClick(Pesquisar2);
    // Reached only when the search did not throw; after a failure the focus stays where it was,
    // ready for another try.
    DBGrid1->setFocus(Qt::OtherFocusReason);
}

void TF_PesquisaGlobal::Pesquisar1Click(QObject* Sender) { B_PesquisaClick(Sender); }

void TF_PesquisaGlobal::B_PesquisaClick(QObject*) {
    app::HourglassCursor hourglass;
    bindWordSearch();
    Query.close();
    Query.open();
}

db::Variant TF_PesquisaGlobal::Open() {
    // Declared first so that the query is closed on every way out, including the exception below.
    forms::QueryCloser closer{Query};
    // Emptied before the dialog runs, so after a cancel GetResults gives Null and not values of an
    // earlier search.
    results_.clear();
    if (exec() != QDialog::Accepted || !Query.active() || Query.isEmpty()) return db::Variant();
    for (int i = 0; i < Query.fieldCount(); ++i) results_.push_back(Query.field(i).value());
    // Positions start at 1: ResultField 1 reads results_[0]. The check comes after the copy
    // because the number of fields is known only from the open query.
    if (ResultField < 1 || ResultField > int(results_.size()))
        throw std::invalid_argument("ResultField " + std::to_string(ResultField) + " fora da lista de campos");
    return results_[size_t(ResultField - 1)];
}

db::Variant TF_PesquisaGlobal::GetResults(int index) const {
    return index >= 1 && index <= int(results_.size()) ? results_[size_t(index - 1)] : db::Variant();
}

void TF_PesquisaGlobal::DBGrid1TitleClick(int Column) {
    auto* query = dynamic_cast<db::Query*>(DBGrid1->dataset());
    if (!query) return;
    const QString field = DBGrid1->fieldName(Column);
    if (field.isEmpty()) return;

    // Kept line by line so that a failed sort can put back exactly what was there; the joined copy
    // serves only to find the clauses.
    const std::vector<std::string> oldLines = query->sql();
    const std::vector<db::Param> params = saveParams(*query);
    std::string old;
    for (const std::string& line : oldLines) old += line + "\r\n";
    bool failed = false;
    {
        // The cursor object lives only in this block and is gone before the error message opens.
        app::HourglassCursor hourglass;
        try {
            // The statement's own top-level clauses: a WHERE inside a sub-query,
            // a literal or a longer word is none of them.
            const forms::Clauses clauses = forms::splitClauses(old);
            const std::string column = forms::quoteIdentifier(field.toStdString());
            std::string statement = clauses.head;
            if (!forms::trimmed(clauses.filter).empty()) statement += " where " + forms::trimmed(clauses.filter);
            // The direction is read back from the statement, so no separate sort state is kept. An
            // order equal to this column with ASC and its comment turns into DESC; a DESC order
            // does not match and turns into ASC again.
            const bool wasAscending = clauses.hasOrder && clauses.order == column + " ASC /* ORDER ASC */";
            if (clauses.order != column)
                statement += " order by " + column + (wasAscending ? " DESC /* ORDER DESC */" : " ASC /* ORDER ASC */");
            query->setSql({statement});
            // Has to follow setSql, since the values go into the parameters of the new statement,
            // and precede open, which uses them.
            restoreParams(*query, params);
            query->close();
            query->open();
        } catch (const std::exception&) {
            failed = true;
        }
    }
    if (!failed) return;
    app::showMessage(app::MessageKind::Error, QStringLiteral("Erro no filtro!"));
    // This recovery runs outside the try block, so a failure to reopen the old statement goes on
    // to the caller.
    query->setSql(oldLines);
    restoreParams(*query, params);
    query->close();
    query->open();
    app::abortSilently();
}
