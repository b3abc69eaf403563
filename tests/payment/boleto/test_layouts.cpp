// The four printed boleto layouts as PDF: one A4 page per boleto, the right
// layout for each bank, the digitable line and captions in the text, and the
// bar code on every page decoding (zbar) to that boleto's 44 digits at the
// FEBRABAN width.
#include "payment/boleto/layouts.h"

#include "tests/report/pdftools.h"

#include <QApplication>
#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace boleto;
using namespace std::chrono;

// Draws boletos to PDF or through a printer and checks the result from outside: by the text of the
// pages, by measured pixels, and by reading the bar code back. titulo() makes the records,
// BoletoDataset takes them in, and a layout prints one page for each. decode() saves a page
// picture, runs the zbarimg program with every symbology off except Interleaved 2 of 5, and
// returns one line per symbol found. If that program cannot run the list is empty, so the
// comparisons fail instead of passing unnoticed. Layouts are given the address of a dataset, which
// therefore is declared before them and outlives them.
QStringList decode(const QImage& image) {
    const QString png = pdftest::tempPath(QStringLiteral("boleto_zbar.png"));
    image.save(png);
    QProcess p;
    p.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("-Sdisable"),
                                        QStringLiteral("-Si25.enable"), png});
    p.waitForFinished(60000);
    QFile::remove(png);
    return QString::fromUtf8(p.readAllStandardOutput()).split(QChar('\n'), Qt::SkipEmptyParts);
}

TituloBoleto titulo(const std::string& banco, bool registrado, int64_t centavos, const std::string& nn) {
    TituloBoleto t;
    t.banco = banco;
    t.registrado = registrado;
    t.agencia = "0057";
    // Bank 341 checks the digit after the hyphen, and 7 is the right one for agência 0057. The
    // other banks here get a plain seven-digit account.
    t.conta = banco == "341" ? "12345-7" : "1234567";
    // Bank 104 puts a six-digit convênio in its free field; the seven digits serve the
    // unregistered boletos of bank 399.
    t.convenio = banco == "104" ? "005507" : "7654321";
    t.nossoNumero = nn;
    t.numeroDocumento = "NF 1234/1";
    t.vencimento = Data{year{2026}, month{3}, day{10}};
    t.emissao = Data{year{2026}, month{2}, day{10}};
    t.valorCentavos = centavos;
    t.pagador = "Comércio de Alimentos São João Ltda.";
    t.pagadorDocumento = "12.345.678/0001-95";
    t.pagadorEndereco = "Rua das Acácias, 120 - Centro - Vitória/ES - 29010-120";
    t.beneficiario = "Indústria Exemplo de Máquinas S.A.";
    t.beneficiarioDocumento = "98.765.432/0001-10";
    t.beneficiarioEndereco = "Avenida Brasil, 5000 - Rio de Janeiro/RJ";
    t.instrucoes = "Não receber após 30 dias do vencimento.\nMulta de 2% após o vencimento.";
    return t;
}

// One bank and registration flag, with the layout class name that nome() has to return for them.
struct Caso {
    std::string banco;
    bool registrado;
    const char* layout;
};

class Layouts : public ::testing::TestWithParam<Caso> {
protected:
    // Runs even when an ASSERT leaves the test early, so no PDF stays behind.
    void TearDown() override { QFile::remove(pdf); }
    QString pdf = pdftest::tempPath(QStringLiteral("boleto.pdf"));
};

