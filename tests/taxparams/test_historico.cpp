// "&Histórico" as a user works it: the button after "Si&mular" clicked with a
// rule focused, the rule's changes read from the dialog's grid (newest first,
// in the grid's formats), the tab's changes listed, "Restaurar" clicked on a
// deletion whose rule would conflict (refused, nothing changed) and on one
// that comes back: the rule is then the current row of the tab and in the
// database under a new key.
#include "tests/taxparams/screen_fixture.h"

#include "session/routines.h"
#include "taxparams/U_ParametrosIBS_CBS_IS_Historico.h"

#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <map>

namespace screentest {
namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

class Historico : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        exec("delete from korva_fis.parametros_ibs");
    }
    // A general rule (level 6) of IBS valid from inicio to fim (null: open),
    // under a key far from the sequence's (a restore draws its key there).
    void gravar(int chave, const db::DateTime& inicio, const db::Variant& fim) {
        exec("insert into korva_fis.parametros_ibs (id_parametros_ibs, nivel, codigo_sit_tributaria_ibscbs, "
             "base_calculo, data_inicial_vigencia, data_final_vigencia, aliquota_uf, aliquota_municipio, "
             "aliquota_total, aliquota_reducao, aliquota_uf_efetiva, aliquota_municipio_efetiva, "
             "aliquota_total_efetiva, usuario_criacao) values (:k, 6, '000', 1, :ini, :fim, 0.1, 0, 0.1, 0, 0.1, 0, "
             "0.1, 'ANA')",
             {{"k", chave}, {"ini", inicio}, {"fim", fim}});
    }
    static void quandoAbrir(std::function<void(QWidget*)> passo) {
        QTimer::singleShot(0, [passo] { passo(QApplication::activeModalWidget()); });
    }
    static QStringList linha(QTableWidget* g, int r) {
        QStringList l;
        for (int c = 0; c < g->columnCount(); ++c) l << (g->item(r, c) ? g->item(r, c)->text() : QString());
        return l;
    }
    // Clicks the line of the tab's grid with the operation and rule given; false when none.
    static bool clicarLinha(QTableWidget* g, const QString& operacao, const QString& regra) {
        for (int r = 0; r < g->rowCount(); ++r)
            if (g->item(r, 2)->text() == operacao && g->item(r, 3)->text() == regra) {
                QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualItemRect(g->item(r, 0)).center());
                return g->currentRow() == r;
            }
        return false;
    }
};
SCREEN_TEST_BOTH(Historico);

