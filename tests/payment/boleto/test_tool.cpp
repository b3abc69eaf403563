// ./ibscbs tool boleto as a maintainer runs it: the PDF of the bank's layout,
// the digitable line and bar code on standard output, and one-line errors
// with a non-zero status for bad input.
#include "payment/boleto/titulo.h"

#include "tests/report/pdftools.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Result of one run of the tool. A process that crashed is reported as -1, so a crash cannot be
// taken for exit code 0.
struct Saida {
    int status = -1;
    QStringList linhas;
    QString erro;
};

// Waits up to 120000 ms, that is two minutes. Empty output lines are dropped, so the digitable
// line is at index 0 and the bar code at index 1; standard error is kept whole because a test
// counts its line breaks.
Saida rodar(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(BOLETO_TOOL), args);
    p.waitForFinished(120000);
    Saida s;
    s.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    s.linhas = QString::fromUtf8(p.readAllStandardOutput()).split(QChar('\n'), Qt::SkipEmptyParts);
    s.erro = QString::fromUtf8(p.readAllStandardError());
    return s;
}

// Flags and values alternate, so a test can find a flag and replace the entry after it. --pdf and
// its value must stay last: one case drops the final two entries to leave them out.
QStringList basicos(const QString& pdf) {
    return {"--bank", "341", "--agency", "0057", "--account", "12345-7", "--our-number", "12345678",
            "--due", "17/11/2010", "--amount", "2.952,95", "--payer", "Fulano de Tal",
            "--beneficiary", "Empresa Exemplo Ltda.", "--wallet", "110", "--pdf", pdf};
}

TEST(ToolBoleto, WritesThePdfAndPrintsLineAndCode) {
    const QString pdf = pdftest::tempPath(QStringLiteral("tool.pdf"));
    const Saida s = rodar(basicos(pdf));
    ASSERT_EQ(s.status, 0) << s.erro.toStdString();
    // The bar code reads 341, 9, check digit 2, due factor 4789, amount 0000295295 (2.952,95),
    // then wallet 110, our number 12345678 with digit 8, agency 0057, account 12345 with digit 7,
    // and 000.
    EXPECT_EQ(s.linhas, (QStringList{"34191.10121 34567.880058 71234.570001 2 47890000295295",
                                     "34192478900002952951101234567880057123457000"}));
    EXPECT_EQ(pdftest::pageCount(pdf), 1);
    EXPECT_TRUE(pdftest::pageTexts(pdf).value(0).contains("Fulano de Tal"));
    QFile::remove(pdf);
}

TEST(ToolBoleto, UnregisteredHsbcTakesItsOwnLayout) {
    const QString pdf = pdftest::tempPath(QStringLiteral("tool399.pdf"));
    const Saida s = rodar({"--bank", "399", "--agency", "0001", "--account", "1234567", "--our-number", "42",
                           "--due", "10/03/2026", "--amount", "10", "--payer", "P", "--beneficiary", "B",
                           "--agreement", "7654321", "--unregistered", "--pdf", pdf});
    ASSERT_EQ(s.status, 0) << s.erro.toStdString();
    ASSERT_EQ(s.linhas.size(), 2);
    EXPECT_TRUE(boleto::codigoBarrasValido(s.linhas[1].toStdString()));
    EXPECT_TRUE(pdftest::pageTexts(pdf).value(0).contains(QStringLiteral("Cobrança não registrada")));
    QFile::remove(pdf);
}

TEST(ToolBoleto, BadInputGivesOneLineAndNonZeroStatus) {
    const QString pdf = pdftest::tempPath(QStringLiteral("tool_bad.pdf"));
    // The option must be one that basicos() lists: indexOf gives -1 for an unknown one, and the
    // value would then overwrite entry 0.
    auto com = [&](const QString& opcao, const QString& valor) {
        QStringList a = basicos(pdf);
        a[a.indexOf(opcao) + 1] = valor;
        return a;
    };
    QStringList semPdf = basicos(pdf);
    semPdf.removeLast();
    semPdf.removeLast();
    const std::vector<QStringList> casos = {
        com("--due", "31/02/2026"),          com("--amount", "12,345"),
        com("--bank", "999"),                com("--account", "12345-0"),
        com("--our-number", "1234567890"),   com("--pdf", "/nonexistent/dir/x.pdf"),
        semPdf,                              QStringList{"--bogus"},
        com("--due", "31/12/2050"),          com("--payer", "   "),
        com("--beneficiary", " \t "),
    };
    for (const QStringList& args : casos) {
        const Saida s = rodar(args);
        EXPECT_NE(s.status, 0) << args.join(' ').toStdString();
        EXPECT_TRUE(s.linhas.isEmpty()) << args.join(' ').toStdString();
        // Exactly one line break means one message that ends its line.
        EXPECT_EQ(s.erro.count('\n'), 1) << s.erro.toStdString();
        EXPECT_TRUE(s.erro.startsWith("ibscbs tool boleto: ")) << s.erro.toStdString();
    }
    // Most cases share this path, so a file here would mean that a refused run had still written
    // its PDF.
    EXPECT_FALSE(QFile::exists(pdf));
}

}  // namespace
