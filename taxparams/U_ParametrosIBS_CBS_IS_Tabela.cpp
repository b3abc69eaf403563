/*
 * Builds the dialog that shows what a new cClassTrib table would change, and hands the table over
 * for writing when the user accepts it. The constructor moves the revision into the dialog and
 * turns its difference into a summary text and five read-only grids, one per tab, through small
 * local helpers and the static formatter. Nothing is computed again afterwards: the apply handler
 * passes that same stored revision to aplicarTabela, so what is applied is what was shown. The
 * result of that call decides the message and whether the dialog closes with OK, closes as
 * cancelled or stays open.
 */
#include "taxparams/U_ParametrosIBS_CBS_IS_Tabela.h"

#include "platform/app/guard.h"
#include "platform/app/messages.h"
#include "session/database_name.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

using taxparams::CampoAlterado;
using taxparams::ItemAlterado;

namespace {

// Literals in this source are UTF-8, so they go through fromUtf8 to keep accents such as the one
// in "Não".
QString u(const char* s) { return QString::fromUtf8(s); }
QString u(const std::string& s) { return QString::fromStdString(s); }

// Starts with no rows; linha() adds them. The parent given here owns the grid, so nothing deletes
// it by hand.
QTableWidget* grade(QWidget* parent, const char* nome, const QStringList& titulos) {
    auto* g = new QTableWidget(0, int(titulos.size()), parent);
    g->setObjectName(nome);
    g->setHorizontalHeaderLabels(titulos);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->verticalHeader()->hide();
    g->horizontalHeader()->setStretchLastSection(true);
    return g;
}

// Values go in by position, so their order must match the headings given to grade(). Sorting is
// off in these grids; were it on, the new row could move while its cells are still being filled.
void linha(QTableWidget* g, const QStringList& valores) {
    const int r = g->rowCount();
    g->insertRow(r);
    for (int c = 0; c < valores.size(); ++c) g->setItem(r, c, new QTableWidgetItem(valores[c]));
}

// The pointer leads into i.campos and is good only while that item lives unchanged. Null means the
// item carries no entry for the field.
const CampoAlterado* campo(const ItemAlterado& i, const char* nome) {
    for (const CampoAlterado& c : i.campos)
        if (c.campo == nome) return &c;
    return nullptr;
}

// "(vazio)" covers two cases: the item has no entry for the field, or the entry's new value is
// null.
QString depois(const ItemAlterado& i, const char* nome) {
    const CampoAlterado* c = campo(i, nome);
    return c ? TF_ParametrosIBS_CBS_IS_Tabela::valor(nome, c->depois) : u("(vazio)");
}

QString dia(const db::DateTime& d) { return u(d.date().toDisplay()); }

}  // namespace

// The order of the tests matters: null and date are settled by the value itself, and only then
// does the field name choose the format. A field not named here is shown as its plain text.
QString TF_ParametrosIBS_CBS_IS_Tabela::valor(const std::string& campo, const db::Variant& v) {
    if (v.isNull()) return u("(vazio)");
    if (v.type() == db::Type::Date) return dia(v.toDateTime());
    if (campo == "p_red_ibs" || campo == "p_red_cbs") {
        // Four decimals are written first and then trimmed: 60 gives "60.0000", then "60." and
        // "60"; 33.5 gives "33.5000" and ends as "33,5". The point stops the loop, so the zeros of
        // the whole part stay.
        QString s = QString::number(v.toDouble(), 'f', 4);
        while (s.endsWith('0')) s.chop(1);
        if (s.endsWith('.')) s.chop(1);
        return s.replace('.', ',');
    }
    if (campo == "monofasica" || campo == "redutor_bc" || campo == "ativa")
        return v.toInt() ? u("Sim") : u("Não");
    // This flag is held as the text "S", unlike the three above, which are read as numbers.
    if (campo == "ind_redutorbc") return v.toString() == "S" ? u("Sim") : u("Não");
    return u(v.toString());
}

