// The banded report engine over a real SQLite dataset: pagination, stretching
// memos, bands on every page of the PDF, events, and failures.
#include "tests/report/pdftools.h"

#include "platform/report/report.h"

#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/session.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Counts the tests set up in this process, so that each one gets its own database name and PDF
// path.
int serial = 0;

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The database lives in memory only as long as this handle, so every test starts from an
        // empty table.
        handle = db::Session::defaultSession().open("sqlite", {{"DATABASE", ":memory:"}});
        database = std::make_unique<db::Database>("Report_Test_" + std::to_string(++serial));
        database->attach(handle);
        database->execute("create table linha (id integer primary key, nome varchar(60), texto varchar(4000))");
        query.setDatabase(database.get());
        query.setSqlText("select id, nome, texto from linha order by id");
        pdf = pdftest::tempPath(QStringLiteral("report_%1.pdf").arg(serial));
    }
    void TearDown() override {
        // Taken down in the reverse order of the set-up: the query lets go of the database before
        // it is destroyed, and the handle it was attached to is closed last.
        query.close();
        database.reset();
        db::Session::defaultSession().close(handle);
        QFile::remove(pdf);
    }

    // Rows "Linha 0001".. with the text textFor(i) (i from 1).
    void fill(int rows, const std::function<std::string(int)>& textFor) {
        // All the rows go in under one transaction, and the query opens only after the commit. The
        // tests therefore call fill before they paginate or export.
        database->startTransaction();
        for (int i = 1; i <= rows; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "Linha %04d", i);
            database->execute("insert into linha values (:id, :nome, :texto)",
                              {{"id", i}, {"nome", name}, {"texto", textFor(i)}});
        }
        database->commit();
        query.open();
    }

    // Lays out the page the tests measure: a 20 mm header, a 5 mm detail row and an 8 mm footer,
    // with the memo taking the width left over from 48 mm on. The label "empresa" starts empty so
    // that an event can fill it.
    void build() {
        report.setMargins(10, 10, 10, 15);
        report.setDataset(&query);
        const double w = report.printableArea().width();
        report::Band& h = report.pageHeader();
        h.setHeight(20);
        h.addLabel("titulo", "Relatório de Teste", QRectF(0, 0, w, 8), Qt::AlignRight | Qt::AlignVCenter);
        h.addLabel("empresa", QString(), QRectF(0, 9, w, 6));
        h.addLine(17, 0, w);
        report::Band& d = report.detail();
        d.setHeight(5);
        d.addDataText("id", "ID", QRectF(0, 0.5, 12, 4), Qt::AlignRight | Qt::AlignTop);
        d.addDataText("nome", "NOME", QRectF(15, 0.5, 30, 4), Qt::AlignLeft | Qt::AlignTop);
        d.addMemo("texto", "TEXTO", QRectF(48, 0.5, w - 48, 4));
        report::Band& f = report.pageFooter();
        f.setHeight(8);
        f.addLine(1, 0, w);
        f.addLabel("rodape", "Rodapé de teste", QRectF(0, 2, 80, 5));
        f.addPageNumber("Pag.: ", QRectF(w - 30, 2, 30, 5));
    }

    // The detail rows may use only the height between these two, which is the printable area less
    // the header and footer bands.
    double areaTop() { return report.printableArea().top() + report.pageHeader().height(); }
    double areaBottom() { return report.printableArea().bottom() - report.pageFooter().height(); }

    db::Handle* handle = nullptr;
    std::unique_ptr<db::Database> database;
    db::Query query{"Q_Linha"};
    report::Report report;
    QString pdf;
};

// Numbered words, each followed by a space, and then the given ending: words(2, "fim") gives
// "palavra0 palavra1 fim". The numbers and the ending let a test look for the start and the end of
// a long text.
std::string words(int n, const std::string& last) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "palavra" + std::to_string(i) + " ";
    return s + last;
}

