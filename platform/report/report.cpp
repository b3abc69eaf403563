/*
 * Lays out a banded report in millimetres and paints it on a printer or into a PDF. Callers fill
 * the header, detail and footer bands with elements; print, or paginate when only the page split
 * is wanted, stamps the time, runs beforePrint and calls layOut, which turns records into pieces
 * with a position and a range of memo lines. print then paints those pieces page by page. Layout
 * and painting each wrap the memos and run the detail handler for themselves, so both must meet
 * the same device, resolution, texts and fonts, or the painted lines no longer match the pieces.
 */
#include "platform/report/report.h"

#include "platform/app/formatting.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace report {

namespace {

constexpr double kMmPerInch = 25.4;

// The size is in points, a physical unit, so the pixels a text takes depend on the resolution of
// the device it is measured or painted on.
QFont defaultReportFont() {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(8);
    return f;
}

double toPx(double mm, double dpi) { return mm * dpi / kMmPerInch; }

// top is the band's offset on the page in millimetres and moves the rectangle only vertically; the
// left margin comes from the painter's translation in paintBand.
QRectF toPx(const QRectF& mm, double dpi, double top) {
    return QRectF(toPx(mm.left(), dpi), toPx(mm.top() + top, dpi), toPx(mm.width(), dpi), toPx(mm.height(), dpi));
}

// The lines of a memo's text wrapped to the memo's width on a device.
struct MemoLines {
    // Lines fetched with lineAt refer to this layout, so it has to stay alive while they are
    // drawn.
    std::unique_ptr<QTextLayout> layout;
    int count = 0;
    double lineHeight = 0;  // millimetres
};

MemoLines wrap(const QString& text, const Element& e, QPaintDevice& device, double dpi) {
    MemoLines m;
    QString t = text;
    // QTextLayout lays out a single paragraph and breaks at U+2028, not at '\n'. "\r\n" is reduced
    // first so that no '\r' is left in the text.
    t.replace(QLatin1String("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\n'), QChar::LineSeparator);
    m.layout = std::make_unique<QTextLayout>(t, e.font, &device);
    // Only the horizontal alignment is used; paintBand decides the vertical place of the lines.
    QTextOption option(e.alignment & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m.layout->setTextOption(option);
    const double width = toPx(e.rect.width(), dpi);
    m.layout->beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = m.layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // Each line keeps its offset from the top of the whole text. paintBand relies on it when
        // it starts in the middle of a memo.
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++m.count;
    }
    m.layout->endLayout();
    // The first line's height stands for all lines in layOut's arithmetic. A layout without lines
    // falls back to the font's height, so lineHeight is set in either case.
    const double px = m.count > 0 ? m.layout->lineAt(0).height() : QFontMetricsF(e.font, &device).height();
    m.lineHeight = px * kMmPerInch / dpi;
    return m;
}

// Where a box of size lands in r by the horizontal and vertical parts of alignment.
QPointF placed(const QRectF& r, const QSizeF& size, Qt::Alignment alignment) {
    // Left and top apply when no other flag is set. A box 60 wide centred in a rectangle 100 wide
    // starts 20 to the right of its left edge.
    double x = r.left(), y = r.top();
    if (alignment & Qt::AlignRight) x = r.right() - size.width();
    else if (alignment & Qt::AlignHCenter) x = r.left() + (r.width() - size.width()) / 2;
    if (alignment & Qt::AlignBottom) y = r.bottom() - size.height();
    else if (alignment & Qt::AlignVCenter) y = r.top() + (r.height() - size.height()) / 2;
    return {x, y};
}

// Interleaved 2 of 5: the widths of one digit's five elements (1 = wide).
constexpr const char* kI25[10] = {"nnwwn", "wnnnw", "nwnnw", "wwnnn", "nnwnw",
                                  "wnwnn", "nwwnn", "nnnww", "wnnwn", "nwnwn"};

}  // namespace

// ------------------------------------------------------------------ bar codes

std::string barCodePattern(BarCodeSymbology symbology, const QString& digits) {
    switch (symbology) {
        case BarCodeSymbology::Interleaved2of5: {
            if (digits.isEmpty() || digits.size() % 2 != 0)
                throw std::invalid_argument("Interleaved 2 of 5 needs an even number of digits");
            // The four narrow elements of the start pattern. Elements alternate bar and space from
            // here on, beginning with a bar, which is how paintBand reads the string.
            std::string p = "nnnn";
            // Five elements for each digit, plus four for the start and three for the stop.
            p.reserve(size_t(digits.size()) * 5 + 7);
            for (qsizetype i = 0; i < digits.size(); i += 2) {
                const QChar a = digits[i], b = digits[i + 1];
                // isDigit also accepts digits of other scripts; the comparison with '9' leaves
                // only '0' to '9', which keeps the index into kI25 within 0..9.
                if (!a.isDigit() || !b.isDigit() || a.unicode() > '9' || b.unicode() > '9')
                    throw std::invalid_argument("Interleaved 2 of 5 encodes digits only");
                const char* bars = kI25[a.unicode() - '0'];
                const char* spaces = kI25[b.unicode() - '0'];
                // The first digit of the pair sets the bars and the second the spaces between
                // them. For "12", wnnnw and nwnnw interleave to "wnnwnnnnww".
                for (int k = 0; k < 5; ++k) {
                    p.push_back(bars[k]);
                    p.push_back(spaces[k]);
                }
            }
            // The stop pattern of wide bar, narrow space and narrow bar makes the number of
            // elements odd, so the code ends with a bar.
            p += "wnn";
            return p;
        }
    }
    throw std::invalid_argument("Unknown bar-code symbology");
}

// The result is in the unit of narrowBar, which paintBand takes as millimetres. The pattern for
// "12" has 12 narrow and 5 wide elements: with a narrow bar of 0.3 and a ratio of 3 that is 3.6 +
// 4.5 = 8.1.
double barCodeWidth(const std::string& pattern, double narrowBar, double wideRatio) {
    double w = 0;
    for (char c : pattern) w += c == 'w' ? narrowBar * wideRatio : narrowBar;
    return w;
}

// ------------------------------------------------------------------ Band

Element& Band::add(Element element) {
    // Each element is allocated by itself, so the reference returned stays valid while further
    // elements are added. The order of adding is the order of painting, later elements lying on
    // top.
    elements_.push_back(std::make_unique<Element>(std::move(element)));
    return *elements_.back();
}

// The font is the band's default at the time of the call; the caller can adjust the element
// through the returned reference.
Element& Band::addLabel(const QString& name, const QString& text, const QRectF& rect, Qt::Alignment alignment) {
    Element e;
    e.kind = ElementKind::Label;
    e.name = name;
    e.text = text;
    e.rect = rect;
    e.alignment = alignment;
    e.font = defaultFont_;
    return add(std::move(e));
}

Element& Band::addDataText(const QString& name, const QString& fieldName, const QRectF& rect,
                           Qt::Alignment alignment) {
    Element e;
    e.kind = ElementKind::DataText;
    e.name = name;
    e.fieldName = fieldName;
    e.rect = rect;
    e.alignment = alignment;
    e.font = defaultFont_;
    return add(std::move(e));
}

// The rectangle gives the memo's position and wrapping width, but its height does not limit the
// text: layOut makes the detail band grow when the lines need more.
Element& Band::addMemo(const QString& name, const QString& fieldName, const QRectF& rect) {
    Element e;
    e.kind = ElementKind::DataMemo;
    e.name = name;
    e.fieldName = fieldName;
    e.rect = rect;
    e.alignment = Qt::AlignLeft | Qt::AlignTop;
    e.font = defaultFont_;
    return add(std::move(e));
}

// The arguments come as top, left, width, while the rectangle takes left first. Its height is zero
// because paintBand draws along the top edge only.
Element& Band::addLine(double top, double left, double width) {
    Element e;
    e.kind = ElementKind::Line;
    e.rect = QRectF(left, top, width, 0);
    return add(std::move(e));
}

Element& Band::addRectangle(const QRectF& rect, double lineWidth) {
    Element e;
    e.kind = ElementKind::Rectangle;
    e.rect = rect;
    e.lineWidth = lineWidth;
    return add(std::move(e));
}

Element& Band::addImage(const QString& name, const QImage& image, const QRectF& rect, Qt::Alignment alignment) {
    Element e;
    e.kind = ElementKind::Image;
    e.name = name;
    e.image = image;
    e.rect = rect;
    e.alignment = alignment;
    return add(std::move(e));
}

// The digits are not checked here: barCodePattern throws for an odd count or a non-digit when the
// band is painted. If the caller then sets fieldName on the returned element, elementText reads
// the dataset instead of this text.
Element& Band::addBarCode(const QString& name, const QString& digits, const QRectF& rect,
                          BarCodeSymbology symbology, double narrowBar, double wideRatio) {
    Element e;
    e.kind = ElementKind::BarCode;
    e.name = name;
    e.text = digits;
    e.rect = rect;
    e.alignment = Qt::AlignLeft | Qt::AlignTop;
    e.symbology = symbology;
    e.narrowBar = narrowBar;
    e.wideRatio = wideRatio;
    return add(std::move(e));
}

Element& Band::addPageNumber(const QString& prefix, const QRectF& rect, Qt::Alignment alignment) {
    Element e;
    e.kind = ElementKind::PageNumber;
    e.text = prefix;
    e.rect = rect;
    e.alignment = alignment;
    e.font = defaultFont_;
    return add(std::move(e));
}

Element& Band::addPrintDateTime(const QString& prefix, const QRectF& rect, Qt::Alignment alignment) {
    Element e;
    e.kind = ElementKind::PrintDateTime;
    e.text = prefix;
    e.rect = rect;
    e.alignment = alignment;
    e.font = defaultFont_;
    return add(std::move(e));
}

// Returns the first element of that name, or null. The band keeps ownership.
Element* Band::element(const QString& name) const {
    for (const auto& e : elements_)
        if (e->name == name) return e.get();
    return nullptr;
}

// ------------------------------------------------------------------ Report

Report::Report() {
    // The bands need their font before elements are added, because the add functions copy it into
    // each element.
    const QFont f = defaultReportFont();
    header_.setDefaultFont(f);
    detail_.setDefaultFont(f);
    footer_.setDefaultFont(f);
}

Report::~Report() = default;

void Report::setMargins(double left, double top, double right, double bottom) {
    marginLeft_ = left;
    marginTop_ = top;
    marginRight_ = right;
    marginBottom_ = bottom;
}

// In millimetres from the corner of the paper. Portrait A4 (210 x 297) with margins of 10 gives a
// rectangle at (10, 10) of 190 x 277.
QRectF Report::printableArea() const {
    QSizeF paper = pageSize_.size(QPageSize::Millimeter);
    if (landscape_) paper.transpose();
    return QRectF(marginLeft_, marginTop_, paper.width() - marginLeft_ - marginRight_,
                  paper.height() - marginTop_ - marginBottom_);
}

Element* Report::findElement(const QString& name) {
    // Names may repeat across bands; the header wins over the detail, and the detail over the
    // footer.
    for (Band* b : {&header_, &detail_, &footer_})
        if (Element* e = b->element(name)) return e;
    return nullptr;
}

QString Report::elementText(const Element& e, int row0, int page) const {
    switch (e.kind) {
        case ElementKind::Label: return e.text;
        case ElementKind::PageNumber: return e.text + QString::number(page);
        case ElementKind::PrintDateTime:
            return e.text + printTime_.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        case ElementKind::BarCode:
            // A bar code without a field carries fixed digits; with one it is read from the
            // dataset like a data text.
            if (e.fieldName.isEmpty()) return e.text;
            [[fallthrough]];
        case ElementKind::DataText:
        case ElementKind::DataMemo: {
            // Header and footer are painted with row -1, so a data element placed there gives an
            // empty text. The same holds without a dataset, and the field name is not looked up in
            // these cases.
            if (!dataset_ || row0 < 0 || row0 >= dataset_->recordCount()) return {};
            const int col = dataset_->fieldIndex(e.fieldName.toStdString());
            if (col < 0) throw std::runtime_error("Report field '" + e.fieldName.toStdString() + "' not found");
            // A format set on the element takes precedence over that of the dataset's field.
            const std::string& format =
                e.displayFormat.empty() ? dataset_->field(col).displayFormat : e.displayFormat;
            return QString::fromStdString(app::formatValue(dataset_->valueAt(row0, col), format));
        }
        default: return {};
    }
}

std::vector<Page> Report::paginate(int dpi) {
    // A tiny image with the wanted resolution measures fonts as a printer of
    // that resolution does.
    QImage probe(1, 1, QImage::Format_RGB32);
    // Qt stores an image's resolution in dots per metre: 300 dpi becomes 300 / 0.0254, rounded to
    // 11811.
    const int dotsPerMeter = int(std::lround(dpi / 0.0254));
    probe.setDotsPerMeterX(dotsPerMeter);
    probe.setDotsPerMeterY(dotsPerMeter);
    printTime_ = QDateTime::currentDateTime();
    // The handler may change bands, margins or data, so it has to run before anything is measured.
    if (beforePrint) beforePrint(*this);
    std::vector<Page> pages = layOut(probe, dpi);
    pageCount_ = int(pages.size());
    return pages;
}

std::vector<Page> Report::layOut(QPaintDevice& device, double dpi) {
    const QRectF area = printableArea();
    // The detail area lies between header and footer. For A4 with margins of 10, a header of 20
    // and a footer of 10, it runs from 30 to 277, leaving a room of 247.
    const double top = area.top() + header_.height();
    const double bottom = area.bottom() - footer_.height();
    const double room = bottom - top;
    if (room <= 0) throw std::runtime_error("Report bands do not fit on the page");

    // Starting with one page means that a report without records still prints its header and
    // footer.
    std::vector<Page> pages(1);
    double y = top;
    const int rows = dataset_ && dataset_->active() ? dataset_->recordCount() : 0;
    printDetail_.assign(size_t(rows), true);
    for (int row = 0; row < rows; ++row) {
        bool print = true;
        // The handler runs here so that memos are measured with the texts and visibility it sets
        // for this record. paintPage runs it again, so it must give the same result each time and
        // not accumulate state.
        if (detail_.beforePrint) detail_.beforePrint(detail_, row, print);
        printDetail_[size_t(row)] = print;
        if (!print) continue;

        // Memo lines of this record; the band grows by what they need beyond their rectangles.
        struct Memo {
            const Element* e;
            int lines;
            double lineHeight;
        };
        std::vector<Memo> memos;
        for (const auto& e : detail_.elements())
            if (e->kind == ElementKind::DataMemo && e->visible) {
                // Page 0 is passed because the text of a memo does not depend on the page number.
                MemoLines m = wrap(elementText(*e, row, 0), *e, device, dpi);
                memos.push_back({e.get(), m.count, m.lineHeight});
            }
        int maxLines = 0;
        for (const Memo& m : memos) maxLines = std::max(maxLines, m.lines);
        // Height of the piece holding lines [a, b) of every memo.
        auto pieceHeight = [&](int a, int b, bool first) {
            double h = first ? detail_.height() : 0;
            for (const Memo& m : memos) {
                const int shown = std::max(0, std::min(b, m.lines) - a);
                const double below = detail_.height() - m.e->rect.bottom();
                const double need = (first ? m.e->rect.top() : 0) + shown * m.lineHeight + (b >= m.lines ? below : 0);
                h = std::max(h, need);
            }
            return h;
        };

        int from = 0;
        bool first = true;
        // The body runs at least once, so a record without memos still gets its piece.
        do {
            double available = bottom - y;
            int to = maxLines;
            // The whole rest fits here; else try a fresh page; else split.
            if (pieceHeight(from, to, first) > available && y > top) {
                pages.emplace_back();
                y = top;
                available = room;
            }
            if (pieceHeight(from, to, first) > available) {
                // Takes as many further lines as fit in the space left on this page.
                to = from;
                while (to < maxLines && pieceHeight(from, to + 1, first) <= available) ++to;
                if (to == from) to = from + 1;  // a line taller than the page: print it anyway
            }
            DetailPiece piece;
            piece.row = row;
            // The lines form a half-open range that counts for all memos of the band, so endLine
            // can exceed the number of lines of a shorter memo.
            piece.firstLine = from;
            piece.endLine = to;
            piece.first = first;
            piece.top = y;
            piece.height = pieceHeight(from, to, first);
            pages.back().pieces.push_back(piece);
            y += piece.height;
            from = to;
            first = false;
            // Lines are left only after a split, and the rest goes to the top of a new page.
            // Otherwise y stays below this piece and the next record follows it.
            if (from < maxLines) {
                pages.emplace_back();
                y = top;
            }
        } while (from < maxLines);
    }
    return pages;
}

int Report::exportPdf(const QString& path) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    return print(printer);
}

int Report::print(QPrinter& printer) {
    // Full page and zero margins put the painter's origin at the corner of the paper.
    // printableArea already adds the report's margins, so margins of the printer would count
    // twice.
    printer.setFullPage(true);
    printer.setPageLayout(QPageLayout(pageSize_, landscape_ ? QPageLayout::Landscape : QPageLayout::Portrait,
                                      QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    printTime_ = QDateTime::currentDateTime();
    if (beforePrint) beforePrint(*this);
    QPainter painter;
    if (!painter.begin(&printer))
        throw std::runtime_error("Não foi possível iniciar a impressão do relatório.");
    const double dpi = printer.logicalDpiY();
    std::vector<Page> pages;
    try {
        // Measured on the printer itself with the dpi used for painting, so that memos wrap here
        // as they do in paintBand.
        pages = layOut(printer, dpi);
        for (size_t i = 0; i < pages.size(); ++i) {
            // Beginning the painter has already opened the first page.
            if (i > 0 && !printer.newPage()) throw std::runtime_error("Não foi possível iniciar uma nova página.");
            paintPage(painter, printer, dpi, pages[i], int(i) + 1);
        }
    } catch (...) {
        // Ends the print job before the exception reaches the caller, who owns the printer.
        // pageCount_ keeps its former value in that case.
        painter.end();
        throw;
    }
    painter.end();
    pageCount_ = int(pages.size());
    return pageCount_;
}

void Report::paintPage(QPainter& painter, QPaintDevice& device, double dpi, const Page& page, int number) {
    const QRectF area = printableArea();
    paintBand(painter, device, dpi, header_, area.top(), -1, number, nullptr);
    for (const DetailPiece& piece : page.pieces) {
        if (!printDetail_[size_t(piece.row)]) continue;
        bool print = true;
        // Brings the elements back to the state the handler gives them for this record, since
        // layOut left them as the last record did. It runs for each piece of a split record. Its
        // print result is not used, as the place on the page is already assigned.
        if (detail_.beforePrint) detail_.beforePrint(detail_, piece.row, print);
        paintBand(painter, device, dpi, detail_, piece.top, piece.row, number, &piece);
    }
    paintBand(painter, device, dpi, footer_, area.bottom() - footer_.height(), -1, number, nullptr);
}

void Report::paintBand(QPainter& painter, QPaintDevice& device, double dpi, Band& band, double top, int row0,
                       int page, const DetailPiece* piece) {
    // The detail handler has already run in paintPage with the real row. Header and footer
    // handlers run here, once per page, after the layout is complete, so a height changed in them
    // does not move the records of this run.
    if (band.kind() != BandKind::Detail && band.beforePrint) {
        bool print = true;
        band.beforePrint(band, -1, print);
        if (!print) return;
    }
    const double left = printableArea().left();
    // Restores the painter's translation, pen, font and clipping on every way out, including an
    // exception from elementText or barCodePattern.
    struct SavedState {
        QPainter& p;
        explicit SavedState(QPainter& painter) : p(painter) { p.save(); }
        ~SavedState() { p.restore(); }
    } saved(painter);
    // Only the left margin is translated; top already counts from the edge of the paper.
    painter.translate(toPx(left, dpi), 0);
    for (const auto& ptr : band.elements()) {
        const Element& e = *ptr;
        if (!e.visible) continue;
        // Everything except memos belongs to the first piece of a record; continuations carry only
        // the remaining memo lines.
        const bool fixedPart = !piece || piece->first;
        if (e.kind != ElementKind::DataMemo && !fixedPart) continue;
        const QRectF r = toPx(e.rect, dpi, top);
        switch (e.kind) {
            case ElementKind::Line: {
                // At least one device pixel wide: 0.1 mm at 96 dpi would be only about 0.38
                // pixels.
                QPen pen(Qt::black, std::max(1.0, toPx(e.lineWidth, dpi)));
                painter.setPen(pen);
                painter.drawLine(QPointF(r.left(), r.top()), QPointF(r.right(), r.top()));
                break;
            }
            case ElementKind::Rectangle: {
                QPen pen(Qt::black, std::max(1.0, toPx(e.lineWidth, dpi)));
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(r);
                break;
            }
            case ElementKind::Image:
                if (!e.image.isNull()) {
                    // The largest size that fits without distortion: an image of 200 x 100 in a
                    // square of 50 becomes 50 x 25, and placed then positions it by the alignment.
                    const QSizeF s = QSizeF(e.image.size()).scaled(r.size(), Qt::KeepAspectRatio);
                    painter.drawImage(QRectF(placed(r, s, e.alignment), s), e.image);
                }
                break;
            case ElementKind::BarCode: {
                const QString digits = elementText(e, row0, page);
                // barCodePattern throws on an empty text, so a bar code without data is left out
                // instead of stopping the print.
                if (digits.isEmpty()) break;
                const std::string pattern = barCodePattern(e.symbology, digits);
                const double width = toPx(barCodeWidth(pattern, e.narrowBar, e.wideRatio), dpi);
                const QPointF origin = placed(r, QSizeF(width, r.height()), e.alignment);
                // Each edge lands on a whole device pixel of its exact position, so
                // rounding never adds up along the code.
                const double narrow = toPx(e.narrowBar, dpi), wide = toPx(e.narrowBar * e.wideRatio, dpi);
                // In device pixels from here on; this top hides the parameter of the same name,
                // which is in millimetres.
                const double top = std::round(origin.y()), bottom = std::round(origin.y() + r.height());
                double x = origin.x();
                bool bar = true;
                for (char c : pattern) {
                    const double next = x + (c == 'w' ? wide : narrow);
                    if (bar) {
                        // Only the painted edges are rounded while x stays exact. With a narrow
                        // bar of 2.95 pixels starting at 0, the edges 2.95, 5.9 and 8.85 land on
                        // 3, 6 and 9.
                        const double l = std::round(x), rr = std::round(next);
                        painter.fillRect(QRectF(l, top, rr - l, bottom - top), Qt::black);
                    }
                    x = next;
                    bar = !bar;
                }
                break;
            }
            case ElementKind::DataMemo: {
                MemoLines m = wrap(elementText(e, row0, page), e, device, dpi);
                const int from = piece ? piece->firstLine : 0;
                // endLine follows the longest memo of the band, so it is cut to the lines this one
                // has. A memo that ended in an earlier piece has from >= to and is skipped.
                const int to = piece ? std::min(piece->endLine, m.count) : m.count;
                if (from >= to) break;
                // The first line of this piece goes where the memo starts (first
                // piece) or at the top of the band (continuations).
                const double origin = toPx(top + (piece && !piece->first ? 0 : e.rect.top()), dpi);
                const double shift = m.layout->lineAt(from).y();
                painter.setPen(Qt::black);
                painter.setFont(e.font);
                for (int i = from; i < to; ++i) {
                    QTextLine line = m.layout->lineAt(i);
                    line.draw(&painter, QPointF(r.left(), origin - shift));
                }
                break;
            }
            default: {
                painter.setPen(Qt::black);
                painter.setFont(e.font);
                const QString text = elementText(e, row0, page);
                // Clipping keeps a long text from running over its neighbours, with one pixel of
                // tolerance at the right and bottom. It is switched off again below, or the next
                // elements would be cut to this rectangle.
                painter.setClipRect(r.adjusted(0, 0, 1, 1));
                painter.drawText(r, int(e.alignment) | Qt::TextSingleLine, text);
                painter.setClipping(false);
            }
        }
    }
}

}  // namespace report
