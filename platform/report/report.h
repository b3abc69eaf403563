// A banded report: a page header, a detail band printed once per record of a
// dataset, and a page footer, laid out on pages and painted on a QPrinter (a
// real printer, or a PDF file).
//
// Geometry is in millimetres: page margins from the paper's edges, band
// heights, and element rectangles relative to the band's top-left corner.
// The detail band grows to fit its stretching memos; a record whose memos do
// not fit on one whole page is split between pages at line boundaries, so no
// text is ever clipped away. Header and footer keep their heights and print
// on every page.
//
// Data: the detail band reads the dataset's rows through Dataset::valueAt, in
// row order, without moving its current record (a grid showing the same
// dataset stays where it is). The dataset is not owned and must stay open and
// unchanged while the report prints.
//
// Events: beforePrint runs once per print, before the layout (fill labels
// there); a band's beforePrint runs each time the band is laid out and may
// change its elements or skip the band by clearing the print flag.
//
// Bar codes are drawn as filled rectangles at the exact widths asked for
// (never stretched to their rectangle), so a PDF keeps them sharp at any zoom
// and a printer gets them at its own resolution.
//
// GUI thread only (fonts and painting). A QApplication must exist.
#pragma once

#include "platform/db/dataset.h"

#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPaintDevice;
class QPainter;
class QPrinter;

namespace report {

enum class BandKind { PageHeader, Detail, PageFooter };

enum class ElementKind {
    Label,          // fixed text
    DataText,       // one field of the current record, on one line
    DataMemo,       // one field of the current record, wrapped; stretches the band
    Line,           // a rule along the top edge of rect, lineWidth thick
    Rectangle,      // a frame around rect
    Image,          // image scaled into rect, keeping its proportions, placed by alignment
    PageNumber,     // text followed by the page number
    PrintDateTime,  // text followed by the print time, "dd/mm/yyyy hh:nn:ss"
    BarCode,        // bars of text (or of a field when fieldName is set), rect's height, placed by alignment
};

enum class BarCodeSymbology {
    Interleaved2of5,  // digits in pairs (an even count), start and stop patterns
};

// The bars and spaces of a bar code from its first bar to its last, as 'n'
// (one narrow module) and 'w' (one wide element), bars and spaces taking
// turns and a bar first. Interleaved 2 of 5: start "nnnn", each pair of
// digits five bars (first digit) interleaved with five spaces (second digit),
// stop "wnn". Throws std::invalid_argument for anything but an even number of
// digits.
std::string barCodePattern(BarCodeSymbology symbology, const QString& digits);
// Width of the pattern in millimetres for the given narrow width and ratio.
double barCodeWidth(const std::string& pattern, double narrowBar, double wideRatio);

struct Element {
    ElementKind kind = ElementKind::Label;
    QString name;             // for look-up; may be empty
    QRectF rect;              // millimetres, relative to the band
    QString text;             // Label text; prefix of PageNumber / PrintDateTime
    QString fieldName;        // DataText / DataMemo (matched without case)
    std::string displayFormat;  // "#,0.00", "dd/mm/yyyy"; empty: the field's own
    QFont font;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    double lineWidth = 0.2;   // millimetres (Line, Rectangle)
    QImage image;
    // BarCode: symbology and module widths (millimetres; wide = narrow x ratio).
    BarCodeSymbology symbology = BarCodeSymbology::Interleaved2of5;
    double narrowBar = 0.254;
    double wideRatio = 3.0;
    bool visible = true;
};

class Band {
public:
    Band(BandKind kind, QString name) : kind_(kind), name_(std::move(name)) {}

    BandKind kind() const { return kind_; }
    const QString& name() const { return name_; }
    void setName(const QString& name) { name_ = name; }
    double height() const { return height_; }  // millimetres; the least height of the band
    void setHeight(double mm) { height_ = mm; }