TF_ParametrosIBS_CBS_IS_Tabela::TF_ParametrosIBS_CBS_IS_Tabela(QWidget* tela, taxparams::Revisao revisao)
    : QDialog(tela), revisao_(std::move(revisao)) {
    setObjectName("F_ParametrosIBS_CBS_IS_Tabela");
    setWindowTitle(u("Atualizar tabela cClassTrib"));
    // The parameter was moved from in the initializer list, so everything below must read the
    // member and not revisao.
    const taxparams::Revisao& r = revisao_;
    const taxparams::Diferenca& d = r.diferenca;

    QString resumo = u("Arquivo %1 (%2), publicada em %3: %4 cClassTrib.")
                         .arg(u(r.tabela.origem), u(r.tabela.formato), dia(r.publicacao))
                         .arg(r.tabela.codigos.size());
    // Without an earlier application there is nothing to compare with, and the line is left out.
    if (r.ultima)
        resumo += u("\nAplicada por último: %1, publicada em %2, aplicada em %3 por %4.")
                      .arg(u(r.ultima->origem), dia(r.ultima->publicacao), u(r.ultima->aplicacao.toDisplay()),
                           u(r.ultima->usuario));
    if (r.maisAntiga())
        resumo += u("\nAtenção: esta tabela foi publicada antes da última aplicada.");
    resumo += u("\nNada é gravado antes de \"Aplicar\". As regras afetadas não são alteradas: revise-as depois.");
    Txt_Resumo = new QLabel(resumo, this);
    Txt_Resumo->setObjectName("Txt_Resumo");
    Txt_Resumo->setWordWrap(true);

    PgC_Diferenca = new QTabWidget(this);
    PgC_Diferenca->setObjectName("PgC_Diferenca");

    Grd_Incluidos = grade(PgC_Diferenca, "Grd_Incluidos",
                          {u("cClassTrib"), u("Nome"), u("CST"), u("Tipo de alíquota"), u("pRedIBS (%)"),
                           u("pRedCBS (%)"), u("Início"), u("Fim")});
    for (const ItemAlterado& i : d.codigosIncluidos)
        linha(Grd_Incluidos, {u(i.codigo), u(i.nome), depois(i, "cst"), depois(i, "tipo_aliquota"),
                              depois(i, "p_red_ibs"), depois(i, "p_red_cbs"), depois(i, "inicio"), depois(i, "fim")});
    PgC_Diferenca->addTab(Grd_Incluidos, u("Incluídos (%1)").arg(d.codigosIncluidos.size()));

    Grd_Encerrados = grade(PgC_Diferenca, "Grd_Encerrados", {u("cClassTrib"), u("Nome"), u("Fim da vigência")});
    for (const ItemAlterado& i : d.codigosEncerrados) {
        // An ended code shows both ends in one cell, old → new; the cell stays empty if the item
        // has no "fim" entry.
        const CampoAlterado* f = campo(i, "fim");
        linha(Grd_Encerrados, {u(i.codigo), u(i.nome),
                               f ? valor("fim", f->antes) + u(" → ") + valor("fim", f->depois) : QString()});
    }
    PgC_Diferenca->addTab(Grd_Encerrados, u("Encerrados (%1)").arg(d.codigosEncerrados.size()));

    Grd_Alterados = grade(PgC_Diferenca, "Grd_Alterados",
                          {u("cClassTrib"), u("Nome"), u("Campo"), u("Antes"), u("Depois")});
    // One row per changed field, while the tab title counts codes: two codes with three changed
    // fields each give six rows under "Alterados (2)".
    for (const ItemAlterado& i : d.codigosAlterados)
        for (const CampoAlterado& c : i.campos)
            linha(Grd_Alterados, {u(i.codigo), u(i.nome), u(taxparams::tituloDoCampo(c.campo)), valor(c.campo, c.antes),
                                  valor(c.campo, c.depois)});
    PgC_Diferenca->addTab(Grd_Alterados, u("Alterados (%1)").arg(d.codigosAlterados.size()));

    Grd_CST = grade(PgC_Diferenca, "Grd_CST", {u("CST"), u("Mudança"), u("Campo"), u("Antes"), u("Depois")});
    // The three CST lists share one grid, told apart by the second column. A CST without field
    // entries adds no row but still counts in the title.
    const auto csts = [&](const std::vector<ItemAlterado>& itens, const char* mudanca) {
        for (const ItemAlterado& i : itens)
            for (const CampoAlterado& c : i.campos)
                linha(Grd_CST, {u(i.codigo), u(mudanca), u(taxparams::tituloDoCampo(c.campo)), valor(c.campo, c.antes),
                                valor(c.campo, c.depois)});
    };
    csts(d.cstsIncluidos, "Incluído");
    csts(d.cstsEncerrados, "Encerrado");
    csts(d.cstsAlterados, "Alterado");
    PgC_Diferenca->addTab(Grd_CST,
                          u("CST (%1)").arg(d.cstsIncluidos.size() + d.cstsEncerrados.size() + d.cstsAlterados.size()));

    Grd_Afetadas = grade(PgC_Diferenca, "Grd_Afetadas",
                         {u("Tributo"), u("cClassTrib"), u("Motivo"), u("Regras"), u("Códigos das regras")});
    for (const taxparams::RegrasAfetadas& a : r.afetadas) {
        QStringList chaves;
        // Format 'f' with no decimals keeps a long key readable: 1234567 would come out as
        // "1.23457e+06" in the default format.
        for (double k : a.regras) chaves << QString::number(k, 'f', 0);
        QString lista = chaves.join(", ");
        // quantidade may exceed the keys held in regras; with 250 rules and 100 keys, the list
        // ends in "…" and the count column still says 250.
        if (a.quantidade > int64_t(a.regras.size())) lista += u(", …");
        linha(Grd_Afetadas, {a.tributo == taxparams::Tributo::IBS ? u("IBS") : u("CBS"), u(a.codigo),
                             a.motivo == "encerrado" ? u("Encerrado") : u("Redução alterada"),
                             QString::number(a.quantidade), lista});
    }
    PgC_Diferenca->addTab(Grd_Afetadas, u("Regras afetadas (%1)").arg(r.regrasAfetadas()));
    // Done after the rows are in, since the widths are taken from the cell contents.
    for (QTableWidget* g : {Grd_Incluidos, Grd_Encerrados, Grd_Alterados, Grd_CST, Grd_Afetadas})
        g->resizeColumnsToContents();

    Btn_Aplicar = new QPushButton(u("Aplicar"), this);
    Btn_Aplicar->setObjectName("Btn_Aplicar");
    Btn_Cancelar = new QPushButton(u("Cancelar"), this);
    Btn_Cancelar->setObjectName("Btn_Cancelar");
    auto* botoes = new QDialogButtonBox(this);
    botoes->addButton(Btn_Aplicar, QDialogButtonBox::AcceptRole);
    botoes->addButton(Btn_Cancelar, QDialogButtonBox::RejectRole);
    // The button box's own accepted signal is not connected, so "Aplicar" does not close the
    // dialog by itself; the handler decides that.
    app::connect(Btn_Aplicar, &QPushButton::clicked, this, &TF_ParametrosIBS_CBS_IS_Tabela::Btn_AplicarClick);
    connect(Btn_Cancelar, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Txt_Resumo);
    layout->addWidget(PgC_Diferenca, 1);
    layout->addWidget(botoes);
    resize(960, 600);
}

