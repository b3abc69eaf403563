// "&Simular" as a user works it: the dialog "Qual regra se aplica?" opened
// from the toolbar, the state typed, the city and NCM searched, the CNAE
// chosen, the date typed; the result read from the labels and grids; a date
// that does not read; a double click that brings the rule up on its tab; the
// value of the operation typed and the amounts and calculation read back.
#include "tests/taxparams/screen_fixture.h"

#include "platform/app/formatting.h"
#include "session/routines.h"
#include "suitedb/suitedb.h"
#include "taxparams/U_ParametrosIBS_CBS_IS_Simulacao.h"
#include "platform/widgets/lookupcombo.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>
#include <functional>

namespace screentest {
namespace {

// Decodes the accented captions and messages below as UTF-8, so they compare equal to the text
// read from the widgets; some pure ASCII texts are compared as bare literals.
QString u(const char* s) { return QString::fromUtf8(s); }

// Fixture that empties both rule tables and picks a real CNAE, NCM and city from the catalogues.
// Each test then stores only the rules it names, so the grids can be checked row by row. Codes are
// what the dialog is given to find; ids are what the rules store.
class Simulacao : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // A fatal failure or skip inside the base SetUp only leaves that function, so it has to be
        // checked here before the queries below run.
        if (HasFatalFailure() || IsSkipped()) return;
        // The code is compared with the texts of the CNAE list, while the id read next goes into
        // the rules. Both must belong to the same row.
        cnaeCodigo = scalar("select min(codigo_cnae) from korva_ven.cnae").toString();
        cnae = scalar("select id_cnae from korva_ven.cnae where codigo_cnae = :c", {{"c", cnaeCodigo}}).toDouble();
        // Only a classification already started and with no end qualifies. The smallest code makes
        // the choice repeatable on the same data.
        ncmCodigo = scalar("select min(codigo_ncm) from korva_fis.classificacao_fiscal where codigo_ncm is not null "
                           "and fim_vigencia is null and inicio_vigencia <= sysdate")
                        .toString();
        ncm = scalar("select id_classificacao_fiscal from korva_fis.classificacao_fiscal where codigo_ncm = :c",
                     {{"c", ncmCodigo}})
                  .toDouble();
        // The test types just the city's name in the search; the state in this query ties the id
        // to the SP that the rules use.
        saoPaulo = scalar("select id_cidade from korva_fin.cidade where descricao = :d and uf = 'SP'", {{"d", u("São Paulo").toStdString()}})
                       .toDouble();
        // With no other rules left, the expected lists of codes and the conflict counts depend
        // only on what each test inserts.
        for (const char* t : {"ibs", "cbs"}) exec(std::string("delete from korva_fis.parametros_") + t);
        // Rules in conflict can only be older than the database's check.
        suitedb::setRuleConflictCheck(db::Session::connectionOf(otherHandle), false);
    }
    // Stores one rule starting on 01/01/2027 with no end date. A municipio of 0 is stored as null,
    // and the two flags choose between the fixture's CNAE or NCM and null. Nothing here ties nivel
    // to the scope columns, so the caller must pass a level that suits the ones it fills.
    void gravar(const std::string& tax, int chave, int nivel, const char* uf, double municipio, bool comCnae,
                bool comNcm) {
        // The tax name is spliced into table and column names, so it must be the lower-case suffix
        // of an existing table; any value but "ibs" takes the CBS columns. The reduction is 0, so
        // effective rates equal the nominal ones: 0.1 for IBS, all of it the state's, and 0.9 for
        // CBS.
        const bool ibs = tax == "ibs";
        exec("insert into korva_fis.parametros_" + tax + " (id_parametros_" + tax +
                 ", nivel, uf_destino, municipio_destino, id_cnae, id_classificacao_fiscal, codigo_sit_tributaria_ibscbs, "
                 "base_calculo, data_inicial_vigencia, " +
                 (ibs ? "aliquota_uf, aliquota_municipio, aliquota_total, aliquota_reducao, aliquota_uf_efetiva, "
                        "aliquota_municipio_efetiva, aliquota_total_efetiva) values (:k, :n, :uf, :m, :c, :f, '000', 1, "
                        ":ini, 0.1, 0, 0.1, 0, 0.1, 0, 0.1)"
                      : "aliquota, aliquota_reducao, aliquota_efetiva) values (:k, :n, :uf, :m, :c, :f, '000', 1, :ini, "
                        "0.9, 0, 0.9)"),
             {{"k", chave},
              {"n", nivel},
              {"uf", uf},
              {"m", municipio ? db::Variant(municipio) : db::Variant()},
              {"c", comCnae ? db::Variant(cnae) : db::Variant()},
              {"f", comNcm ? db::Variant(ncm) : db::Variant()},
              {"ini", db::DateTime::fromParts(2027, 1, 1)}});
    }
    // A general rule (level 6) of each tax with the classification's
    // reduction, the effective rates computed by the database.
    void gravarClassificada(int chave, const char* codigo, const db::DateTime& inicio, const db::DateTime& fim) {
        // The aggregate yields one row even if the code occurs more than once, and null if it does
        // not occur.
        const db::Variant id =
            scalar("select min(id_cclasstrib) from korva_fis.cclasstrib where cclass_trib = :c", {{"c", codigo}});
        // This one reduction is written to the rules of both taxes.
        const db::Variant reducao =
            scalar("select max(predibs) from korva_fis.cclasstrib where cclass_trib = :c", {{"c", codigo}});
        // One parameter list serves both inserts: the IBS statement uses :uf and the CBS one :cbs.
        // The tax situation is the first three digits of the classification code, so "200032"
        // gives "200".
        const std::vector<std::pair<std::string, db::Variant>> v = {
            {"k", chave},  {"ct", id},  {"cst", std::string(codigo).substr(0, 3)}, {"r", reducao},
            {"ini", inicio}, {"fim", fim}, {"uf", 0.1}, {"cbs", 0.9}};
        // The scope columns are left out and stay null, as befits a general rule. With a reduction
        // of 60 the effective state rate is 0.1 - 0.1 * 60 / 100 = 0.04, and the total equals it
        // because the municipal rate is 0.
        exec("insert into korva_fis.parametros_ibs (id_parametros_ibs, nivel, id_cclasstrib, "
             "codigo_sit_tributaria_ibscbs, base_calculo, data_inicial_vigencia, data_final_vigencia, aliquota_uf, "
             "aliquota_municipio, aliquota_total, aliquota_reducao, aliquota_uf_efetiva, aliquota_municipio_efetiva, "
             "aliquota_total_efetiva) values (:k, 6, :ct, :cst, 1, :ini, :fim, :uf, 0, :uf, :r, "
             "abs(:uf - :uf * :r / 100), 0, abs(:uf - :uf * :r / 100))",
             v);
        // Same key and dates as the IBS rule. With a reduction of 60 the effective rate is 0.9 -
        // 0.9 * 60 / 100 = 0.36.
        exec("insert into korva_fis.parametros_cbs (id_parametros_cbs, nivel, id_cclasstrib, "
             "codigo_sit_tributaria_ibscbs, base_calculo, data_inicial_vigencia, data_final_vigencia, aliquota, "
             "aliquota_reducao, aliquota_efetiva) values (:k, 6, :ct, :cst, 1, :ini, :fim, :cbs, :r, "
             "abs(:cbs - :cbs * :r / 100))",
             v);
    }
    // Runs `passo` once the next modal dialog is up (a search, or the simulation).
    static void quandoAbrir(std::function<void(QWidget*)> passo) {
        // A zero timer fires from the next event loop that runs, which is the one the modal dialog
        // spins. It must therefore be armed before the click or key that opens the dialog. The
        // step gets null when no modal dialog is up, so each step has to test its argument.
        QTimer::singleShot(0, [passo] { passo(QApplication::activeModalWidget()); });
    }
    // Answers the search dialog about to open: the text typed, Enter (and
    // Enter on the grid when several rows were found).
    static void responderPesquisa(const QString& texto, bool* respondida) {
        // The text is captured by value because the step runs after responderPesquisa has
        // returned; the flag is a pointer and must still be alive then. If another dialog came up,
        // the flag stays false and the caller's check on it fails.
        quandoAbrir([texto, respondida](QWidget* d) {
            if (!d || d->objectName() != "F_PesquisaGlobal5") return;
            *respondida = true;
            auto* caixa = d->findChild<QLineEdit*>("Word_Search");
            caixa->setText(texto);
            QTest::keyClick(caixa, Qt::Key_Return);
            // Still visible after the first Enter means the search did not settle on a single row,
            // so a second Enter takes the grid's current one.
            if (d->isVisible()) QTest::keyClick(d->findChild<QWidget*>("DBGrid1"), Qt::Key_Return);
        });
    }
    // Sends real key events rather than setting the text, so the box's own key handling and
    // validation take part. Backspace on the selection clears the old content first, which lets an
    // empty texto leave the box empty.
    static void digitar(QLineEdit* e, const QString& texto) {
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, texto);
    }
    // Copies a column's texts from top to bottom, so order can be compared too. Every row needs an
    // item in column c, as item() returns null for a cell that was never filled.
    static QStringList coluna(QTableWidget* g, int c) {
        QStringList l;
        for (int r = 0; r < g->rowCount(); ++r) l << g->item(r, c)->text();
        return l;
    }

    std::string cnaeCodigo, ncmCodigo;
    // Ids are kept as doubles, ready to be bound as query parameters by gravar.
    double cnae = 0, ncm = 0, saoPaulo = 0;
};
SCREEN_TEST_BOTH(Simulacao);