    // Adds an element; the reference stays valid for the band's lifetime.
    Element& add(Element element);
    Element& addLabel(const QString& name, const QString& text, const QRectF& rect,
                      Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
    Element& addDataText(const QString& name, const QString& fieldName, const QRectF& rect,
                         Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
    Element& addMemo(const QString& name, const QString& fieldName, const QRectF& rect);
    Element& addLine(double top, double left, double width);
    Element& addRectangle(const QRectF& rect, double lineWidth = 0.2);
    // An image drawn into rect at its proportions, placed by alignment.
    Element& addImage(const QString& name, const QImage& image, const QRectF& rect,
                      Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop);
    // A bar code of digits (empty: set later, or give the element a fieldName)
    // with rect's height; its width follows from the digits and module widths.
    Element& addBarCode(const QString& name, const QString& digits, const QRectF& rect,
                        BarCodeSymbology symbology = BarCodeSymbology::Interleaved2of5, double narrowBar = 0.254,
                        double wideRatio = 3.0);
    Element& addPageNumber(const QString& prefix, const QRectF& rect,
                           Qt::Alignment alignment = Qt::AlignRight | Qt::AlignVCenter);
    Element& addPrintDateTime(const QString& prefix, const QRectF& rect,
                              Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);

    const std::vector<std::unique_ptr<Element>>& elements() const { return elements_; }
    Element* element(const QString& name) const;

    // Font given to the elements added from now on.
    void setDefaultFont(const QFont& font) { defaultFont_ = font; }
    const QFont& defaultFont() const { return defaultFont_; }

    // Runs before the band is laid out (for the detail band: once per record,
    // with row0 the record's row from 0; -1 for header and footer).
    std::function<void(Band& band, int row0, bool& print)> beforePrint;

private:
    BandKind kind_;
    QString name_;
    double height_ = 10;
    QFont defaultFont_;
    std::vector<std::unique_ptr<Element>> elements_;
};

// Where one piece of the detail band lands on a page.
struct DetailPiece {
    int row = 0;           // dataset row, from 0
    int firstLine = 0;     // memo lines printed in this piece: [firstLine, endLine)
    int endLine = 0;
    bool first = true;     // the piece that carries the record's fixed elements
    double top = 0;        // millimetres from the top of the page
    double height = 0;     // millimetres
};

struct Page {
    std::vector<DetailPiece> pieces;
};

class Report {
public:
    Report();
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // ---- page
    void setPageSize(const QPageSize& size) { pageSize_ = size; }
    const QPageSize& pageSize() const { return pageSize_; }
    void setLandscape(bool landscape) { landscape_ = landscape; }
    bool landscape() const { return landscape_; }
    // Margins from the paper's edges, millimetres.
    void setMargins(double left, double top, double right, double bottom);
    QRectF printableArea() const;  // millimetres, on the paper

    // ---- bands
    Band& pageHeader() { return header_; }
    Band& detail() { return detail_; }
    Band& pageFooter() { return footer_; }
    // Any element of any band by name, or nullptr.
    Element* findElement(const QString& name);

    // ---- data (not owned)
    void setDataset(db::Dataset* dataset) { dataset_ = dataset; }
    db::Dataset* dataset() const { return dataset_; }

    std::function<void(Report&)> beforePrint;

    // ---- output
    // Lays the report out on the printer's paper and paints every page.
    // Returns the number of pages. Throws std::runtime_error when the printer
    // cannot be painted on (an invalid printer, an unwritable file).
    int print(QPrinter& printer);
    // Prints to a PDF file at path (replaced when it exists).
    int exportPdf(const QString& path);

    // Runs beforePrint and lays the pages out for a device of the given
    // resolution (dots per inch), without painting. Fonts are measured at that
    // resolution, so the layout matches what print() gives on such a device.
    std::vector<Page> paginate(int dpi = 1200);

    int pageCount() const { return pageCount_; }
    QDateTime printTime() const { return printTime_; }
    // The text an element shows for a row (-1: no record) on a page (from 1).
    QString elementText(const Element& element, int row0, int page) const;

private:
    struct Measured;
    std::vector<Page> layOut(QPaintDevice& device, double dpi);
    void paintPage(QPainter& painter, QPaintDevice& device, double dpi, const Page& page, int number);
    void paintBand(QPainter& painter, QPaintDevice& device, double dpi, Band& band, double top, int row0,
                   int page, const DetailPiece* piece);

    QPageSize pageSize_{QPageSize::A4};
    bool landscape_ = false;
    double marginLeft_ = 6.35, marginTop_ = 6.35, marginRight_ = 6.35, marginBottom_ = 6.35;
    Band header_{BandKind::PageHeader, QStringLiteral("PageHeader")};
    Band detail_{BandKind::Detail, QStringLiteral("Detail")};
    Band footer_{BandKind::PageFooter, QStringLiteral("PageFooter")};
    db::Dataset* dataset_ = nullptr;
    int pageCount_ = 0;
    QDateTime printTime_;
    std::vector<bool> printDetail_;  // per row, after the band's beforePrint
};

}  // namespace report
