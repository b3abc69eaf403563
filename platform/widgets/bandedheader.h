// BandedHeader: the grid's horizontal header, two rows high when the grid
// has band captions: band captions above the captions of their columns,
// all centred (a band caption over the part of its band in view), in the
// band's header colour and font. Clicking a column
// caption emits sectionClicked; the band row takes no clicks.
#pragma once

#include <QHeaderView>

namespace widgets {

class DataGrid;

class BandedHeader : public QHeaderView {
    Q_OBJECT
public:
    BandedHeader(DataGrid* grid, QWidget* parent);

    QSize sizeHint() const override;
    // Height of the band row (0 when no band has a caption).
    int bandRowHeight() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // The text is centred in textArea when given (the part of a band that shows), else in rect.
    void paintCell(QPainter* painter, const QRect& rect, const QString& text, const QColor& color,
                   const QFont& font, const QRect& textArea = QRect()) const;
    int rowHeight() const;

    DataGrid* grid_;
};

}  // namespace widgets