// The operation is SP, São Paulo, the fixture's CNAE and NCM, on 15/06/2027. IBS rules 11, 15 and
// 16 match it and the lowest level, 11, applies; for CBS, 23 beats 26.
TEST_P(Simulacao, TheOperationTypedAndSearchedShowsTheRulesAndADoubleClickBringsOneUp) {
    // The tens digit of a key tells the tax (1 IBS, 2 CBS) and the units digit the level, except
    // for 17, which is a level 4 rule.
    gravar("ibs", 11, 1, "SP", saoPaulo, true, true);
    gravar("ibs", 15, 5, "SP", 0, false, false);
    gravar("ibs", 16, 6, "", 0, false, false);
    gravar("ibs", 17, 4, "RJ", 0, true, false);  // another state: no match
    gravar("cbs", 23, 3, "RJ", 0, true, true);   // CBS level 3 carries no state
    gravar("cbs", 26, 6, "", 0, false, false);
    // The level's description is read from the view, so the expected label follows the database's
    // wording instead of a copy of it.
    const std::string nivel1 = scalar("select descricao from korva_fis.v_regras_ibs where nivel = 1").toString();

    QToolButton* simular = button("b_Simular");
    EXPECT_EQ(simular->text(), "Si&mular");  // Alt+S is "&Sair"
    EXPECT_FALSE(simular->toolTip().isEmpty());
    QLayout* barra = simular->parentWidget()->layout();
    // Checks the position through the layout's indexes, so a button inserted between the two makes
    // this fail.
    EXPECT_EQ(barra->indexOf(simular), barra->indexOf(button("b_detalhe")) + 1) << "right after \"&Copiar\"";

    // What the dialog shows is copied into these locals while it is open and checked after it has
    // closed. The flags turn a dialog that never appeared into a failure instead of a test that
    // checks nothing.
    bool aberto = false, cidade = false, ncmAchada = false;
    QStringList ibsSituacoes, ibsCodigos, cbsSituacoes, cbsCodigos;
    QString ibsSituacao, ibsNivel, ibsEscopo, ibsVigencia, ibsAliquotas, cbsSituacao, cbsEfetiva, semRegra, dataInicial;
    QString dataInvalida;
    // The step captures by reference; that holds because these locals outlive both the click and
    // the processEvents call below.
    quandoAbrir([&](QWidget* w) {
        auto* d = qobject_cast<TF_ParametrosIBS_CBS_IS_Simulacao*>(w);
        if (!d) return;
        aberto = true;
        EXPECT_EQ(d->windowTitle(), u("Qual regra se aplica?"));
        // Read before anything is typed: this is the date the dialog offers by itself, compared
        // below with the server's date.
        dataInicial = d->findChild<QLineEdit*>("Edt_Data")->text();

        // Typed in lower case, yet the rules stored with "SP" must still match.
        digitar(d->findChild<QLineEdit*>("Edt_UF"), "sp");
        // The answer is armed before the click, because the search dialog opens as a second modal
        // dialog inside it.
        responderPesquisa(u("São Paulo"), &cidade);
        QTest::mouseClick(d->findChild<QToolButton*>("Spb_Municipio"), Qt::LeftButton);

        auto* lista = d->findChild<widgets::LookupComboBox*>("LkC_CNAE");
        lista->setFocus();
        // F4 drops the list down. The loop then makes the row whose first column shows the wanted
        // code current, and Enter on the list takes it.
        QTest::keyClick(lista, Qt::Key_F4);
        QTableView* itens = lista->listView();
        for (int r = 0; r < itens->model()->rowCount(); ++r)
            if (itens->model()->index(r, 0).data().toString() == QString::fromStdString(cnaeCodigo))
                itens->setCurrentIndex(itens->model()->index(r, 0));
        QTest::keyClick(itens, Qt::Key_Return);

        // The NCM search is reached with F3 from its box instead of a button; the answer again has
        // to be armed first.
        responderPesquisa(QString::fromStdString(ncmCodigo), &ncmAchada);
        QTest::keyClick(d->findChild<QLineEdit*>("Edt_NCM"), Qt::Key_F3);

        auto* data = d->findChild<QLineEdit*>("Edt_Data");
        // 31 February has the right shape but is no calendar day, so the refusal cannot come from
        // the format alone.
        digitar(data, "31/02/2027");
        QTest::mouseClick(d->findChild<QToolButton*>("SpeedButton2"), Qt::LeftButton);
        // The label must still hold its opening prompt here, which shows that the refused date
        // started no simulation.
        dataInvalida = d->findChild<QLabel*>("Lbl_SituacaoIBS")->text();
        digitar(data, "15/06/2027");
        QTest::mouseClick(d->findChild<QToolButton*>("SpeedButton2"), Qt::LeftButton);

        // In both grids column 0 holds the rule's situation and column 2 its code. They are read
        // before the next simulation refills them.
        auto* ibs = d->findChild<QTableWidget*>("Grd_RegrasIBS");
        auto* cbs = d->findChild<QTableWidget*>("Grd_RegrasCBS");
        ibsSituacoes = coluna(ibs, 0), ibsCodigos = coluna(ibs, 2);
        cbsSituacoes = coluna(cbs, 0), cbsCodigos = coluna(cbs, 2);
        ibsSituacao = d->findChild<QLabel*>("Lbl_SituacaoIBS")->text();
        ibsNivel = d->findChild<QLabel*>("Txt_NivelIBS")->text();
        ibsEscopo = d->findChild<QLabel*>("Txt_EscopoIBS")->text();
        ibsVigencia = d->findChild<QLabel*>("Txt_VigenciaIBS")->text();
        ibsAliquotas = d->findChild<QLabel*>("Txt_AliquotasIBS")->text();
        cbsSituacao = d->findChild<QLabel*>("Lbl_SituacaoCBS")->text();
        cbsEfetiva = d->findChild<QLabel*>("Txt_EfetivaCBS")->text();
        // A picture of the dialog is saved only when this environment variable is set; the checks
        // do not depend on it.
        if (const char* arquivo = std::getenv("IBSCBS_SIMULACAO_PNG")) d->grab().save(QString::fromUtf8(arquivo));

        // Before the rules start, nothing applies.
        digitar(data, "01/01/2020");
        // Enter in the date box runs the simulation just as the button does.
        QTest::keyClick(data, Qt::Key_Return);
        semRegra = d->findChild<QLabel*>("Lbl_SituacaoIBS")->text();
        // Going back to 2027 fills the grids again. Without it the CBS grid would have no rule in
        // its first row to double-click.
        digitar(data, "15/06/2027");
        QTest::keyClick(data, Qt::Key_Return);

        // A double click on the CBS rule of level 3 ends the dialog.
        const QRect celula = cbs->visualItemRect(cbs->item(0, 2));
        // A double click arrives as a click, then the double-click event.
        QTest::mouseClick(cbs->viewport(), Qt::LeftButton, {}, celula.center());
        QTest::mouseDClick(cbs->viewport(), Qt::LeftButton, {}, celula.center());
        // If the double click did not end the dialog, it is closed here, so the test fails on the
        // tab check below instead of waiting in the dialog.
        if (d->isVisible()) d->reject();
    });
    QTest::mouseClick(simular, Qt::LeftButton);
    // Lets events still pending after the click run before the results are judged.
    QApplication::processEvents();

    ASSERT_TRUE(aberto);
    EXPECT_TRUE(cidade);
    EXPECT_TRUE(ncmAchada);
    EXPECT_EQ(dataInicial, QString::fromStdString(DataHoraServidor().date().toDisplay()));
    // Comparing the whole list also proves that the valid simulations and the one with no rule
    // warned of nothing.
    EXPECT_EQ(shown(app::MessageKind::Warning), std::vector<QString>{u("Data da operação inválida. Informe no formato dd/mm/aaaa.")});
    EXPECT_EQ(dataInvalida, u("Informe a operação e clique em \"Simular\"."));
    // The most specific rule comes first. Rule 17 is missing altogether: matching rules that lose
    // are listed as "Outra", rules that do not match are not listed.
    EXPECT_EQ(ibsSituacoes, (QStringList{u("Aplicável"), "Outra", "Outra"}));
    EXPECT_EQ(ibsCodigos, (QStringList{"11", "15", "16"}));
    EXPECT_EQ(cbsSituacoes, (QStringList{u("Aplicável"), "Outra"}));
    EXPECT_EQ(cbsCodigos, (QStringList{"23", "26"}));
    EXPECT_EQ(ibsSituacao, u("Regra aplicável: código 11"));
    EXPECT_EQ(ibsNivel, "1 - " + QString::fromStdString(nivel1));
    // Only the start is compared; whatever the label says after the CNAE code is not pinned here.
    EXPECT_TRUE(ibsEscopo.startsWith(u("UF SP, Município São Paulo, CNAE ") + QString::fromStdString(cnaeCodigo)))
        << ibsEscopo.toStdString();
    EXPECT_EQ(ibsVigencia, u("01/01/2027 a indeterminado"));
    // The parts are shown with four decimals, while the effective rate checked below for CBS has
    // two.
    EXPECT_EQ(ibsAliquotas, u("UF 0,1000% + Município 0,0000% = 0,1000%"));
    EXPECT_EQ(cbsSituacao, u("Regra aplicável: código 23"));
    EXPECT_EQ(cbsEfetiva, u("0,90%"));
    EXPECT_EQ(semRegra, u("Nenhuma regra de IBS se aplica a esta operação."));

    // The rule double-clicked is the current row of the CBS tab.
    EXPECT_EQ(screen().findChild<QTabWidget*>("PgC_Parametros")->currentWidget()->objectName(), "TbS_CBS");
    EXPECT_EQ(ds("Qr_CBS").fieldByName("ID_PARAMETROS_CBS").asInteger(), 23);
    // On failure the message prints the first error shown to the user.
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front().shown);
}