TEST_P(Layouts, EachBoletoOnItsPageWithItsReadableBarCode) {
    const Caso& c = GetParam();
    BoletoDataset dados;
    std::vector<BoletoCalculado> esperados;
    // Two records with different amounts and numbers, so a page that shows the other record's
    // data, or the first record twice, is noticed.
    for (const auto& [centavos, nn] : std::vector<std::pair<int64_t, std::string>>{{123456, "1"}, {9876500, "2"}}) {
        const TituloBoleto t = titulo(c.banco, c.registrado, centavos, nn);
        dados.adicionar(t);
        esperados.push_back(calcularBoleto(t));
    }
    dados.open();
    std::unique_ptr<TBoletoBase> layout = criarLayoutBoleto(escolherModelo(c.banco, c.registrado));
    EXPECT_EQ(layout->nome(), QString::fromLatin1(c.layout));
    EXPECT_EQ(layout->bandDetalhe().name(), QStringLiteral("bandDetalhe"));
    EXPECT_EQ(layout->imgCodigoBarras3().name, QStringLiteral("imgCodigoBarras3"));
    EXPECT_EQ(layout->imgCodigoBarras3().kind, report::ElementKind::BarCode);
    layout->setDataset(&dados);
    // Asserted because the loop below indexes both pages.
    ASSERT_EQ(layout->exportarPdf(pdf), 2);
    ASSERT_EQ(pdftest::pageCount(pdf), 2);

    const QStringList textos = pdftest::pageTexts(pdf);
    ASSERT_EQ(textos.size(), 2);
    const int dpi = 300;
    for (int p = 0; p < 2; ++p) {
        const BoletoCalculado& e = esperados[size_t(p)];
        const QString texto = textos[p];
        EXPECT_TRUE(texto.contains(QString::fromStdString(e.linhaDigitavel))) << c.banco << " page " << p + 1;
        EXPECT_TRUE(texto.contains(QString::fromStdString(e.bancoComDigito)));
        EXPECT_TRUE(texto.contains(QString::fromStdString(e.nossoNumero)));
        EXPECT_TRUE(texto.contains(QStringLiteral("Recibo do Pagador")));
        EXPECT_TRUE(texto.contains(QStringLiteral("Ficha de Compensação")));
        EXPECT_TRUE(texto.contains(QStringLiteral("Comércio de Alimentos São João Ltda.")));
        EXPECT_TRUE(texto.contains(QStringLiteral("10/03/2026")));
        EXPECT_TRUE(texto.contains(p == 0 ? QStringLiteral("1.234,56") : QStringLiteral("98.765,00")));
        // Compared with a condition instead of plain EXPECT_TRUE: the caption must appear for its
        // own bank and be missing for the others.
        EXPECT_EQ(texto.contains(QStringLiteral("SAC CAIXA")), c.banco == "104");
        EXPECT_EQ(texto.contains(QStringLiteral("Chave ASBACE")), c.banco == "021");
        EXPECT_EQ(texto.contains(QStringLiteral("Cobrança não registrada")), !c.registrado && c.banco == "399");

        const QImage page = pdftest::pageImage(pdf, p + 1, dpi);
        ASSERT_FALSE(page.isNull());
        // A4 portrait.
        EXPECT_NEAR(page.width(), 210 / 25.4 * dpi, 2);
        // 297 mm at 300 dpi is 3,507.9 pixels; the tolerance of 2 covers rounding to whole pixels.
        EXPECT_NEAR(page.height(), 297 / 25.4 * dpi, 2);
        // The whole list is compared, so a second symbol on the page fails as much as a wrong or
        // unreadable one.
        EXPECT_EQ(decode(page), QStringList{QStringLiteral("I2/5:") + QString::fromStdString(e.codigoBarras)})
            << c.banco << " page " << p + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Bancos, Layouts,
                         ::testing::Values(Caso{"341", true, "TBoleto"}, Caso{"399", true, "TBoleto"},
                                           Caso{"399", false, "TBoletoSemRegistro"}, Caso{"104", true, "TBoleto104"},
                                           Caso{"021", true, "TBoleto021"}),
                         [](const auto& info) {
                             // GoogleTest needs a distinct name for each instance, and bank 399
                             // occurs twice: banco399 and banco399semRegistro.
                             return "banco" + info.param.banco + (info.param.registrado ? "" : "semRegistro");
                         });

TEST(LayoutHandler, PutsTheRecordsCodeAndLeavesThePrintFlag) {
    BoletoDataset dados;
    dados.adicionar(titulo("341", true, 100, "1"));
    dados.adicionar(titulo("341", true, 200, "2"));
    dados.open();
    TBoleto layout;
    layout.setDataset(&dados);
    report::Band& band = layout.bandDetalhe();
    for (int row = 0; row < 2; ++row) {
        // Both values are tried because a handler that sets the flag to a constant would still
        // pass with one of them.
        for (bool flag : {true, false}) {
            bool print = flag;
            // Calls the handler directly, as printing would for this row. It should fill the
            // picture's text from that record, so the second row also shows that the text of the
            // first one is replaced.
            band.beforePrint(band, row, print);
            EXPECT_EQ(print, flag);
            EXPECT_EQ(layout.imgCodigoBarras3().text.toStdString(), dados.valueAt(row, dados.fieldIndex("CODIGO_BARRAS")).toString());
        }
    }
    // The unregistered layout has no handler; its picture reads the field.
    TBoletoSemRegistro semRegistro;
    EXPECT_FALSE(semRegistro.bandDetalhe().beforePrint);
    EXPECT_EQ(semRegistro.imgCodigoBarras3().fieldName, QStringLiteral("CODIGO_BARRAS"));
    TBoleto104 caixa;
    TBoleto021 banestes;
    for (TBoletoBase* comHandler : {static_cast<TBoletoBase*>(&layout), static_cast<TBoletoBase*>(&caixa),
                                    static_cast<TBoletoBase*>(&banestes)})
        EXPECT_TRUE(comHandler->bandDetalhe().beforePrint) << comHandler->nome().toStdString();
}

TEST(LayoutHandler, BarCodeKeepsTheFebrabanWidthAndQuietZones) {
    BoletoDataset dados;
    dados.adicionar(titulo("341", true, 100, "1"));
    dados.open();
    TBoleto layout;
    layout.setDataset(&dados);
    const QString pdf = pdftest::tempPath(QStringLiteral("largura.pdf"));
    ASSERT_EQ(layout.exportarPdf(pdf), 1);
    const int dpi = 400;
    const QImage page = pdftest::pageImage(pdf, 1, dpi);
    QFile::remove(pdf);
    ASSERT_FALSE(page.isNull());
    auto px = [dpi](double mm) { return mm * dpi / 25.4; };
    const report::Element& barras = layout.imgCodigoBarras3();
    // The element's position is relative to the printable area, while the pixels are counted from
    // the edge of the page, so the two offsets are added.
    const double top = layout.relatorio().printableArea().top() + barras.rect.top();
    // The starting values are the wrong way round on purpose: if no dark pixel is found, the width
    // comes out negative and the check fails.
    int first = page.width(), last = -1;
    // Looks only at the band from 2 to 11 mm below the top, well inside the 13 mm bars, so the
    // text above and below does not widen the result.
    for (int y = int(px(top + 2)); y < int(px(top + 11)); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 128) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    // With wide bars three times the narrow ones, a digit takes 9 units: 44 x 9 = 396, plus 4 for
    // the start and 5 for the stop, is 405. At 400 dpi a unit is 4 pixels, so the code is 1,620
    // pixels wide.
    EXPECT_NEAR(last + 1 - first, px(102.87), 3);  // 405 narrow widths of 0.254 mm
    EXPECT_GE(first, px(5));                         // quiet zones: at least 5 mm of white on both sides
    EXPECT_LE(last, page.width() - px(5));
    // 13 mm high, with nothing just above or below.
    int rows = 0;
    // Follows one column, a pixel inside the first bar, from 3 mm above the code to 3 mm below it.
    // Ink touching either end would raise the count above the 13 mm.
    for (int y = int(px(top - 3)); y < int(px(top + 16)); ++y)
        if (qGray(page.pixel(first + 1, y)) < 128) ++rows;
    EXPECT_NEAR(rows, px(13), 3);
}

TEST(LayoutPrinter, PrintsThroughAQPrinterAndTheDialogCanBeCancelled) {
    BoletoDataset dados;
    dados.adicionar(titulo("104", true, 100, "1"));
    dados.open();
    TBoleto104 layout;
    layout.setDataset(&dados);
    const QString pdf = pdftest::tempPath(QStringLiteral("impressora.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    EXPECT_EQ(layout.imprimir(printer), 1);
    EXPECT_EQ(decode(pdftest::pageImage(pdf, 1, 300)),
              QStringList{QStringLiteral("I2/5:") + QString::fromStdString(calcularBoleto(titulo("104", true, 100, "1")).codigoBarras)});
    QFile::remove(pdf);

    // The user closes the print dialog without printing.
    bool seen = false;
    // Queued before the call below because that call blocks in the dialog's own event loop, and
    // the timer fires there. Without it the test would wait for a user.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QPrintDialog*>(w)) {
                seen = true;
                d->reject();
            }
    });
    EXPECT_FALSE(layout.imprimirComDialogo());
    // A false result alone could also mean that no dialog ever opened; this shows that one did and
    // was rejected.
    EXPECT_TRUE(seen);
}