TEST_F(ReportTest, ThreeHundredRowsPaginateWithinTheDetailArea) {
    fill(300, [](int) { return std::string("curto"); });
    build();
    const std::vector<report::Page> pages = report.paginate();
    ASSERT_GT(pages.size(), 1u);
    EXPECT_EQ(report.pageCount(), int(pages.size()));
    // Runs on from page to page, so a row that is lost, repeated or out of order fails at the
    // first piece it shifts.
    int expectedRow = 0;
    for (size_t p = 0; p < pages.size(); ++p) {
        double y = areaTop();
        for (const report::DetailPiece& piece : pages[p].pieces) {
            EXPECT_EQ(piece.row, expectedRow++);
            EXPECT_TRUE(piece.first);
            // y is the bottom of the piece before, so pieces may not overlap; the 1e-9 only
            // absorbs rounding.
            EXPECT_GE(piece.top, y - 1e-9);
            EXPECT_LE(piece.top + piece.height, areaBottom() + 1e-9);
            y = piece.top + piece.height;
        }
        // A page is only left when the next row would not fit on it.
        if (p + 1 < pages.size()) {
            // Placing the next page's first piece below the last one here must overflow the detail
            // area, which catches pages that are broken too early.
            EXPECT_GT(y + pages[p + 1].pieces.front().height, areaBottom());
        }
    }
    EXPECT_EQ(expectedRow, 300);
}

TEST_F(ReportTest, PdfCarriesHeaderAndFooterOnEveryPageAndEveryRowOnce) {
    fill(300, [](int i) { return "texto da linha " + std::to_string(i); });
    build();
    const int printed = report.exportPdf(pdf);
    ASSERT_GT(printed, 1);
    EXPECT_EQ(pdftest::pageCount(pdf), printed);
    const QStringList texts = pdftest::pageTexts(pdf);
    ASSERT_EQ(texts.size(), printed);
    QString all;
    for (int i = 0; i < texts.size(); ++i) {
        EXPECT_TRUE(texts[i].contains("Relatório de Teste")) << "page " << i + 1;
        EXPECT_TRUE(texts[i].contains("Rodapé de teste")) << "page " << i + 1;
        // The word boundary keeps page 1 from being satisfied by "Pag.: 10" or "Pag.: 12".
        EXPECT_TRUE(texts[i].contains(QRegularExpression(QStringLiteral("Pag\\.:\\s*%1\\b").arg(i + 1))))
            << "page " << i + 1;
        all += texts[i];
    }
    // Names are padded to four digits, so "Linha 0001" cannot match inside another row's name, and
    // the memo's lower-case "linha" is not counted.
    for (int i : {1, 150, 300}) EXPECT_EQ(all.count(QStringLiteral("Linha %1").arg(i, 4, 10, QChar('0'))), 1);
}

TEST_F(ReportTest, FirstPageRendersInkInEveryBand) {
    // The memos hold from 0 to 6 numbered words, so the rows differ in ink.
    fill(120, [](int i) { return words(i % 7, "fim"); });
    build();
    report.exportPdf(pdf);
    const int dpi = 60;
    const QImage page = pdftest::pageImage(pdf, 1, dpi);
    ASSERT_FALSE(page.isNull());
    // Millimetres to whole pixels: at 60 dpi, 10 mm is 23.6 and becomes 23.
    auto px = [dpi](double mm) { return int(mm * dpi / 25.4); };
    const QRectF area = report.printableArea();
    const QRect header(px(area.left()), px(area.top()), px(area.width()), px(report.pageHeader().height()));
    const QRect detail(px(area.left()), px(areaTop()), px(area.width()), px(areaBottom() - areaTop()));
    const QRect footer(px(area.left()), px(areaBottom()), px(area.width()), px(report.pageFooter().height()));
    EXPECT_GT(pdftest::inkShare(page, header), 0.003);
    EXPECT_GT(pdftest::inkShare(page, detail), 0.01);
    EXPECT_GT(pdftest::inkShare(page, footer), 0.003);
    // The margins stay clean.
    EXPECT_EQ(pdftest::inkShare(page, QRect(0, 0, px(area.left()) - 2, page.height())), 0.0);
}

TEST_F(ReportTest, LongMemoStretchesItsRowOnly) {
    // Only the second row, index 1, is long. The rows around it must keep the band's own height,
    // and the third must start exactly where the stretched one ends.
    fill(3, [](int i) { return i == 2 ? words(120, "fim") : std::string("curto"); });
    build();
    const std::vector<report::Page> pages = report.paginate();
    ASSERT_EQ(pages.size(), 1u);
    const auto& p = pages[0].pieces;
    ASSERT_EQ(p.size(), 3u);
    EXPECT_DOUBLE_EQ(p[0].height, report.detail().height());
    EXPECT_GT(p[1].height, 3 * report.detail().height());
    EXPECT_DOUBLE_EQ(p[2].height, report.detail().height());
    EXPECT_DOUBLE_EQ(p[2].top, p[1].top + p[1].height);
}