// Rules 31 and 32 have the same scope, level and dates, which can be stored only because SetUp
// switched the database's check off. The wider rule 36 must neither win nor join the conflict.
TEST_P(Simulacao, TwoRulesOfTheWinningLevelAreShownAsAConflict) {
    gravar("ibs", 31, 5, "SP", 0, false, false);
    gravar("ibs", 32, 5, "SP", 0, false, false);
    gravar("ibs", 36, 6, "", 0, false, false);
    QString situacao;
    QStringList situacoes;
    bool aberto = false;
    quandoAbrir([&](QWidget* w) {
        auto* d = qobject_cast<TF_ParametrosIBS_CBS_IS_Simulacao*>(w);
        if (!d) return;
        aberto = true;
        digitar(d->findChild<QLineEdit*>("Edt_UF"), "SP");
        digitar(d->findChild<QLineEdit*>("Edt_Data"), "15/06/2027");
        QTest::mouseClick(d->findChild<QToolButton*>("SpeedButton2"), Qt::LeftButton);
        situacao = d->findChild<QLabel*>("Lbl_SituacaoIBS")->text();
        situacoes = coluna(d->findChild<QTableWidget*>("Grd_RegrasIBS"), 0);
        // Leaves the dialog by its exit button with no rule picked, so the screen's current tab
        // must not change.
        QTest::mouseClick(d->findChild<QToolButton*>("SpeedButton1"), Qt::LeftButton);
    });
    click("b_Simular");
    QApplication::processEvents();
    ASSERT_TRUE(aberto);
    EXPECT_TRUE(situacao.startsWith(u("Conflito: 2 regras do nível 5"))) << situacao.toStdString();
    // Both rules of level 5 are marked and neither is preferred; the level 6 one is just another
    // match.
    EXPECT_EQ(situacoes, (QStringList{"Conflito", "Conflito", "Outra"}));
    // "&Sair" leaves the screen where it was.
    EXPECT_EQ(screen().findChild<QTabWidget*>("PgC_Parametros")->currentWidget()->objectName(), "TbS_IBS");
    EXPECT_TRUE(errors.empty());
}

