// What users see: the error dialog, a search dialog, the inconsistency form
// and the first page of its report, grabbed offscreen. The pictures must not
// be blank, and the texts must fit their controls. With FORMS_SCREENSHOT_DIR
// set, the pictures are also saved there for a person to look at.
#include "tests/forms/forms_fixture.h"

#include "forms/erro.h"
#include "forms/inconsistencia.h"
#include "forms/module_forms.h"
#include "forms/pesquisaglobal5.h"
#include "forms/pesquisaglobal5report.h"

#include "tests/report/pdftools.h"

#include "platform/app/guard.h"
#include "platform/db/error.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <set>

namespace {

using formstest::whenModal;

// Saves the picture when asked to and checks that it shows something.
void keep(const QImage& image, const QString& name) {
    ASSERT_FALSE(image.isNull()) << name.toStdString();
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 20u) << name.toStdString() << " looks blank";
    const QByteArray dir = qgetenv("FORMS_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        image.save(QDir(QString::fromLocal8Bit(dir)).filePath(name));
    }
}

// Every tool button shows its whole caption.
void expectCaptionsFit(QWidget* form) {
    for (QToolButton* b : form->findChildren<QToolButton*>()) {
        if (!b->isVisibleTo(form) || b->text().isEmpty()) continue;
        const QSize hint = b->sizeHint();
        EXPECT_LE(hint.width(), b->width() + 2) << b->objectName().toStdString() << " cuts its caption";
    }
}

class Screenshots : public formstest::FormsTest {};

TEST_P(Screenshots, ErrorDialog) {
    forms::createModuleForms(*application);
    forms::installErrorHandler(*application);
    whenModal<TF_Erro>([](TF_Erro* dialog) {
        QTest::qWait(30);
        keep(dialog->grab().toImage(), "erro.png");
        // The message fits without scrolling.
        auto* memo = dialog->findChild<QPlainTextEdit*>("Memo1");
        EXPECT_FALSE(memo->verticalScrollBar()->isVisible());
        expectCaptionsFit(dialog);
        dialog->findChild<QToolButton*>("SpeedButton1")->click();
    });
    app::guard([] { throw db::Error("ERROR:  null value in column \"aliquota_ibs\" violates not-null constraint"); });
}

TEST_P(Screenshots, SearchDialog) {
    forms::createModuleForms(*application);
    whenModal<TF_PesquisaGlobal5>([](TF_PesquisaGlobal5* dialog) {
        auto* box = dialog->findChild<QLineEdit*>("Word_Search");
        formstest::typeText(box, "São");
        QTest::keyClick(box, Qt::Key_Return);
        QTest::qWait(30);
        keep(dialog->grab().toImage(), "pesquisa5.png");
        expectCaptionsFit(dialog);
        dialog->close();
    });
    F_PesquisaGlobal5->Open("select codigo \"Código\", descricao \"Município\", uf \"UF\" from korva_fin.cidade", 1, 2,
                            1, pgWordSearch, "Município");
}

TEST_P(Screenshots, ReportSearchDialog) {
    forms::createModuleForms(*application);
    F_PesquisaGlobal5Report->parametrosPesquisa.Sql =
        "select 0 \"SEL\", codigo \"Código\", descricao \"Município\", uf \"UF\", "
        "case when codigo < 1200000 then 1 else 0 end \"ATIVO\" from korva_fin.cidade where uf in ('AC', 'RO')";
    F_PesquisaGlobal5Report->parametrosPesquisa.utilizaMultiplasSelecao = true;
    whenModal<TF_PesquisaGlobal5Report>([](TF_PesquisaGlobal5Report* dialog) {
        QTest::qWait(30);
        dialog->findChild<QWidget*>("chkInativos")->setProperty("checked", true);
        app::guard([dialog] { dialog->B_LocalizaClick(nullptr); });
        QTest::qWait(30);
        keep(dialog->grab().toImage(), "pesquisa5report.png");
        dialog->close();
    });
    F_PesquisaGlobal5Report->Open();
}

TEST_P(Screenshots, InconsistencyFormAndReport) {
    database->startTransaction();
    for (int i = 1; i <= 60; ++i)
        exec("insert into korva_fis.inconsistencia_contabilizacao "
             "(codigo_empresa, data, chave, especie, documento, descricao_erro) values (:e, :d, :c, :s, :n, :t)",
             {{"e", 1 + i % 2},
              {"d", db::DateTime::fromParts(2026, 2, 1 + i % 28)},
              {"c", 70000 + i},
              {"s", i % 3 ? "NF-e de saída" : "CT-e"},
              {"n", std::to_string(100200 + i)},
              {"t", i % 9 == 0 ? "Conta contábil do produto não informada no cadastro fiscal; o lançamento de "
                                 "débito ficou sem contrapartida e a partida dobrada não fecha para o período."
                               : "Centro de custo inativo para a filial."}});
    database->commit();
    exec("BEGIN KORVA.PKG_KORVA.Set_Empresa(:e); END;", {{"e", 1}});
    auto* form = application->createForm<TF_ProcessarContabilizacaoInconsistencia>();
    form->resize(900, 420);
    form->show();
    QTest::qWait(30);
    keep(form->grab().toImage(), "inconsistencias.png");
    expectCaptionsFit(form);
    const QString pdf = pdftest::tempPath("screenshot_report.pdf");
    form->SalvarPDF(pdf);
    keep(pdftest::pageImage(pdf, 1, 90), "relatorio_pagina1.png");
    QFile::remove(pdf);
}

INSTANTIATE_TEST_SUITE_P(Drivers, Screenshots, ::testing::Values("sqlite"), formstest::driverName);

}  // namespace