TEST_F(ReportTest, MemoTallerThanAPageContinuesOnTheNextPages) {
    // The text is about 46,900 characters long. SQLite does not enforce the column's
    // varchar(4000), so the whole text can be stored and reach the report.
    fill(2, [](int i) { return i == 1 ? words(4000, "FIMDOTEXTO") : std::string("depois"); });
    build();
    const std::vector<report::Page> pages = report.paginate();
    ASSERT_GE(pages.size(), 2u);
    // Collects the pieces of row 0 from all pages in page order, so that neighbours in this list
    // are consecutive parts of the same memo.
    std::vector<report::DetailPiece> first;
    for (const auto& page : pages)
        for (const auto& piece : page.pieces)
            if (piece.row == 0) first.push_back(piece);
    ASSERT_GE(first.size(), 2u);
    EXPECT_TRUE(first[0].first);
    for (size_t i = 1; i < first.size(); ++i) {
        EXPECT_FALSE(first[i].first);
        // Each part resumes at the line number where the one before ended, so no line of the memo
        // is skipped or printed twice.
        EXPECT_EQ(first[i].firstLine, first[i - 1].endLine);
        EXPECT_DOUBLE_EQ(first[i].top, areaTop());
    }
    report.exportPdf(pdf);
    const QStringList texts = pdftest::pageTexts(pdf);
    QString all = texts.join("\n");
    EXPECT_TRUE(all.contains("palavra0 "));
    // The last numbered word and the ending prove that the tail of the memo was printed, and
    // "depois" that the next row still follows it.
    EXPECT_TRUE(all.contains("palavra3999"));
    EXPECT_TRUE(all.contains("FIMDOTEXTO"));
    EXPECT_TRUE(all.contains("depois"));
}

TEST_F(ReportTest, EmptyDatasetPrintsOnePageWithItsBands) {
    // With no rows the text function is never called, but the query is still opened on an empty
    // result.
    fill(0, [](int) { return std::string(); });
    build();
    ASSERT_EQ(report.exportPdf(pdf), 1);
    const QStringList texts = pdftest::pageTexts(pdf);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].contains("Relatório de Teste"));
    EXPECT_TRUE(texts[0].contains(QRegularExpression("Pag\\.:\\s*1")));
}

TEST_F(ReportTest, EventsFillLabelsAndSkipRows) {
    fill(10, [](int) { return std::string("x"); });
    build();
    int reportEvents = 0;
    // Counting the calls shows that the report's event fires once for an export, while the label
    // it sets still reaches the PDF.
    report.beforePrint = [&](report::Report& r) {
        ++reportEvents;
        r.findElement("empresa")->text = "EMPRESA DE TESTE LTDA";
    };
    // row0 counts from 0 while the names count from 1: row 0 prints "Linha 0001", row 1 drops
    // "Linha 0002", row 8 prints "Linha 0009" and row 9 drops "Linha 0010".
    report.detail().beforePrint = [](report::Band&, int row0, bool& print) { print = row0 % 2 == 0; };
    report.exportPdf(pdf);
    EXPECT_EQ(reportEvents, 1);
    const QString text = pdftest::pageTexts(pdf).join("\n");
    EXPECT_TRUE(text.contains("EMPRESA DE TESTE LTDA"));
    EXPECT_TRUE(text.contains("Linha 0001"));
    EXPECT_FALSE(text.contains("Linha 0002"));
    EXPECT_TRUE(text.contains("Linha 0009"));
    EXPECT_FALSE(text.contains("Linha 0010"));
}

TEST_F(ReportTest, FailuresAreReported) {
    fill(1, [](int) { return std::string("x"); });
    build();
    EXPECT_THROW(report.exportPdf("/nonexistent-folder/x.pdf"), std::runtime_error);
    // Added only after the first check, because the element stays on the band and its unknown
    // field makes the export fail by itself.
    report.detail().addDataText("nenhum", "NAO_EXISTE", QRectF(0, 0, 10, 4));
    EXPECT_THROW(report.exportPdf(pdf), std::runtime_error);
}

}  // namespace