TEST(LayoutLogo, ALogoTakesThePlaceOfTheBanksName) {
    BoletoDataset dados;
    dados.adicionar(titulo("341", true, 100, "1"));
    dados.open();
    TBoleto layout;
    layout.setDataset(&dados);
    // 200 x 50 pixels has the same 4:1 shape as the 36 x 9 mm corner, so it fills it without empty
    // strips.
    QImage logo(200, 50, QImage::Format_RGB32);
    logo.fill(Qt::black);
    layout.setLogo(logo);
    const QString pdf = pdftest::tempPath(QStringLiteral("logo.pdf"));
    ASSERT_EQ(layout.exportarPdf(pdf), 1);
    const QStringList textos = pdftest::pageTexts(pdf);
    ASSERT_EQ(textos.size(), 1);
    // The name occurs in none of the texts titulo() supplies, so finding it would mean the layout
    // still prints it.
    EXPECT_FALSE(textos[0].contains(QStringLiteral("Itaú")));
    const QImage page = pdftest::pageImage(pdf, 1, 100);
    QFile::remove(pdf);
    // The logo's 4:1 picture fills the 36 x 9 mm corner of the receipt at the bottom left.
    auto px = [](double mm) { return int(mm * 100 / 25.4); };
    // Measures 35 x 7 mm within the 36 x 9 mm corner, which leaves the edges out, where rounding
    // to pixels mixes in white.
    EXPECT_GT(pdftest::inkShare(page, QRect(px(10.5), px(8 + 1), px(35), px(8 - 1))), 0.9);
    // A null image takes the logo away again, and the same layout must go back to printing the
    // bank's name.
    layout.setLogo(QImage());
    ASSERT_EQ(layout.exportarPdf(pdf), 1);
    EXPECT_TRUE(pdftest::pageTexts(pdf).value(0).contains(QStringLiteral("Itaú")));
    QFile::remove(pdf);
}