TEST_P(Historico, TheRulesChangesAreReadAndADeletedRuleIsRestoredUnlessItConflicts) {
    gravar(901, db::DateTime::fromParts(2027, 1, 1), db::Variant());
    exec("update korva_fis.parametros_ibs set aliquota_uf = 0.25, data_final_vigencia = :fim, "
         "usuario_alteracao = 'BETO', data_alteracao = :agora where id_parametros_ibs = 901",
         {{"fim", db::DateTime::fromParts(2027, 12, 31)}, {"agora", db::DateTime::now()}});
    gravar(902, db::DateTime::fromParts(2020, 1, 1), db::DateTime::fromParts(2020, 12, 31));
    exec("delete from korva_fis.parametros_ibs where id_parametros_ibs = 902");
    gravar(903, db::DateTime::fromParts(2030, 1, 1), db::DateTime::fromParts(2030, 12, 31));
    exec("delete from korva_fis.parametros_ibs where id_parametros_ibs = 903");
    gravar(904, db::DateTime::fromParts(2030, 6, 1), db::DateTime::fromParts(2030, 6, 30));  // where 903 was

    showTab("TbS_CBS");  // showing a tab reads its rules again
    showTab("TbS_IBS");
    ASSERT_TRUE(ds("Qr_IBS").locate("ID_PARAMETROS_IBS", db::Variant(901.0)));
    QToolButton* historico = button("b_Historico");
    EXPECT_EQ(historico->text(), u("&Histórico"));
    QLayout* barra = historico->parentWidget()->layout();
    EXPECT_EQ(barra->indexOf(historico), barra->indexOf(button("b_Simular")) + 1) << "right after \"Si&mular\"";

    bool aberto = false, cabe = false, recusada = false, restaurada = false;
    std::vector<QStringList> daRegra;
    QString desde;
    int linhasDaAba = 0;
    quandoAbrir([&](QWidget* w) {
        auto* d = qobject_cast<TF_ParametrosIBS_CBS_IS_Historico*>(w);
        if (!d) return;
        aberto = true;
        cabe = d->frameGeometry().width() <= 1024 && d->frameGeometry().height() <= 700;
        auto* regra = d->findChild<QTableWidget*>("Grd_Regra");
        for (int r = 0; r < regra->rowCount(); ++r) daRegra.push_back(linha(regra, r));

        // The tab's changes: the second tab, shown by a click on it.
        auto* abas = d->findChild<QTabWidget*>("PgC_Historico");
        QTest::mouseClick(abas->tabBar(), Qt::LeftButton, {}, abas->tabBar()->tabRect(1).center());
        desde = d->findChild<QLineEdit*>("Edt_Desde")->text();
        auto* aba = d->findChild<QTableWidget*>("Grd_Aba");
        linhasDaAba = aba->rowCount();
        auto* restaurar = d->findChild<QToolButton*>("Btn_Restaurar");
        // 903 overlaps 904 now: refused, the dialog stays.
        recusada = clicarLinha(aba, u("Exclusão"), "903");
        QTest::mouseClick(restaurar, Qt::LeftButton);
        recusada = recusada && d->isVisible();
        restaurada = clicarLinha(aba, u("Exclusão"), "902");
        QTest::mouseClick(restaurar, Qt::LeftButton);
        if (d->isVisible()) d->reject();
    });
    QTest::mouseClick(historico, Qt::LeftButton);
    QApplication::processEvents();

    ASSERT_TRUE(aberto) << (errors.empty() ? "" : errors.front().technical);
    EXPECT_TRUE(cabe) << "fits 1024x700";
    // Newest first: the update (one line per changed column), then the insert.
    ASSERT_GE(daRegra.size(), 3u);
    std::map<QString, QString> alterado;
    for (const QStringList& l : daRegra)
        if (l[2] == u("Alteração")) {
            EXPECT_EQ(l[1], "BETO");
            alterado[l[3]] = l[4];
        }
    EXPECT_EQ(alterado[u("Alíq. UF (%)")], u("0,1000 → 0,2500"));
    EXPECT_EQ(alterado[u("Vigência Final")], u("(vazio) → 31/12/2027"));
    EXPECT_EQ(alterado.size(), 2u) << "the stamps are no change";
    EXPECT_EQ(daRegra.front()[2], u("Alteração"));
    EXPECT_EQ(daRegra.back()[2], u("Inclusão"));
    bool nivel = false;
    for (const QStringList& l : daRegra) nivel = nivel || (l[3] == "Regra" && l[4].startsWith(u("(vazio) → 6 - ")));
    EXPECT_TRUE(nivel) << "the level by number and name";
    EXPECT_EQ(desde, QString::fromStdString(DataHoraServidor().date().addSeconds(-30 * 86400).toDisplay()));
    EXPECT_GT(linhasDaAba, int(daRegra.size()));
    EXPECT_TRUE(recusada);
    EXPECT_TRUE(restaurada);
    ASSERT_EQ(shown(app::MessageKind::Warning).size(), 1u);
    EXPECT_TRUE(shown(app::MessageKind::Warning)[0].startsWith(u("Não foi possível restaurar a regra 903")));

    // The restored rule is the tab's current row and in the database, under a new key.
    const double novo = ds("Qr_IBS").fieldByName("ID_PARAMETROS_IBS").asFloat();
    EXPECT_NE(novo, 902);
    EXPECT_EQ(ds("Qr_IBS").fieldByName("DATA_INICIAL_VIGENCIA").value().toDateTime(), db::DateTime::fromParts(2020, 1, 1));
    EXPECT_EQ(scalar("select count(*) from korva_fis.parametros_ibs where id_parametros_ibs = :k", {{"k", novo}}).toInt(), 1);
    EXPECT_EQ(scalar("select count(*) from korva_fis.parametros_ibs").toInt(), 3) << "901, 904 and the restored 902";
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front().shown);
}

}  // namespace
}  // namespace screentest
