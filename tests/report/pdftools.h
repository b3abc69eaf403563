// Reading PDF files back in tests through poppler's command-line tools
// (pdfinfo, pdftotext, pdftoppm). Each call runs one tool and waits for it;
// a tool that fails or is missing gives an empty result.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

namespace pdftest {

int pageCount(const QString& pdfPath);
// The text of every page, laid out as on the page.
QStringList pageTexts(const QString& pdfPath);
// One page (from 1) rendered at the given resolution.
QImage pageImage(const QString& pdfPath, int page, int dpi = 60);
// Share of the pixels of region (image coordinates) that are not near white.
double inkShare(const QImage& image, const QRect& region);
// A temporary file name in the system's temporary folder, unique to this process.
QString tempPath(const QString& name);

}  // namespace pdftest
