// The accounting-inconsistency report form: its grid and count, its company
// and period lines, and the banded report printed through the print dialog
// and saved as PDF, read back page by page.
#include "tests/forms/forms_fixture.h"

#include "forms/inconsistencia.h"

#include "tests/report/pdftools.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/datasetmodel.h"

#include "platform/db/format.h"
#include "session/routines.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

namespace {

using formstest::whenModal;

// Tests stage rows with record, create the form afterwards so that it reads them, and obtain
// output paths from pdf so that TearDown can remove the files.
class InconsistenciaTest : public formstest::FormsTest {
protected:
    void TearDown() override {
        // A path whose file was not written, as after a cancelled print, is no problem:
        // QFile::remove then just returns false.
        for (const QString& f : files) QFile::remove(f);
        FormsTest::TearDown();
    }
    // Rows as the accounting package records them; descriptions from describe(i).
    void record(int rows, const std::function<std::string(int)>& describe) {
        // All rows go in under one transaction, which spares a commit for each insert and makes
        // them visible together.
        database->startTransaction();
        // The values are derived from i, so a test can predict any row. For i = 7: company 1, date
        // 8 August 2026, key 1007, kind "NF-e" and document 500007. Days run from 1 to 28 and
        // months from 1 to 12, so each date is valid.
        for (int i = 1; i <= rows; ++i)
            exec("insert into korva_fis.inconsistencia_contabilizacao "
                 "(codigo_empresa, data, chave, especie, documento, descricao_erro) "
                 "values (:empresa, :data, :chave, :especie, :documento, :descricao)",
                 {{"empresa", i % 2 ? 1 : 2},
                  {"data", db::DateTime::fromParts(2026, 1 + i % 12, 1 + i % 28)},
                  {"chave", 1000 + i},
                  {"especie", i % 3 ? "NF-e" : "CT-e"},
                  {"documento", std::to_string(500000 + i)},
                  {"descricao", describe(i)}});
        database->commit();
    }
    QString pdf(const QString& name) {
        // The path is remembered for TearDown, and a file left there by an earlier run is deleted
        // at once. A file found later was therefore written by this test.
        files << pdftest::tempPath(name);
        QFile::remove(files.last());
        return files.last();
    }
    // Taken from the server's clock through DataHoraServidor and formatted like the dates of the
    // form's period line.
    std::string today() { return db::formatDate(DataHoraServidor(), "dd/mm/yyyy"); }
    QStringList files;
};

TEST_P(InconsistenciaTest, GridCountsTheRowsWithThousandsSeparators) {
    // Row 7 gets 400 characters, more than the 250 that the grid's field holds; it is looked up at
    // the end by its key 1007.
    record(1234, [](int i) { return i == 7 ? std::string(400, 'x') : "Inconsistência número " + std::to_string(i); });
    auto* form = application->createForm<TF_ProcessarContabilizacaoInconsistencia>();
    // A fixed size and a shown form give the columns their final widths, which are measured below.
    form->resize(900, 400);
    form->show();
    EXPECT_EQ(form->windowTitle(), QString("Inconsistências Contábeis"));
    // Brazilian notation, with a dot between the thousands.
    EXPECT_EQ(form->findChild<QLabel*>("cxGrid1DBTableView1Footer")->text(), QString("Total:1.234"));
    auto* grid = form->findChild<widgets::DataGrid*>("cxGrid1");
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->model()->rowCount(), 1234);
    struct Column {
        const char* field;
        const char* caption;
        int width;
    };
    // The columns of fixed width, with the captions and widths they were designed with. DESCRICAO
    // is left out because its width depends on the others.
    const Column columns[] = {{"CODIGO_EMPRESA", "Empresa", 76}, {"DATA", "Data", 74}, {"CHAVE", "Chave", 69},
                              {"ESPECIE", "Espécie", 126},       {"DOCUMENTO", "Documento", 146}};
    int used = 0;
    for (const Column& c : columns) {
        widgets::GridColumn* col = grid->columnByFieldName(c.field);
        ASSERT_TRUE(col) << c.field;
        EXPECT_EQ(col->caption(), QString::fromUtf8(c.caption));
        // The designed widths; a date column grows when the font needs it.
        if (QLatin1String(c.field) == QLatin1String("DATA")) {
            EXPECT_GE(col->width(), c.width);
            EXPECT_GE(col->width(), grid->fontMetrics().horizontalAdvance("00/00/0000"));
        } else {
            EXPECT_EQ(col->width(), c.width);
        }
        EXPECT_FALSE(col->isEditable());
        // Adds the real width, not the designed one, so that a date column that has grown is
        // counted as it stands.
        used += col->width();
    }
    widgets::GridColumn* descricao = grid->columnByFieldName("DESCRICAO");
    EXPECT_EQ(descricao->caption(), QString("Descrição"));
    // "Descrição" takes the rest of the grid's width.
    EXPECT_GT(descricao->width(), grid->width() - used - 60);
    EXPECT_LE(descricao->width(), grid->width() - used);
    // The grid shows the first 250 characters; the report prints the whole text.
    ASSERT_TRUE(form->Q_Inconsistencia.locate("CHAVE", db::Variant(1007)));
    EXPECT_EQ(form->Q_Inconsistencia.fieldByName("DESCRICAO").asString(), std::string(250, 'x'));
    // Both fields come from the same text: DESCRICAO is the shortened form, DESCRICAO_ERRO the
    // whole one.
    EXPECT_EQ(form->Q_Inconsistencia.fieldByName("DESCRICAO_ERRO").asString(), std::string(400, 'x'));
}

