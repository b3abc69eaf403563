// The bar-code and image elements: Interleaved 2 of 5 patterns, a bar code
// in a PDF that a real decoder (zbar) reads back at its exact printed width,
// and images placed by their alignment at their own proportions.
#include "tests/report/pdftools.h"

#include "platform/report/report.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Everything zbarimg reads in a PNG, one "SYMBOLOGY:data" line each.
QStringList decode(const QImage& image) {
    const QString png = pdftest::tempPath(QStringLiteral("zbar.png"));
    image.save(png);
    QProcess p;
    p.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("-Sdisable"),
                                        QStringLiteral("-Si25.enable"), png});
    p.waitForFinished(60000);
    QFile::remove(png);
    return QString::fromUtf8(p.readAllStandardOutput()).split(QChar('\n'), Qt::SkipEmptyParts);
}

// Columns [first, last] of the image holding ink within rows [top, bottom].
std::pair<int, int> inkColumns(const QImage& image, int top, int bottom) {
    int first = image.width(), last = -1;
    for (int y = top; y <= bottom; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return {first, last};
}

TEST(BarCodePattern, Interleaved2of5) {
    using report::BarCodeSymbology;
    // "1" gives the bars (wide, narrow, narrow, narrow, wide), "2" the spaces
    // (narrow, wide, narrow, narrow, wide), taking turns; start nnnn, stop wnn.
    EXPECT_EQ(report::barCodePattern(BarCodeSymbology::Interleaved2of5, "12"), "nnnn" "wnnwnnnnww" "wnn");
    EXPECT_EQ(report::barCodePattern(BarCodeSymbology::Interleaved2of5, "90"), "nnnn" "nnwnnwwwnn" "wnn");
    const std::string p44 = report::barCodePattern(BarCodeSymbology::Interleaved2of5, QString(44, QChar('7')));
    EXPECT_EQ(p44.size(), 4u + 22 * 10 + 3);
    // 89 wide and 138 narrow elements: 405 narrow widths, 102.87 mm at 0.254 mm.
    EXPECT_NEAR(report::barCodeWidth(p44, 0.254, 3.0), 102.87, 1e-9);
    for (const char* bad : {"1", "123", "1a", ""})
        EXPECT_THROW(report::barCodePattern(BarCodeSymbology::Interleaved2of5, bad), std::invalid_argument) << bad;
}

class ElementPdf : public ::testing::Test {
protected:
    void TearDown() override { QFile::remove(pdf); }
    QString pdf = pdftest::tempPath(QStringLiteral("elements.pdf"));
    report::Report report;
};

TEST_F(ElementPdf, BarCodeDecodesBackAtItsPrintedWidth) {
    const QString digits = QStringLiteral("34191101213456788005871234570001247890000295295");
    const QString code = digits.left(44);
    report.setMargins(10, 10, 10, 10);
    report::Band& h = report.pageHeader();
    h.setHeight(40);
    report::Element& bars = h.addBarCode("bars", code, QRectF(20, 10, 150, 13));
    h.addLabel("texto", "Código de barras", QRectF(20, 30, 80, 5));
    ASSERT_EQ(report.exportPdf(pdf), 1);

    const int dpi = 400;
    const QImage page = pdftest::pageImage(pdf, 1, dpi);
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(decode(page), QStringList{QStringLiteral("I2/5:") + code});
    // Width and position as asked: 102.87 mm from 30 mm (margin and offset).
    auto px = [dpi](double mm) { return mm * dpi / 25.4; };
    const auto [first, last] = inkColumns(page, int(px(10 + 10 + 2)), int(px(10 + 10 + 11)));
    EXPECT_NEAR(first, px(30), 2);
    EXPECT_NEAR(last + 1 - first, px(102.87), 3);
    EXPECT_EQ(bars.kind, report::ElementKind::BarCode);

    // Centred in a wider rectangle, the code moves but keeps its width.
    bars.alignment = Qt::AlignHCenter | Qt::AlignTop;
    ASSERT_EQ(report.exportPdf(pdf), 1);
    const QImage centred = pdftest::pageImage(pdf, 1, dpi);
    const auto [f2, l2] = inkColumns(centred, int(px(22)), int(px(33)));
    EXPECT_NEAR(f2, px(30 + (150 - 102.87) / 2), 2);
    EXPECT_NEAR(l2 + 1 - f2, px(102.87), 3);
    EXPECT_EQ(decode(centred), QStringList{QStringLiteral("I2/5:") + code});
}

TEST_F(ElementPdf, EmptyBarCodePrintsNothingAndBadDigitsFailThePrint) {
    report.setMargins(10, 10, 10, 10);
    report::Band& h = report.pageHeader();
    h.setHeight(30);
    report::Element& bars = h.addBarCode("bars", QString(), QRectF(0, 0, 150, 13));
    ASSERT_EQ(report.exportPdf(pdf), 1);
    const QImage page = pdftest::pageImage(pdf, 1, 60);
    EXPECT_EQ(pdftest::inkShare(page, page.rect()), 0.0);
    bars.text = QStringLiteral("123");
    EXPECT_THROW(report.exportPdf(pdf), std::invalid_argument);
}

TEST_F(ElementPdf, ImageKeepsItsProportionsAndAlignment) {
    QImage square(40, 20, QImage::Format_RGB32);
    square.fill(Qt::black);
    report.setMargins(10, 10, 10, 10);
    report::Band& h = report.pageHeader();
    h.setHeight(60);
    // A 2:1 image in a 100 x 20 mm box: 40 x 20 mm, right-aligned.
    h.addImage("img", square, QRectF(0, 0, 100, 20), Qt::AlignRight | Qt::AlignTop);
    ASSERT_EQ(report.exportPdf(pdf), 1);
    const int dpi = 100;
    auto px = [dpi](double mm) { return int(mm * dpi / 25.4 + 0.5); };
    const QImage page = pdftest::pageImage(pdf, 1, dpi);
    ASSERT_FALSE(page.isNull());
    const QRect expected(px(10 + 60), px(10), px(40), px(20));
    EXPECT_GT(pdftest::inkShare(page, expected.adjusted(2, 2, -2, -2)), 0.98);
    EXPECT_LT(pdftest::inkShare(page, QRect(px(10), px(10), px(55), px(20))), 0.01);
    EXPECT_LT(pdftest::inkShare(page, QRect(px(10), px(10 + 22), px(100), px(20))), 0.01);
}

}  // namespace