TEST(LayoutDados, RecordsItsBankRefusesAreNotAdded) {
    BoletoDataset dados;
    TituloBoleto t = titulo("341", true, 100, "1");
    // The right digit is 7. The record is refused when it is added, before anything is printed,
    // and leaves no partial row.
    t.conta = "12345-0";
    EXPECT_THROW(dados.adicionar(t), std::invalid_argument);
    dados.open();
    EXPECT_EQ(dados.recordCount(), 0);
    dados.adicionar(titulo("341", true, 100, "1"));
    EXPECT_EQ(dados.recordCount(), 1);  // an open dataset shows the new record
}

// A payer or beneficiary of blanks would print a boleto that names no one.
TEST(LayoutDados, PayerAndBeneficiaryOfBlanksAreRefused) {
    BoletoDataset dados;
    dados.open();
    // Pointers to members let one loop blank one field at a time while the rest of the record
    // stays valid. Tabs and line breaks count as blanks too.
    const std::vector<std::pair<std::string TituloBoleto::*, std::string>> casos = {
        {&TituloBoleto::pagador, ""},      {&TituloBoleto::pagador, "   "},      {&TituloBoleto::pagador, "\t \n"},
        {&TituloBoleto::beneficiario, ""}, {&TituloBoleto::beneficiario, "  "}, {&TituloBoleto::beneficiario, "\r\n"},
    };
    for (const auto& [campo, valor] : casos) {
        TituloBoleto t = titulo("341", true, 100, "1");
        t.*campo = valor;
        EXPECT_THROW(dados.adicionar(t), std::invalid_argument) << '"' << valor << '"';
    }
    EXPECT_EQ(dados.recordCount(), 0);
}

}  // namespace