void TF_ParametrosIBS_CBS_IS_Tabela::Btn_AplicarClick() {
    const taxparams::Revisao& r = revisao_;
    bool insistir = false;
    // ultima is dereferenced in this branch, so maisAntiga() must be true only when there is a
    // last applied table. Declining leaves the dialog open with nothing written.
    if (r.maisAntiga()) {
        insistir = app::confirm(
            u("A tabela foi publicada em %1, antes da última aplicada (%2, publicada em %3). Aplicar assim mesmo?")
                .arg(dia(r.publicacao), u(r.ultima->origem), dia(r.ultima->publicacao)),
            app::MessageAnswer::No);
        if (!insistir) return;
    }
    switch (taxparams::aplicarTabela(session::kDatabaseName, r, insistir)) {
        case taxparams::Aplicacao::Aplicada:
            app::showInformation(u("Tabela cClassTrib aplicada: %1 incluídos, %2 encerrados, %3 alterados.")
                                     .arg(r.diferenca.codigosIncluidos.size())
                                     .arg(r.diferenca.codigosEncerrados.size())
                                     .arg(r.diferenca.codigosAlterados.size()));
            accept();
            return;
        // This also ends with OK, so OK tells the caller that the database has the table, not that
        // something was written just now.
        case taxparams::Aplicacao::NadaAMudar:
            app::showInformation(u("A tabela não muda nada: o banco já a tem."));
            accept();
            return;
        case taxparams::Aplicacao::MaisAntiga: return;
        // The difference on screen no longer matches the database, so this dialog is closed; a new
        // one has to start from a new revision.
        case taxparams::Aplicacao::BancoMudou:
            app::showWarning(u("As tabelas do banco mudaram desde a revisão; nada foi gravado. "
                               "Abra a atualização de novo."));
            reject();
            return;
    }
}
