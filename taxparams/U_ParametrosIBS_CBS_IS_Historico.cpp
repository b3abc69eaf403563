/*
 * Shows the recorded changes of one tax's rules in two grids and can bring a deleted rule back.
 * The constructor builds both tabs, loads the level names, fills the rule tab once and then runs
 * Btn_AtualizarClick for the period tab, so the widgets and niveis_ must be ready before either
 * fill. Both grids go through preencher, which turns a change into lines and gets the text of its
 * values from valorNaGrade. The period tab keeps daAba_ and linhasDaAba_, refreshed together, so
 * that a restore can get from the selected line to its change.
 */
#include "taxparams/U_ParametrosIBS_CBS_IS_Historico.h"

#include "taxparams/statements.h"

#include "platform/app/abort.h"
#include "platform/app/formatting.h"
#include "platform/app/guard.h"
#include "platform/app/messages.h"
#include "platform/db/query.h"
#include "session/database_name.h"
#include "session/routines.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

using taxparams::ColunaDeRegra;
using taxparams::Formato;
using taxparams::Mudanca;
using taxparams::Tributo;

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }
QString u(const std::string& s) { return QString::fromStdString(s); }

// The number of columns comes from the titles, so the texts preencher writes must follow the same
// order. The grid starts without rows and belongs to its parent.
QTableWidget* grade(QWidget* parent, const char* nome, const QStringList& titulos) {
    auto* g = new QTableWidget(0, int(titulos.size()), parent);
    g->setObjectName(nome);
    g->setHorizontalHeaderLabels(titulos);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->verticalHeader()->hide();
    g->horizontalHeader()->setStretchLastSection(true);
    return g;
}

QToolButton* botao(QWidget* parent, const char* nome, const QString& texto, const QString& dica) {
    auto* b = new QToolButton(parent);
    b->setObjectName(nome);
    b->setText(texto);
    b->setToolTip(dica);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

// One value of a lookup statement by its id parameter; empty when none.
QString pesquisa(const std::vector<std::string>& sql, const char* parametro, double id) {
    // Reads only the first field of the first row, so the statement must select the wanted text
    // first. The id is bound as a float because keys travel as double in this dialog.
    db::Query q;
    q.setDatabaseName(session::kDatabaseName);
    q.setSql(sql);
    q.paramByName(parametro).setAsFloat(id);
    q.open();
    return q.isEmpty() ? QString() : u(q.field(0).value().toString());
}

}  // namespace

TF_ParametrosIBS_CBS_IS_Historico::TF_ParametrosIBS_CBS_IS_Historico(QWidget* tela, Tributo tributo, double idRegra,
                                                                     std::string sequencia)
    : TFilter5(tela), tributo_(tributo), idRegra_(idRegra), sequencia_(std::move(sequencia)) {
    const QString imposto = tributo == Tributo::IBS ? "IBS" : "CBS";
    setObjectName("F_ParametrosIBS_CBS_IS_Historico");
    setWindowTitle(u("Histórico das regras de ") + imposto);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // There is nothing to confirm here: the dialog ends with OK only through a successful restore.
    SpeedButton2->hide();
    SpeedButton1->setText(u("&Sair"));
    SpeedButton1->setToolTip(u("Fechar a janela"));

    PgC_Historico = new QTabWidget(clientArea());
    PgC_Historico->setObjectName("PgC_Historico");

    // ---- the focused rule
    auto* regra = new QWidget(PgC_Historico);
    regra->setObjectName("TbS_Regra");
    auto* lr = new QVBoxLayout(regra);
    lr->addWidget(new QLabel(idRegra > 0 ? u("Alterações da regra %1, da mais recente à mais antiga")
                                               .arg(QString::number(idRegra, 'f', 0))
                                         : u("Nenhuma regra selecionada na aba ") + imposto,
                             regra));
    Grd_Regra = grade(regra, "Grd_Regra", {u("Quando"), u("Usuário"), u("Operação"), u("Coluna"), u("Antes → Depois")});
    lr->addWidget(Grd_Regra, 1);
    PgC_Historico->addTab(regra, u("Regra"));

    // ---- the tab's changes in a period
    auto* aba = new QWidget(PgC_Historico);
    aba->setObjectName("TbS_Aba");
    auto* la = new QVBoxLayout(aba);
    auto* filtro = new QHBoxLayout;
    filtro->addWidget(new QLabel(u("Alterações desde"), aba));
    Edt_Desde = new QLineEdit(aba);
    Edt_Desde->setObjectName("Edt_Desde");
    Edt_Desde->setFixedWidth(90);
    Edt_Desde->setToolTip(u("Primeiro dia (dd/mm/aaaa)"));
    // The server's date less 30 * 86400 = 2,592,000 seconds, so 31 March gives 1 March.
    // Btn_AtualizarClick reads this text back at the end of the constructor, so it has to be in
    // the format that handler accepts.
    Edt_Desde->setText(u(DataHoraServidor().date().addSeconds(-30 * 86400).toDisplay()));
    filtro->addWidget(Edt_Desde);
    Btn_Atualizar = botao(aba, "Btn_Atualizar", u("&Atualizar"), u("Lista as alterações desde o dia informado"));
    filtro->addWidget(Btn_Atualizar);
    filtro->addStretch(1);
    Btn_Restaurar = botao(aba, "Btn_Restaurar", u("&Restaurar"),
                          u("Inclui de novo a regra excluída da linha selecionada, com um novo código"));
    filtro->addWidget(Btn_Restaurar);
    la->addLayout(filtro);
    Grd_Aba = grade(aba, "Grd_Aba",
                    {u("Quando"), u("Usuário"), u("Operação"), u("Regra"), u("Coluna"), u("Antes → Depois")});
    la->addWidget(Grd_Aba, 1);
    PgC_Historico->addTab(aba, u("Alterações da aba ") + imposto);
    clientLayout()->addWidget(PgC_Historico, 1);

    app::connect(Btn_Atualizar, &QToolButton::clicked, this, &TF_ParametrosIBS_CBS_IS_Historico::Btn_AtualizarClick);
    app::connect(Btn_Restaurar, &QToolButton::clicked, this, &TF_ParametrosIBS_CBS_IS_Historico::Btn_RestaurarClick);

    {
        // The level names are read once, from the statement of this tax, and serve both grids.
        // This has to come before the first preencher, or levels would show as bare numbers.
        db::Query niveis;
        niveis.setDatabaseName(session::kDatabaseName);
        niveis.setSql(tributo == Tributo::IBS ? taxparams::sql::niveisIBS() : taxparams::sql::niveisCBS());
        niveis.open();
        for (niveis.first(); !niveis.eof(); niveis.next())
            niveis_[niveis.fieldByName("NIVEL").asInteger()] = u(niveis.fieldByName("DESCRICAO").value().toString());
    }
    // No line map is asked for, since nothing acts on a line of this grid. Passing false leaves
    // out the rule's key, for which this grid has no column.
    if (idRegra > 0) preencher(Grd_Regra, taxparams::historicoDaRegra(session::kDatabaseName, tributo, idRegra), false, nullptr);
    Btn_AtualizarClick();
    resize(1000, 600);  // fits 1024x700 with the title bar
}