TEST_P(InconsistenciaTest, CompanyAndPeriodLines) {
    record(1, [](int) { return std::string("x"); });
    // Created while no company is set in the session, hence "<Todas>".
    auto* todas = application->createForm<TF_ProcessarContabilizacaoInconsistencia>();
    EXPECT_EQ(todas->sEmpresaContabil, "<Todas>");
    // The period is the current day at both ends. It is not taken from the rows: the single row
    // staged here is dated 2 February 2026.
    EXPECT_EQ(todas->sPeriodoContabil, today() + " a " + today());
    // Sets the company in the session. The form picks it up when it is created, so a second form
    // is made after this call.
    exec("BEGIN KORVA.PKG_KORVA.Set_Empresa(:e); END;", {{"e", 1}});
    auto* one = application->createForm<TF_ProcessarContabilizacaoInconsistencia>();
    EXPECT_EQ(one->sEmpresaContabil, "KORVA DEMONSTRAÇÃO INDÚSTRIA E COMÉRCIO LTDA");
}

TEST_P(InconsistenciaTest, ThreeHundredRowsPrintWithTheirBandsOnEveryPage) {
    // Rows 50, 100, 150, 200, 250 and 300 carry 40 extra sentences, so the report has to deal with
    // rows of very different heights. The last row also ends in a marker that shows the report ran
    // to its end.
    record(300, [](int i) {
        std::string s = "Conta " + std::to_string(i) + " sem contrapartida.";
        if (i % 50 == 0)
            for (int k = 0; k < 40; ++k) s += " Detalhe " + std::to_string(k) + " do lançamento.";
        return s + (i == 300 ? " ULTIMAREGRA" : "");
    });
    // Has to come before the form is created, so that the header shows the name of company 2.
    exec("BEGIN KORVA.PKG_KORVA.Set_Empresa(:e); END;", {{"e", 2}});
    auto* form = application->createForm<TF_ProcessarContabilizacaoInconsistencia>();
    const QString file = pdf("inconsistencias.pdf");
    const int pages = form->SalvarPDF(file);
    // Fewer than five pages would prove little about bands that repeat on every page.
    ASSERT_GE(pages, 5);
    // The count returned by SalvarPDF is checked against the pages really in the file.
    EXPECT_EQ(pdftest::pageCount(file), pages);
    const QStringList texts = pdftest::pageTexts(file);
    // Fatal, because the loop indexes texts up to pages.
    ASSERT_EQ(texts.size(), pages);
    const QString period = QString::fromStdString(today() + " a " + today());
    for (int p = 0; p < pages; ++p) {
        const QString& t = texts[p];
        EXPECT_TRUE(t.contains("Relação Inconsistências Contabilização")) << p + 1;
        // Text read back from a PDF may have any gap between label and value, so the patterns
        // accept any run of white space there.
        EXPECT_TRUE(t.contains(QRegularExpression("Empresa:\\s+KORVA DEMONSTRAÇÃO DISTRIBUIDORA DE ALIMENTOS LTDA")))
            << p + 1;
        EXPECT_TRUE(t.contains(QRegularExpression("Período:\\s+" + QRegularExpression::escape(period)))) << p + 1;
        for (const char* heading : {"Chave", "Espécie", "Documento", "Descrição"})
            EXPECT_TRUE(t.contains(heading)) << heading << " on page " << p + 1;
        EXPECT_TRUE(t.contains("Korva - Sistemas Corporativos - RB")) << p + 1;
        EXPECT_TRUE(t.contains(QRegularExpression("Emissão:\\s+\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d"))) << p + 1;
        // Pages are numbered from 1 while p starts at 0. The word boundary keeps the number 1 from
        // matching a page that says 12.
        EXPECT_TRUE(t.contains(QRegularExpression(QString("Pag\\.:\\s+%1\\b").arg(p + 1)))) << p + 1;
    }
    const QString all = texts.join("\n");
    // The extra sentences are numbered from 0 to 39, so this is the last one of a long row.
    EXPECT_TRUE(all.contains("Detalhe 39 do lançamento."));  // long descriptions print whole
    EXPECT_TRUE(all.contains("ULTIMAREGRA"));
    // Row 150 is one of the long ones. Its opening sentence must appear once in the whole report,
    // even if the row is carried over to another page.
    EXPECT_EQ(all.count("Conta 150 sem contrapartida."), 1);

    // A coarse image is enough, since only the share of printed area is measured and no text is
    // read from it.
    const int dpi = 50;
    const QImage first = pdftest::pageImage(file, 1, dpi);
    ASSERT_FALSE(first.isNull());
    // Converts millimetres to pixels with 25.4 mm to the inch, dropping the fraction. At 50 dpi,
    // 6.35 mm gives 12.5 and so 12 pixels, and 197 mm gives 387.
    auto px = [dpi](double mm) { return int(mm * dpi / 25.4); };
    EXPECT_GT(pdftest::inkShare(first, QRect(px(6.35), px(6.35), px(197), px(30))), 0.01);        // header
    EXPECT_GT(pdftest::inkShare(first, QRect(px(6.35), px(40), px(197), px(200))), 0.01);         // rows
    // Measured up from the lower edge of an A4 page, 297 mm high: the strip starts at 268.95 mm,
    // which is pixel 529. The footer holds little text, so half the share of the other bands is
    // enough.
    EXPECT_GT(pdftest::inkShare(first, QRect(px(6.35), px(297 - 19.05 - 9), px(197), px(9))), 0.005);  // footer
}