TEST_P(Simulacao, TheValueTypedShowsTheAmountsOfEachTaxAndHowTheyAreCalculated) {
    // Medicines (200032, reduction 60%) until June 2026, full taxation (000001) from July.
    gravarClassificada(41, "200032", db::DateTime::fromParts(2026, 1, 1), db::DateTime::fromParts(2026, 6, 30));
    // The two periods meet without overlapping, so 15/06/2026 finds only rule 41, 15/08/2026 only
    // rule 42, and a day in 2020 neither.
    gravarClassificada(42, "000001", db::DateTime::fromParts(2026, 7, 1), db::DateTime::fromParts(2026, 12, 31));
    // Fixes comma decimals, dot grouping and the currency format, so the texts typed and read do
    // not depend on the machine's locale. It comes before the dialog is opened.
    app::applyLocaleFormats(QLocale(QLocale::Portuguese, QLocale::Brazil));

    struct Lido {
        QString situacao, base, uf, municipio, ibs, cbs, memoriaIbs, memoriaCbs;
    };
    // Takes a copy of every text at one moment, so six states of the same dialog can be compared
    // after it has closed.
    const auto ler = [](QWidget* d) {
        const auto t = [d](const char* nome) { return d->findChild<QLabel*>(nome)->text(); };
        return Lido{t("Lbl_SituacaoIBS"), t("Txt_ValorBaseIBS"), t("Txt_ValorUFIBS"), t("Txt_ValorMunicipioIBS"),
                    t("Txt_ValorIBS"), t("Txt_ValorCBS"),
                    d->findChild<QPlainTextEdit*>("Txt_MemoriaIBS")->toPlainText(),
                    d->findChild<QPlainTextEdit*>("Txt_MemoriaCBS")->toPlainText()};
    };
    bool aberto = false, focoNoValor = false;
    Lido recusado, recusadoDepois, medicamento, integral, semRegra, semValor;
    quandoAbrir([&](QWidget* w) {
        auto* d = qobject_cast<TF_ParametrosIBS_CBS_IS_Simulacao*>(w);
        if (!d) return;
        aberto = true;
        auto* valor = d->findChild<QLineEdit*>("Edt_Valor");
        auto* data = d->findChild<QLineEdit*>("Edt_Data");
        auto* simular = d->findChild<QToolButton*>("SpeedButton2");
        digitar(d->findChild<QLineEdit*>("Edt_UF"), "SP");
        digitar(data, "15/06/2026");

        // The dot is followed by two digits instead of a group of three, so this must be refused
        // rather than read as some other number.
        digitar(valor, "12.34,5");
        QTest::mouseClick(simular, Qt::LeftButton);
        recusado = ler(d);
        // Taken right after the refusal, before the next typing moves the focus. The dialog's own
        // focusWidget is asked, which answers even when the window is not the active one.
        focoNoValor = d->focusWidget() == valor && valor->selectedText() == "12.34,5";

        digitar(valor, "200,00");
        QTest::mouseClick(simular, Qt::LeftButton);
        medicamento = ler(d);

        // A value refused after a simulation leaves none of its amounts on show.
        digitar(valor, "-5");
        QTest::mouseClick(simular, Qt::LeftButton);
        recusadoDepois = ler(d);

        // Enter in the value box simulates too.
        digitar(data, "15/08/2026");
        digitar(valor, "1.000,00");
        QTest::keyClick(valor, Qt::Key_Return);
        integral = ler(d);
        if (const char* arquivo = std::getenv("IBSCBS_SIMULACAO_VALORES_PNG")) d->grab().save(QString::fromUtf8(arquivo));

        // The value 1.000,00 is still in its box, so the blanks read here come from the lack of a
        // rule and not of a value.
        digitar(data, "01/01/2020");
        QTest::keyClick(data, Qt::Key_Return);
        semRegra = ler(d);

        digitar(data, "15/08/2026");
        // An empty value is accepted: a rule is still looked up, only the amounts are left out.
        digitar(valor, "");
        QTest::mouseClick(simular, Qt::LeftButton);
        semValor = ler(d);
        QTest::mouseClick(d->findChild<QToolButton*>("SpeedButton1"), Qt::LeftButton);
    });
    click("b_Simular");
    QApplication::processEvents();
    ASSERT_TRUE(aberto);

    const QString invalido = u("Valor da operação inválido. Informe um número não negativo com até 13 dígitos "
                               "inteiros, como 1.234,56.");
    // Exactly two warnings, for "12.34,5" and "-5"; the emptied box must add none.
    EXPECT_EQ(shown(app::MessageKind::Warning), (std::vector<QString>{invalido, invalido}));
    EXPECT_TRUE(focoNoValor) << "the value that does not read stays in its box, selected";
    EXPECT_EQ(recusado.situacao, u("Informe a operação e clique em \"Simular\"."));
    EXPECT_TRUE(recusado.ibs.isEmpty());

    EXPECT_EQ(medicamento.situacao, u("Regra aplicável: código 41"));
    EXPECT_EQ(medicamento.base, u("R$ 200,00"));
    // 200.00 at the effective rate of 0.04% is 0.08; the nominal 0.10% would give 0.20.
    EXPECT_EQ(medicamento.uf, u("R$ 0,08"));
    EXPECT_EQ(medicamento.municipio, u("R$ 0,00"));
    EXPECT_EQ(medicamento.ibs, u("R$ 0,08"));
    // 200.00 at 0.36%, which is 0.90% less its 60% reduction.
    EXPECT_EQ(medicamento.cbs, u("R$ 0,72"));
    // Splitting by line fixes the number and order of the steps as well as their wording: value,
    // base, state rate and amount, municipal rate and amount, total.
    EXPECT_EQ(medicamento.memoriaIbs.split('\n'),
              (QStringList{u("Valor da operação: R$ 200,00"), u("Base de cálculo (Valor Operação): R$ 200,00"),
                           u("IBS UF: alíquota 0,10% × (1 − redução 60,00% ÷ 100) = alíquota efetiva 0,04%"),
                           u("IBS UF: R$ 200,00 × 0,04% = R$ 0,08"),
                           u("IBS Município: alíquota 0,00% × (1 − redução 60,00% ÷ 100) = alíquota efetiva 0,00%"),
                           u("IBS Município: R$ 200,00 × 0,00% = R$ 0,00"),
                           u("IBS total: R$ 0,08 + R$ 0,00 = R$ 0,08")}));
    EXPECT_TRUE(medicamento.memoriaCbs.endsWith(u("CBS: R$ 200,00 × 0,36% = R$ 0,72"))) << medicamento.memoriaCbs.toStdString();

    EXPECT_EQ(recusadoDepois.situacao, u("Informe a operação e clique em \"Simular\"."));
    // The amounts of the simulation before, 0.08 and 0.72, must be gone and not just the
    // calculation text.
    EXPECT_TRUE(recusadoDepois.ibs.isEmpty() && recusadoDepois.cbs.isEmpty() && recusadoDepois.memoriaIbs.isEmpty());

    EXPECT_EQ(integral.situacao, u("Regra aplicável: código 42"));
    EXPECT_EQ(integral.base, u("R$ 1.000,00"));
    // 1,000.00 at the full 0.10% is 1.00; CBS below, at 0.90%, is 9.00.
    EXPECT_EQ(integral.uf, u("R$ 1,00"));
    EXPECT_EQ(integral.municipio, u("R$ 0,00"));
    EXPECT_EQ(integral.ibs, u("R$ 1,00"));
    EXPECT_EQ(integral.cbs, u("R$ 9,00"));

    EXPECT_EQ(semRegra.situacao, u("Nenhuma regra de IBS se aplica a esta operação."));
    EXPECT_EQ(semRegra.memoriaIbs, u("Nenhuma regra de IBS se aplica a esta operação: nenhum valor é calculado."));
    EXPECT_EQ(semRegra.memoriaCbs, u("Nenhuma regra de CBS se aplica a esta operação: nenhum valor é calculado."));
    // With no rule the labels stay blank; "R$ 0,00" would read as a calculated amount of zero.
    for (const QString& t : {semRegra.base, semRegra.uf, semRegra.municipio, semRegra.ibs, semRegra.cbs})
        EXPECT_TRUE(t.isEmpty()) << t.toStdString();

    EXPECT_EQ(semValor.situacao, u("Regra aplicável: código 42"));
    // The rule is still found, so the text asks for the value instead of saying that no rule
    // applies.
    EXPECT_EQ(semValor.memoriaIbs, u("Informe o \"Valor da operação\" para calcular os valores."));
    EXPECT_TRUE(semValor.ibs.isEmpty() && semValor.cbs.isEmpty());
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front().shown);
}

}  // namespace
}  // namespace screentest
