/*
 * Judges what a README command did and records a GoogleTest failure for each expectation it
 * misses. checkExample picks one check by the command word, then by the tool word, and otherwise
 * asks just for status 0 and some output. The checks take the options from the parsed command, the
 * exit status and lines from the Ran, and the files left behind from the Sandbox's work and home
 * folders. Amounts and rates are compared as scaled integers, so no floating point enters. An
 * ASSERT ends the check it stands in, while an EXPECT lets it go on and report more.
 */
#include "tests/readme/command_checks.h"

#include "tests/report/pdftools.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace readme {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// A decimal number printed with a point ("1234.56", "0.0400") as an integer
// of that many places.
long long scaled(const QString& text, int places) {
    // Pads the fraction with zeros to the asked places and reads both parts as one integer: "0.04"
    // with 4 places becomes "0" + "0400", so 400, and "10" with 2 places becomes 1000.
    const int point = text.indexOf('.');
    const QString whole = point < 0 ? text : text.left(point);
    QString fraction = point < 0 ? QString() : text.mid(point + 1);
    // A longer fraction is refused, not cut, so an amount printed with too many decimals cannot
    // pass as equal to the expected one.
    if (fraction.size() > places) return -1;
    while (fraction.size() < places) fraction += '0';
    bool ok = false;
    const long long n = (whole + fraction).toLongLong(&ok);
    return ok ? n : -1;
}

// n / d rounded half to even, for n, d > 0.
long long halfEven(long long n, long long d) {
    // The remainder decides: more than half goes up, and an exact half goes to the even neighbour.
    // So 5 / 2 gives 2 (q = 2, r = 1) and 7 / 2 gives 4 (q = 3, r = 1).
    const long long q = n / d, r = n % d;
    if (2 * r > d || (2 * r == d && q % 2 == 1)) return q + 1;
    return q;
}

void checkRun(const Example& e, const Ran& r, const Sandbox& box) {
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const std::string shot = e.has("--screenshot") ? e.valueOf("--screenshot") : "screenshot.png";
    // The name is taken relative to the work folder, where the command ran, not to the test's own
    // current folder.
    const QString path = QFileInfo(box.work() + "/" + q(shot)).absoluteFilePath();
    EXPECT_TRUE((r.out + r.err).contains(q(shot))) << "it does not say where the screenshot is: "
                                                   << (r.out + r.err).toStdString();
    const QImage image(path);
    ASSERT_FALSE(image.isNull()) << "no screenshot in " << path.toStdString();
    QSet<QRgb> colours;  // a painted screen, not an empty window
    // A step of 7 both ways samples about one pixel in 49, so the colours counted are those of the
    // sample.
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 4) << "the screenshot is nearly blank";
    EXPECT_TRUE(QFile::exists(box.home() + "/.local/share/taxparams/korva.sqlite"))
        << "no suite database in the user's data folder";
}

void checkBench(const Example& e, const Ran& r) {
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // Without a third word the filter is ".", which matches every benchmark name. The match is a
    // search, not anchored, so a filter may be just a part of a name.
    const QRegularExpression filter(e.words.size() > 2 ? q(e.words[2]) : QStringLiteral("."));
    const QRegularExpression row(QStringLiteral("^(BM_\\S+)\\s+\\d[\\d.]*\\s+(ns|us|ms|s)\\b"));
    const QRegularExpression goal(QStringLiteral("^goal \\S+: \\d[\\d.]*\\s?\\S* target \\S.*$"));
    int measured = 0;
    bool goalAfterMeasure = false, inMeasuredSection = false;
    for (const QString& line : r.lines()) {
        // A new section clears the flag, so a goal line counts only when a measured row came
        // before it in the same section. A goal printed where the filter left nothing to run does
        // not count.
        if (line.startsWith("== bench_")) inMeasuredSection = false;
        const QRegularExpressionMatch m = row.match(line);
        if (m.hasMatch()) {
            EXPECT_TRUE(filter.match(m.captured(1)).hasMatch()) << "ran a benchmark the filter leaves out: "
                                                                << line.toStdString();
            ++measured;
            inMeasuredSection = true;
        }
        if (inMeasuredSection && goal.match(line).hasMatch()) goalAfterMeasure = true;
    }
    EXPECT_GT(measured, 0) << "no benchmark ran:\n" << r.out.toStdString();
    EXPECT_TRUE(goalAfterMeasure) << "no goal line after the benchmarks that ran:\n" << r.out.toStdString();
}