// Null is answered first, then text and dates, because what follows reads the value as a number.
// Where a name or code is not found, the bare id is shown, so the line still tells which record
// was meant.
QString TF_ParametrosIBS_CBS_IS_Historico::valorNaGrade(const ColunaDeRegra& coluna, const db::Variant& valor) {
    if (valor.isNull()) return u("(vazio)");
    if (coluna.formato == Formato::Texto) return u(valor.toString());
    if (coluna.formato == Formato::Data) return u(valor.toDateTime().date().toDisplay());
    if (coluna.formato == Formato::DataHora) return u(valor.toDateTime().toDisplay());
    const double n = valor.toDouble();
    const QString id = QString::number(n, 'f', 0);
    switch (coluna.formato) {
        case Formato::Nivel: {
            const auto it = niveis_.find(int64_t(n));
            return it == niveis_.end() ? id : id + " - " + it->second;
        }
        case Formato::Municipio: {
            const QString nome = pesquisa(taxparams::sql::nomeMunicipio(), "id_cidade", n);
            return nome.isEmpty() ? id : nome + " (" + id + ")";
        }
        case Formato::Classificacao: {
            // The reference points into the map, so the text found is kept for the next value with
            // the same id. An empty entry counts as not read yet and is looked up again.
            auto& c = classificacoes_[int64_t(n)];
            if (c.isEmpty()) c = pesquisa(taxparams::sql::codigoClassificacao(), "id_classificacao_fiscal", n);
            return c.isEmpty() ? id : c + " (" + id + ")";
        }
        case Formato::Cnae: {
            // The first CNAE value loads the whole list; later ones are answered from the map.
            if (cnaes_.empty()) {
                db::Query q;
                q.setDatabaseName(session::kDatabaseName);
                q.setSql(taxparams::sql::cnae());
                q.open();
                for (q.first(); !q.eof(); q.next())
                    cnaes_[q.fieldByName("ID_CNAE").asInteger()] = u(q.fieldByName("CODIGO_CNAE").value().toString());
            }
            const auto it = cnaes_.find(int64_t(n));
            return it == cnaes_.end() ? id : it->second + " (" + id + ")";
        }
        case Formato::CClassTrib: {
            db::Query q;
            q.setDatabaseName(session::kDatabaseName);
            q.setSql(taxparams::sql::cClassTrib());
            q.open();
            if (q.locate("ID_CCLASSTRIB", db::Variant(n)))
                return u(q.fieldByName("CCLASS_TRIB").value().toString()) + " - " +
                       u(q.fieldByName("DESCRICAO").value().toString());
            return id;
        }
        case Formato::Aliquota: {
            // Four decimals for IBS and two for CBS: 0.1 becomes 0.1000 or 0.10. QString::number
            // writes a point whatever the locale, so the replacement exchanges just that one
            // character for the configured separator.
            QString t = QString::number(n, 'f', tributo_ == Tributo::IBS ? 4 : 2);
            return t.replace('.', QChar(app::formatSettings().decimalSeparator));
        }
        case Formato::Base:
            // Only codes 1 and 2 have a name; another code is shown as its number.
            return n == 1 ? u("Valor Operação") : n == 2 ? u("Valor Ad Rem") : id;
        // These three have returned above; they are listed so that the switch names them too.
        case Formato::Data:
        case Formato::DataHora:
        case Formato::Texto:
            break;
    }
    return u(valor.toString());
}

