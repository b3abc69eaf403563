// "Atualizar tabela cClassTrib..." on the general-parameters tab, as a person
// uses it: the file chosen in the file dialog, the publication date typed,
// the difference read in the dialog, "Cancelar" and "Aplicar" clicked; then a
// new code chosen in a rule's drop-down without reopening the screen.
#include "tests/taxparams/screen_fixture.h"

#include "taxparams/U_ParametrosIBS_CBS_IS_Tabela.h"

#include "platform/widgets/datagrid.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace screentest {
namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

const char* const kCodigos170 = "'000006', '200055', '200056', '400003', '400004', '550026', '550027', '550028', '550029'";

class AtualizarTabela : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(pasta.isValid());
        // The user's home folder holds the tables downloaded.
        casaAntes = qgetenv("HOME");
        qputenv("HOME", pasta.path().toUtf8());
        for (const char* nome : {"cclasstrib.tsv", "cff_classtrib_2026-06.json"})
            ASSERT_TRUE(QFile::copy(QString(IBSCBS_DATA_DIR) + "/" + nome, pasta.filePath(nome)));
        // The database holds version 1.60: 1.70 without the nine codes it added.
        exec(std::string("delete from korva_fis.cclasstrib where cclass_trib in (") + kCodigos170 + ")");
        showTab("TbS_ParametrosGerais");
    }

    // Runs passo on the modal window of type T once it is the active one.
    template <class T>
    static void quando(std::function<void(T*)> passo, int tentativas = 200) {
        QTimer::singleShot(10, [passo, tentativas] {
            if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
                if (w->isVisible()) return passo(w);
            }
            if (tentativas > 0) quando<T>(passo, tentativas - 1);
        });
    }
    // The file typed into the file dialog and Enter.
    // Esc closes the list of completions that typing opened.
    static void fecharCompletar(QLineEdit* campo) {
        QApplication::processEvents();
        if (campo->completer() && campo->completer()->popup()->isVisible())
            QTest::keyClick(campo->completer()->popup(), Qt::Key_Escape);
    }
    // As a person does it: the dialog opens in the home folder, where the
    // tables are; the file's name is typed and "Open" clicked (a first click
    // may only close the name's completion list, as on a desktop).
    void escolherArquivo(const char* nome) {
        quando<QFileDialog>([nome](QFileDialog* d) {
            auto* campo = d->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(campo, nullptr);
            campo->setFocus();
            QTest::keyClicks(campo, nome);
            fecharCompletar(campo);
            auto* botoes = d->findChild<QDialogButtonBox*>("buttonBox");
            ASSERT_NE(botoes, nullptr);
            QPointer<QPushButton> abrir = botoes->button(QDialogButtonBox::Open);
            ASSERT_NE(abrir, nullptr);
            QPointer<QFileDialog> dialogo = d;
            for (int i = 0; i < 3 && dialogo && dialogo->isVisible() && abrir; ++i) {
                QTest::mouseClick(abrir, Qt::LeftButton);
                QApplication::processEvents();
            }
            EXPECT_FALSE(dialogo && dialogo->isVisible()) << "the file dialog did not take " << nome;
            if (dialogo && dialogo->isVisible()) dialogo->reject();
        });
    }
    void publicadaEm(const char* dia) {
        quando<QInputDialog>([dia](QInputDialog* d) {
            auto* campo = d->findChild<QLineEdit*>();
            ASSERT_NE(campo, nullptr);
            QTest::keyClicks(campo, dia);
            QTest::keyClick(campo, Qt::Key_Return);
        });
    }
    static QStringList coluna(QTableWidget* g, int c) {
        QStringList l;
        for (int r = 0; r < g->rowCount(); ++r) l << g->item(r, c)->text();
        l.sort();
        return l;
    }
    void TearDown() override {
        if (!casaAntes.isNull()) qputenv("HOME", casaAntes);
        ScreenTest::TearDown();
    }
    int64_t codigos() { return scalar("select count(*) from korva_fis.cclasstrib").toInt(); }

    QTemporaryDir pasta;
    QByteArray casaAntes;
};