void checkResolve(const Example& e, const Ran& r) {
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = r.lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0], "tax\tstatus\tlevel\tkey\tscope\tvalidity\tcClassTrib\tCST\trates\tbase");
    int i = 1;
    QSet<QString> applicable;
    // The rules end at the first blank line or at the end of the output. i stays at that place,
    // which tells the code below whether amounts follow.
    for (; i < lines.size() && !lines[i].isEmpty(); ++i) {
        const QStringList f = lines[i].split('\t');
        ASSERT_EQ(f.size(), 10) << lines[i].toStdString();
        EXPECT_TRUE(f[0] == "IBS" || f[0] == "CBS") << lines[i].toStdString();
        EXPECT_TRUE(f[1] == "applicable" || f[1] == "conflict" || f[1] == "other") << lines[i].toStdString();
        if (f[1] == "applicable") applicable.insert(f[0]);
    }
    // The README's examples are chosen to find a rule of each tax.
    EXPECT_EQ(applicable, (QSet<QString>{"IBS", "CBS"})) << r.out.toStdString();
    if (!e.has("--valor")) {
        EXPECT_EQ(i, lines.size()) << "amounts printed without --valor";
        return;
    }
    // lines[i] is the blank separator, so the header of the amounts is at i + 1 and their rows
    // start at i + 2.
    ASSERT_LT(i + 1, lines.size()) << "no amounts:\n" << r.out.toStdString();
    EXPECT_EQ(lines[i + 1], "tax\tpart\tbase\trate\treduction\teffective\tamount\tnote");
    const long long base = cents(e.valueOf("--valor"));
    // The total starts at -1 so that output without a total row fails the last comparison even
    // when no IBS part was printed.
    long long ibsParts = 0, ibsTotal = -1;
    for (int j = i + 2; j < lines.size(); ++j) {
        const QStringList f = lines[j].split('\t');
        ASSERT_EQ(f.size(), 8) << lines[j].toStdString();
        EXPECT_EQ(scaled(f[2], 2), base) << lines[j].toStdString();
        const long long amount = scaled(f[6], 2);
        // The total is kept for the comparison after the loop and is not multiplied out from a
        // rate like the other rows.
        if (f[1] == "total") {
            ibsTotal = amount;
            continue;
        }
        // amount = base × effective rate ÷ 100, rounded half to even at 2 places
        const long long effective = scaled(f[5], 4);
        // scaled gives -1 for a rate it cannot read, and that must not reach the product below.
        ASSERT_GE(effective, 0) << lines[j].toStdString();
        // The divisor is 10000 for the rate's four places times 100 for the percent. A base of
        // 1234.56 at 0.1000 gives 123456 × 1000 = 123456000, which rounds to 123 cents, printed as
        // 1.23.
        EXPECT_EQ(amount, halfEven(base * effective, 1000000)) << lines[j].toStdString();
        if (f[0] == "IBS") ibsParts += amount;
    }
    EXPECT_EQ(ibsTotal, ibsParts) << "IBS total is not IBS UF + IBS Município:\n" << r.out.toStdString();
}