TEST_P(InconsistenciaTest, PrintButtonPrintsOnThePrinterChosen) {
    record(40, [](int i) { return "Inconsistência " + std::to_string(i); });
    auto* form = application->createForm<TF_ProcessarContabilizacaoInconsistencia>();
    const QString file = pdf("impresso.pdf");
    bool asked = false;
    // Registered before the click, because the click does not return until the print dialog has
    // been closed.
    whenModal<QPrintDialog>([&](QPrintDialog* dialog) {
        asked = true;
        // The user picks printing to a file.
        dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
        dialog->printer()->setOutputFileName(file);
        dialog->done(QDialog::Accepted);
    });
    form->findChild<QToolButton*>("B_Imprime")->click();
    EXPECT_TRUE(asked);
    ASSERT_TRUE(QFile::exists(file));
    // Forty short rows fit on one page, and the text of the last one shows that none was cut off
    // at the end.
    EXPECT_EQ(pdftest::pageCount(file), 1);
    EXPECT_TRUE(pdftest::pageTexts(file).value(0).contains("Inconsistência 40"));

    // Cancelling the print dialog prints nothing.
    const QString none = pdf("cancelado.pdf");
    whenModal<QPrintDialog>([&](QPrintDialog* dialog) {
        dialog->printer()->setOutputFileName(none);
        dialog->reject();
    });
    form->findChild<QToolButton*>("B_Imprime")->click();
    EXPECT_FALSE(QFile::exists(none));
}

TEST_P(InconsistenciaTest, SavePdfButtonAsksForTheFile) {
    record(3, [](int i) { return "Inconsistência " + std::to_string(i); });
    auto* form = application->createForm<TF_ProcessarContabilizacaoInconsistencia>();
    const QString file = pdf("salvo.pdf");
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        // The name typed in the dialog's name box, then a click on its "Save".
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        // "fileNameEdit" and "buttonBox" are object names inside Qt's own file dialog. A native
        // system dialog has no such child widgets, so the test relies on Qt's being used.
        auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
        QPushButton* save = buttons ? buttons->button(QDialogButtonBox::Save) : nullptr;
        EXPECT_TRUE(name && save);
        // Without the name box or the button, the dialog is rejected so that the click on
        // B_SalvarPDF returns and the test ends with a failure instead of waiting.
        if (!name || !save) return dialog->reject();
        // In the report's folder, as a person goes there first, the name alone.
        dialog->setDirectory(QFileInfo(file).absolutePath());
        // Selects what the box already holds, so that the typed name replaces any suggestion
        // instead of being added to it.
        name->selectAll();
        QTest::keyClicks(name, QFileInfo(file).fileName());
        QTest::mouseClick(save, Qt::LeftButton);
    });
    form->findChild<QToolButton*>("B_SalvarPDF")->click();
    ASSERT_TRUE(QFile::exists(file));
    // Row 3 is the last one staged, so its text shows that the saved report is complete.
    EXPECT_TRUE(pdftest::pageTexts(file).value(0).contains("Inconsistência 3"));
}

FORMS_TEST_P_BOTH(InconsistenciaTest);

}  // namespace