TEST_P(AtualizarTabela, TheDifferenceIsShownBeforeAnythingIsWrittenAndTheNewCodesCanBeChosenAtOnce) {
    QToolButton* botao = button("Btn_AtualizarTabelaCClassTrib");
    ASSERT_NE(botao, nullptr);
    EXPECT_EQ(botao->text(), u("Atualizar tabela cClassTrib..."));
    EXPECT_TRUE(botao->isVisible());

    // 1. The 1.70 TSV, reviewed and cancelled: nothing written.
    QStringList incluidos, abas;
    bool viu = false;
    escolherArquivo("cclasstrib.tsv");
    publicadaEm("01/10/2026");
    quando<TF_ParametrosIBS_CBS_IS_Tabela>([&](TF_ParametrosIBS_CBS_IS_Tabela* d) {
        viu = true;
        incluidos = coluna(d->Grd_Incluidos, 0);
        for (int i = 0; i < d->PgC_Diferenca->count(); ++i) abas << d->PgC_Diferenca->tabText(i);
        EXPECT_EQ(d->Btn_Aplicar->text(), u("Aplicar"));
        EXPECT_EQ(d->Btn_Cancelar->text(), u("Cancelar"));
        QTest::mouseClick(d->Btn_Cancelar, Qt::LeftButton);
    });
    QTest::mouseClick(botao, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(viu) << (errors.empty() ? "" : errors.front().technical);
    EXPECT_EQ(incluidos, QString(kCodigos170).remove('\'').remove(' ').split(','));
    EXPECT_EQ(abas, (QStringList{u("Incluídos (9)"), u("Encerrados (0)"), u("Alterados (0)"), u("CST (0)"),
                                 u("Regras afetadas (0)")}));
    EXPECT_EQ(codigos(), 164);

    // 2. Again, applied this time.
    viu = false;
    escolherArquivo("cclasstrib.tsv");
    publicadaEm("01/10/2026");
    quando<TF_ParametrosIBS_CBS_IS_Tabela>([&](TF_ParametrosIBS_CBS_IS_Tabela* d) {
        viu = true;
        QTest::mouseClick(d->Btn_Aplicar, Qt::LeftButton);
    });
    QTest::mouseClick(botao, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(viu);
    EXPECT_EQ(codigos(), 173);
    ASSERT_FALSE(shown(app::MessageKind::Information).empty());
    EXPECT_EQ(shown(app::MessageKind::Information).back(),
              u("Tabela cClassTrib aplicada: 9 incluídos, 0 encerrados, 0 alterados."));

    // 3. The same file once more: nothing changes, and the user is told so; no dialog.
    viu = false;
    escolherArquivo("cclasstrib.tsv");
    publicadaEm("01/10/2026");
    quando<TF_ParametrosIBS_CBS_IS_Tabela>([&](TF_ParametrosIBS_CBS_IS_Tabela* d) {
        viu = true;
        d->reject();
    }, 30);
    QTest::mouseClick(botao, Qt::LeftButton);
    QApplication::processEvents();
    QTest::qWait(400);
    EXPECT_FALSE(viu);
    EXPECT_EQ(shown(app::MessageKind::Information).back(),
              u("A tabela cclasstrib.tsv não muda nada: o banco já tem esta tabela."));

    // 4. The portal's JSON of June 2026 is older: "Aplicar" asks, "Não" writes nothing.
    QStringList encerrados;
    bool continuaAberto = false;
    viu = false;
    escolherArquivo("cff_classtrib_2026-06.json");
    quando<TF_ParametrosIBS_CBS_IS_Tabela>([&](TF_ParametrosIBS_CBS_IS_Tabela* d) {
        viu = true;
        encerrados = coluna(d->Grd_Encerrados, 0);
        responder->enqueue(app::MessageAnswer::No);
        QTest::mouseClick(d->Btn_Aplicar, Qt::LeftButton);
        continuaAberto = d->isVisible();
        QTest::mouseClick(d->Btn_Cancelar, Qt::LeftButton);
    });
    QTest::mouseClick(botao, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(viu);
    EXPECT_EQ(encerrados, incluidos);
    EXPECT_TRUE(continuaAberto);
    ASSERT_FALSE(shown(app::MessageKind::Confirmation).empty());
    EXPECT_TRUE(shown(app::MessageKind::Confirmation).back().startsWith(u("A tabela foi publicada em 22/06/2026, antes da última aplicada")));
    EXPECT_TRUE(scalar("select data_fim_vigencia from korva_fis.cclasstrib where cclass_trib = '000006'").isNull());

    // 5. The new code is offered in a rule's drop-down without reopening the screen.
    showTab("TbS_IBS");
    click("Btn_NovoIBS");
    chooseInCell("Grd_IBS", "View_IBSID_CCLASSTRIB", "000006");
    EXPECT_EQ(ds("Qr_IBS").fieldByName("CODIGO_SIT_TRIBUTARIA_IBSCBS").asString(), "000");
    click("Btb_CancelarIBS");
    EXPECT_TRUE(errors.empty()) << errors.front().technical;
}

TEST_P(AtualizarTabela, RulesThatCopiedAChangedReductionAreSucceededFromThePublicationWhenTheUserAccepts) {
    // The database holds 200025 with a pRedIBS of 40; the official table says 60.
    for (const char* t : {"ibs", "cbs"}) exec(std::string("delete from korva_fis.parametros_") + t);
    exec("update korva_fis.cclasstrib set predibs = 40 where cclass_trib = '200025'");
    const db::Variant id = scalar("select id_cclasstrib from korva_fis.cclasstrib where cclass_trib = '200025'");
    // Rule 1 copied the old reduction and is in force; rule 2 starts after the publication.
    const auto regra = [&](int chave, const char* uf, const db::Variant& inicio) {
        exec("insert into korva_fis.parametros_ibs (id_parametros_ibs, nivel, uf_destino, id_cclasstrib, "
             "codigo_sit_tributaria_ibscbs, base_calculo, aliquota_uf, aliquota_municipio, aliquota_total, "
             "aliquota_reducao, aliquota_uf_efetiva, aliquota_municipio_efetiva, aliquota_total_efetiva, "
             "data_inicial_vigencia) values (:k, 5, :u, :c, '200', 1, 0.1, 0, 0.1, 40, 0.06, 0, 0.06, :d)",
             {{"k", int64_t(chave)}, {"u", uf}, {"c", id}, {"d", inicio}});
    };
    regra(1, "SP", db::DateTime::fromParts(2026, 1, 1));
    regra(2, "RJ", db::DateTime::fromParts(2026, 11, 1));

    bool viu = false;
    escolherArquivo("cclasstrib.tsv");
    publicadaEm("01/10/2026");
    quando<TF_ParametrosIBS_CBS_IS_Tabela>([&](TF_ParametrosIBS_CBS_IS_Tabela* d) {
        viu = true;
        responder->enqueue(app::MessageAnswer::Yes);  // the offer to succeed them
        QTest::mouseClick(d->Btn_Aplicar, Qt::LeftButton);
    });
    QTest::mouseClick(button("Btn_AtualizarTabelaCClassTrib"), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(viu);
    ASSERT_FALSE(shown(app::MessageKind::Confirmation).empty());
    EXPECT_EQ(shown(app::MessageKind::Confirmation).back(),
              u("2 regra(s) copiaram reduções que esta tabela alterou. Deseja sucedê-las a partir de 01/10/2026, "
                "com as alíquotas recalculadas pelas novas reduções?"));
    ASSERT_FALSE(shown(app::MessageKind::Information).empty());
    EXPECT_EQ(shown(app::MessageKind::Information).back(),
              u("1 regra(s) sucedida(s) a partir de 01/10/2026 com as alíquotas recalculadas pelas novas reduções; "
                "1 não puderam ser sucedidas nesse dia e ficaram como estavam."));

    // Rule 1 ends the day before; its successor has the new reduction and rates.
    EXPECT_EQ(scalar("select data_final_vigencia from korva_fis.parametros_ibs where id_parametros_ibs = 1").toDateTime().date(),
              db::DateTime::fromParts(2026, 9, 30).date());
    ASSERT_EQ(scalar("select count(*) from korva_fis.parametros_ibs where id_parametros_ibs not in (1, 2)").toInt(), 1);
    const std::string nova = "select %s from korva_fis.parametros_ibs where id_parametros_ibs not in (1, 2)";
    const auto daNova = [&](const char* coluna) {
        std::string sql = nova;
        sql.replace(sql.find("%s"), 2, coluna);
        return scalar(sql);
    };
    EXPECT_EQ(daNova("data_inicial_vigencia").toDateTime().date(), db::DateTime::fromParts(2026, 10, 1).date());
    EXPECT_TRUE(daNova("data_final_vigencia").isNull());
    EXPECT_DOUBLE_EQ(daNova("aliquota_reducao").toDouble(), 60);
    EXPECT_DOUBLE_EQ(daNova("aliquota_uf").toDouble(), 0.1);
    EXPECT_NEAR(daNova("aliquota_uf_efetiva").toDouble(), 0.04, 1e-12);
    EXPECT_NEAR(daNova("aliquota_total_efetiva").toDouble(), 0.04, 1e-12);
    // Rule 2 starts after the day: as it was.
    EXPECT_TRUE(scalar("select data_final_vigencia from korva_fis.parametros_ibs where id_parametros_ibs = 2").isNull());
    EXPECT_DOUBLE_EQ(scalar("select aliquota_reducao from korva_fis.parametros_ibs where id_parametros_ibs = 2").toDouble(), 40);
    EXPECT_TRUE(errors.empty()) << errors.front().technical;
}

TEST_P(AtualizarTabela, ABadFileIsRefusedWithItsLineAndNothingIsWritten) {
    QFile ruim(pasta.filePath("ruim.tsv"));
    ASSERT_TRUE(ruim.open(QIODevice::WriteOnly));
    ruim.write("cclass_trib\tcst\tnome\ttipo_aliquota\tp_red_ibs\tp_red_cbs\tdata_inicio_vigencia\tdata_fim_vigencia\n"
               "000001\t000\tSituações tributadas\tPadrão\t0\t0\t2026-01-01\t\n"
               "200099\t200\tCódigo de teste\tPadrão\t120\t0\t2026-01-01\t\n");
    ruim.close();
    escolherArquivo("ruim.tsv");
    QTest::mouseClick(button("Btn_AtualizarTabelaCClassTrib"), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(shown(app::MessageKind::Warning).size(), 1u);
    EXPECT_EQ(shown(app::MessageKind::Warning)[0],
              u("A tabela foi recusada; nada foi gravado.\nlinha 3: p_red_ibs fora de 0 a 100: 120"));
    EXPECT_EQ(codigos(), 164);
}

SCREEN_TEST_BOTH(AtualizarTabela);

}  // namespace
}  // namespace screentest