// CRC-16/CCITT-FALSE, the BR Code's field 63.
QString crc16(const QByteArray& data) {
    // Works from the highest bit down with the polynomial 0x1021. The masks keep the value at 16
    // bits, since unsigned is wider and the bits shifted out would otherwise stay in the result.
    // Empty data gives FFFF.
    unsigned crc = 0xFFFF;
    for (unsigned char c : data) {
        crc ^= unsigned(c) << 8;
        for (int k = 0; k < 8; ++k) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    // Leading zeros and upper case are kept because the text is compared with the four characters
    // printed in the payload.
    return QString::asprintf("%04X", crc);
}

void checkBrcode(const Example& e, const Ran& r) {
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    ASSERT_EQ(r.lines().size(), 1) << r.out.toStdString();
    const QString payload = r.lines()[0];
    EXPECT_TRUE(payload.startsWith("000201")) << payload.toStdString();
    ASSERT_TRUE(payload.contains(QRegularExpression("6304[0-9A-F]{4}$"))) << payload.toStdString();
    // The checksum covers everything before its own four digits, the "6304" in front of them
    // included, so only those four are cut off.
    EXPECT_EQ(crc16(payload.left(payload.size() - 4).toUtf8()), payload.right(4)) << payload.toStdString();
    for (const char* option : {"--key", "--location", "--name", "--city", "--txid", "--info"})
        if (e.has(option)) {
            EXPECT_TRUE(payload.contains(q(e.valueOf(option)))) << option << " " << payload.toStdString();
        }
    if (e.has("--amount")) {
        const QString amount = q(e.valueOf("--amount"));
        // A field is its two-digit number, its two-digit length and its value: 10.00 has five
        // characters and must appear as "540510.00".
        EXPECT_TRUE(payload.contains(QString::asprintf("54%02d", int(amount.size())) + amount)) << payload.toStdString();
    }
}

void checkBoleto(const Example& e, const Ran& r, const Sandbox& box) {
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = r.lines();
    ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
    // Groups 3, 6 and 9 are the check digits that close the first three fields. They have no
    // counterpart in the bar code and are left out of the comparisons below.
    const QRegularExpressionMatch line = QRegularExpression(
        "^(\\d{5})\\.(\\d{4})(\\d) (\\d{5})\\.(\\d{5})(\\d) (\\d{5})\\.(\\d{5})(\\d) (\\d) (\\d{14})$").match(lines[0]);
    ASSERT_TRUE(line.hasMatch()) << "digitable line: " << lines[0].toStdString();
    const QString bar = lines[1];
    ASSERT_TRUE(QRegularExpression("^\\d{44}$").match(bar).hasMatch()) << "bar code: " << bar.toStdString();
    EXPECT_EQ(bar.left(3), q(e.valueOf("--bank")));
    EXPECT_EQ(bar[3], QChar('9')) << "currency";
    // Ten digits of cents with leading zeros: 1234.56 stands as "0000123456" and reads as 123456.
    EXPECT_EQ(bar.mid(9, 10).toLongLong(), cents(e.valueOf("--amount")));
    // The digitable line carries the bar code's digits in its own order.
    const QString free = line.captured(1).mid(4) + line.captured(2) + line.captured(4) + line.captured(5) +
                         line.captured(7) + line.captured(8);
    EXPECT_EQ(line.captured(1).left(4), bar.left(4));
    // The pieces are 1 + 4 + 5 + 5 + 5 + 5 = 25 digits, exactly what the 44-digit bar code holds
    // from position 19 on.
    EXPECT_EQ(free, bar.mid(19));
    EXPECT_EQ(line.captured(10), bar.mid(4, 1));
    // Positions 5 to 18: four digits, then the ten of the amount checked above.
    EXPECT_EQ(line.captured(11), bar.mid(5, 14));
    const QString pdf = QFileInfo(box.work() + "/" + q(e.valueOf("--pdf"))).absoluteFilePath();
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "no PDF at " << pdf.toStdString();
    EXPECT_TRUE(file.read(5) == "%PDF-");
    const QString text = pdftest::pageTexts(pdf).join('\n');
    for (const QString& printed : {lines[0], q(e.valueOf("--payer")), q(e.valueOf("--beneficiary"))})
        EXPECT_TRUE(text.contains(printed)) << printed.toStdString() << " is not in the PDF";
}

void checkSoapRegistry(const Example& e, const Ran& r) {
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = r.lines();
    ASSERT_FALSE(lines.isEmpty());
    // With --counts a line has either class, array and enumeration counts or an operation count.
    // Without it two tab-separated fields are the minimum and more may follow.
    const QRegularExpression count(e.has("--counts")
                                       ? "^\\S+\\t(classes \\d+\\tarrays \\d+\\tenumerations \\d+|\\S+\\toperations \\d+)$"
                                       : "^\\S+\\t\\S+(\\t.*)?$");
    for (const QString& l : lines) EXPECT_TRUE(count.match(l).hasMatch()) << l.toStdString();
}

// The succession's lines: refused rules (with --leave-out), the header, one
// line per rule (new key "-" in a dry run) and the summary.
void checkSucceed(const Example& e, const Ran& r) {
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = r.lines();
    int i = 0;
    while (i < lines.size() && lines[i].startsWith("refused\t")) {
        EXPECT_TRUE(QRegularExpression("^refused\\t\\d+\\t\\S.*$").match(lines[i]).hasMatch()) << lines[i].toStdString();
        ++i;
    }
    if (i > 0) {
        EXPECT_TRUE(e.has("--leave-out")) << "rules refused without --leave-out, yet the status is 0";
    }
    ASSERT_LT(i, lines.size()) << r.out.toStdString();
    EXPECT_EQ(lines[i], "old\tnew");
    const QRegularExpression rule(e.has("--dry-run") ? "^\\d+\\t-$" : "^\\d+\\t\\d+$");
    int succeeded = 0;
    // Starts after the header and stops before the last line, which is the summary. With a header,
    // two rules and a summary, i takes 1 and 2 and succeeded ends at 2, the number the summary
    // must state.
    for (++i; i + 1 < lines.size(); ++i, ++succeeded) EXPECT_TRUE(rule.match(lines[i]).hasMatch()) << lines[i].toStdString();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().contains(QString(" %1 regra(s) de ").arg(succeeded))) << lines.last().toStdString();
    // A --where may select no rule, so an empty succession fails only without it.
    if (!e.has("--where")) {
        EXPECT_GT(succeeded, 0) << "the example succeeds no rule";
    }
}