// A change with three changed columns takes three lines, one without columns takes a single line.
// For two such changes linhas becomes 0, 0, 0, 1: the position is the grid row, the value is the
// index in mudancas.
void TF_ParametrosIBS_CBS_IS_Historico::preencher(QTableWidget* g, const std::vector<Mudanca>& mudancas, bool comRegra,
                                                  std::vector<int>* linhas) {
    // Rows and map are emptied together, so that row numbers and positions in linhas start again
    // from zero.
    g->setRowCount(0);
    if (linhas) linhas->clear();
    for (size_t i = 0; i < mudancas.size(); ++i) {
        const Mudanca& m = mudancas[i];
        const auto linha = [&](const QString& coluna, const QString& mudanca) {
            const int r = g->rowCount();
            g->insertRow(r);
            QStringList textos = {u(m.data.toDisplay()), u(m.usuario), u(taxparams::nomeDaOperacao(m.operacao))};
            // The key goes between operation and column, where the period grid has its title
            // "Regra".
            if (comRegra) textos << QString::number(m.idRegra, 'f', 0);
            textos << coluna << mudanca;
            for (int c = 0; c < textos.size(); ++c) g->setItem(r, c, new QTableWidgetItem(textos[c]));
            if (linhas) linhas->push_back(int(i));
        };
        // Blank column and change texts keep such a change visible and selectable.
        if (m.colunas.empty()) linha({}, {});
        for (const taxparams::MudancaDeColuna& c : m.colunas)
            linha(u(c.coluna->titulo), valorNaGrade(*c.coluna, c.antes) + u(" → ") + valorNaGrade(*c.coluna, c.depois));
    }
    g->resizeColumnsToContents();
}

void TF_ParametrosIBS_CBS_IS_Historico::Btn_AtualizarClick() {
    db::DateTime desde;
    // The length test refuses short forms such as 1/2/25 before parsing. A bad day ends the
    // handler before the query, so the list already shown and its line map stay as they were.
    if (Edt_Desde->text().size() != 10 || !db::DateTime::parse(Edt_Desde->text().toStdString(), desde)) {
        app::showWarning(u("Data inválida. Informe no formato dd/mm/aaaa."));
        Edt_Desde->setFocus();
        app::abortSilently();
    }
    // linhasDaAba_ holds indexes into daAba_, so a new list must be followed at once by a new
    // fill.
    daAba_ = taxparams::historicoDoTributo(session::kDatabaseName, tributo_, desde);
    preencher(Grd_Aba, daAba_, true, &linhasDaAba_);
}

void TF_ParametrosIBS_CBS_IS_Historico::Btn_RestaurarClick() {
    const int linha = Grd_Aba->currentRow();
    // currentRow is -1 while no line is current, which the first test catches before the
    // conversion to size_t.
    if (linha < 0 || size_t(linha) >= linhasDaAba_.size()) {
        app::showInformation(u("Selecione a exclusão da regra a restaurar."));
        return;
    }
    // A line stands for one column of a change, so whichever line of a deletion is selected leads
    // to the same change. The reference holds because nothing below refills daAba_.
    const Mudanca& m = daAba_[size_t(linhasDaAba_[size_t(linha)])];
    if (m.operacao != "EXCLUSAO") {
        app::showInformation(u("Só uma regra excluída pode ser restaurada: selecione uma linha de exclusão."));
        return;
    }
    // This is the state at the last refresh; restaurarRegra still reports a conflict or a missing
    // deletion of its own.
    if (m.restauradaPor) {
        app::showInformation(u("Esta regra já foi restaurada."));
        return;
    }
    // The key is drawn only after the selected line has passed the checks. If the restore is
    // refused, this number is simply not used.
    const double novo = ProximoSequencial(sequencia_);
    const auto r = taxparams::restaurarRegra(session::kDatabaseName, tributo_, m.id, novo, UsuarioAtual());
    // Both refusals return without closing, so another line can be chosen.
    if (r == taxparams::Restauracao::Conflito) {
        app::showWarning(u("Não foi possível restaurar a regra %1: já existe uma regra ativa com o mesmo nível, "
                           "escopo e vigência.\nNada foi alterado.")
                             .arg(QString::number(m.idRegra, 'f', 0)));
        return;
    }
    if (r == taxparams::Restauracao::NaoExcluida) {
        app::showWarning(u("A exclusão selecionada não foi encontrada no histórico. Nada foi alterado."));
        return;
    }
    // Stored before accept(), because the caller reads regraRestaurada() once the dialog has
    // ended.
    restaurada_ = novo;
    accept();
}

// Leaves restaurada_ empty, which tells the caller that no rule came back.
void TF_ParametrosIBS_CBS_IS_Historico::SpeedButton1Click(QObject*) { reject(); }
