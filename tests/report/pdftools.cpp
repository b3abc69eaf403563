/*
 * Runs poppler's programs as child processes and turns what they print or write into values a test
 * can compare. The text functions read a program's standard output through one helper, while a
 * page image goes through a PNG in the temporary folder that is loaded and then deleted. The ink
 * measure works on an image already in memory and starts no process.
 */
#include "tests/report/pdftools.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <unistd.h>

namespace pdftest {

namespace {

QByteArray run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    // A program that cannot start, crashes, exits non-zero or takes over 60 seconds gives the same
    // empty array, so callers see 0 pages or no texts.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
    return p.readAllStandardOutput();
}

}  // namespace

int pageCount(const QString& pdfPath) {
    const QString info = QString::fromUtf8(run(QStringLiteral("pdfinfo"), {pdfPath}));
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

QStringList pageTexts(const QString& pdfPath) {
    QString text = QString::fromUtf8(run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdfPath,
                                                                      QStringLiteral("-")}));
    QStringList pages = text.split(QChar('\f'));
    // pdftotext ends each page with a form feed, so the split leaves an empty last entry, dropped
    // here to keep one entry per page.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
    return pages;
}

QImage pageImage(const QString& pdfPath, int page, int dpi) {
    const QString prefix = tempPath(QStringLiteral("page%1").arg(page));
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi),
                                     QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                     QString::number(page), QStringLiteral("-singlefile"), pdfPath, prefix});
    // With -singlefile the output is the prefix plus .png, without a page number. If nothing was
    // written, the image is null.
    QImage image(prefix + QStringLiteral(".png"));
    QFile::remove(prefix + QStringLiteral(".png"));
    return image;
}

double inkShare(const QImage& image, const QRect& region) {
    // Clipping keeps pixel() inside the image; a region wholly outside counts as no ink.
    const QRect r = region.intersected(image.rect());
    if (r.isEmpty()) return 0;
    long ink = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(image.pixel(x, y)) < 200) ++ink;
    return double(ink) / (double(r.width()) * r.height());
}

QString tempPath(const QString& name) {
    return QDir::temp().filePath(QStringLiteral("ibscbs_%1_%2").arg(getpid()).arg(name));
}

}  // namespace pdftest