// The difference as tab-separated lines under its header; with --apply the
// conclusion on standard error says it was applied or that nothing changes.
void checkUpdateTables(const Example& e, const Ran& r) {
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = r.lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0], "table\tchange\tcode\tfield\tbefore\tafter");
    // The last three columns may be empty, but their tabs must be there, so each line has six
    // fields.
    const QRegularExpression line("^(cClassTrib|CST|IBS|CBS)\t(added|ended|changed|affected|rule)\t\\d{3,6}\t[^\t]*\t[^\t]*\t[^\t]*$");
    for (int i = 1; i < lines.size(); ++i) EXPECT_TRUE(line.match(lines[i]).hasMatch()) << lines[i].toStdString();
    if (e.has("--apply")) {
        EXPECT_TRUE(r.err.contains(QString::fromUtf8("aplicada")) || r.err.contains(QString::fromUtf8("nada muda")))
            << r.err.toStdString();
    }
}

}  // namespace

long long cents(const std::string& amount) {
    QString a = q(amount);
    // A comma means that points separate thousands: "1.234,56" becomes "1234.56" and then 123456.
    // Without a comma the point is the decimal one, so "1.234" has three decimals and gives -1.
    if (a.contains(',')) a = a.remove('.').replace(',', '.');
    return scaled(a, 2);
}

void checkExample(const Example& e, const Ran& r, const Sandbox& box) {
    const std::string command = e.command(), tool = e.tool();
    if (command == "run") return checkRun(e, r, box);
    if (command == "bench") return checkBench(e, r);
    // tool() is empty unless the command word is "tool", so the comparisons from here on cannot
    // match another command.
    if (tool == "resolve") return checkResolve(e, r);
    if (tool == "brcode") return checkBrcode(e, r);
    if (tool == "boleto") return checkBoleto(e, r, box);
    if (tool == "soap-registry") return checkSoapRegistry(e, r);
    if (tool == "succeed") return checkSucceed(e, r);
    if (tool == "update-tables") return checkUpdateTables(e, r);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_FALSE(r.out.trimmed().isEmpty()) << "it printed nothing";
}

}  // namespace readme
