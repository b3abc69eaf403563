// Bands and columns of the data grid (datagrid.h).
//
// A column is bound to a dataset field by name (matched without case) and
// has an editor kind, a run-time editable flag, a width and optional hooks.
// Columns and bands belong to their grid; the grid creates them.
//
// Hooks run inside the grid's guard (app/guard.h): an exception they throw
// is reported through the application's exception event, app::Abort is
// silent. A throwing onValidate refuses the value (it never reaches the row).
#pragma once

#include "platform/db/dataset.h"
#include "platform/db/variant.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace widgets {

class DataGrid;
class GridColumn;

enum class EditorKind {
    Text,                // line edit
    CheckBox,            // a tick; stores checkedValue / uncheckedValue
    Lookup,              // drop-down list over a dataset; stores the key, shows a list text
    ButtonText,          // line edit with a search button
    ReadOnlyButtonText,  // search button only; the text cannot be typed
    Date,                // date without time
    DateTime,            // date and time
};

// One column of a drop-down list.
struct LookupListColumn {
    QString fieldName;
    QString caption;
    int width = 0;  // 0: a default width
};

// Where a drop-down takes its rows from. The list dataset is not owned; one
// destroyed first leaves the column without a list.
struct LookupSettings {
    db::Dataset* list = nullptr;
    QString keyField;                         // its value is what the cell stores
    std::vector<LookupListColumn> columns;    // shown in the drop-down
    int displayColumn = 0;                    // which of them the cell shows
    int sortColumn = -1;                      // the list is ordered by this one (-1: dataset order)
};

// What a cell is painted with; the custom-draw hook may change any of it.
struct CellStyle {
    QColor text;
    QColor background;
    QFont font;
};

struct CellInfo {
    int row = 0;                 // from 0, as in Dataset::valueAt
    GridColumn* column = nullptr;
    bool selected = false;       // the cell's row is the grid's current row
    bool focused = false;        // the cell is the current cell
};

class GridBand {
public:
    const QString& caption() const { return caption_; }
    int width() const { return width_; }
    bool fixedLeft() const { return fixedLeft_; }
    const std::vector<GridColumn*>& columns() const { return columns_; }

    // Header look of the band and of its columns' headers; invalid colour and
    // no font mean the grid's default look.
    void setHeaderColor(const QColor& c);
    QColor headerColor() const { return headerColor_; }
    void setHeaderFont(const QFont& f);
    const std::optional<QFont>& headerFont() const { return headerFont_; }

private:
    friend class DataGrid;
    DataGrid* grid_ = nullptr;
    QString caption_;
    int width_ = 0;
    bool fixedLeft_ = false;
    QColor headerColor_;
    std::optional<QFont> headerFont_;
    std::vector<GridColumn*> columns_;
};

class GridColumn : public QObject, private db::DatasetListener {
    Q_OBJECT
public:
    ~GridColumn() override;

    const QString& caption() const { return caption_; }
    void setCaption(const QString& caption);
    const QString& fieldName() const { return fieldName_; }
    EditorKind editorKind() const { return kind_; }
    GridBand* band() const { return band_; }
    DataGrid* grid() const { return grid_; }

    // Width in pixels as set; a band with a width spreads it over its columns
    // (datagrid.h), so the width shown may differ.
    int width() const { return width_; }
    void setWidth(int w);
    bool isVisible() const { return visible_; }
    void setVisible(bool visible);
    // Run-time editable flag. A cell is editable when its column is, the
    // dataset is open and the field is not read-only.
    bool isEditable() const { return editable_; }
    void setEditable(bool editable);

    // Display format for numbers and dates; empty: the field's displayFormat.
    void setDisplayFormat(const std::string& format);
    const std::string& displayFormat() const { return displayFormat_; }

    // Upper-case text editor (typed letters become capitals).
    bool capitals = false;

    // The column shows screen state kept with the rows (a row's mark): a
    // click changes the loaded row's value in place (Dataset::setScreenValue),
    // without editing the row, running its events or entering its cache;
    // onEditValueChanged then runs. Other hooks do not.
    bool screenState = false;

    // Check box values. A value that is neither shows unticked.
    db::Variant checkedValue = db::Variant("1");
    db::Variant uncheckedValue = db::Variant("0");

    // Drop-down lists (EditorKind::Lookup).
    void setLookup(const LookupSettings& settings);
    const LookupSettings& lookup() const { return lookup_; }
    // The text the cell shows for a key (empty when the list lacks it).
    QString lookupText(const db::Variant& key) const;

    // The bound field in the grid's open dataset, or nullptr.
    db::Field* field() const { return field_; }

    // ---- hooks
    // Before a new value reaches the row (the dataset is already editing on
    // the cell's row; a drop-down's list dataset is positioned on the chosen
    // entry). May change the value; throws to refuse it.
    std::function<void(db::Variant& value)> onValidate;
    // After a new value reached the row (a check box: after every click).
    std::function<void()> onEditValueChanged;
    // The search button of a ButtonText / ReadOnlyButtonText editor.
    std::function<void()> onButtonClick;
    // A drop-down list is about to open / has closed.
    std::function<void()> onInitPopup;
    std::function<void()> onCloseUp;

private:
    friend class DataGrid;
    friend class DatasetModel;
    GridColumn(DataGrid* grid, GridBand* band, const QString& caption, const QString& fieldName,
               EditorKind kind, int width);
    void datasetReset(db::Dataset&) override;
    void rowChanged(db::Dataset&, int) override;
    void datasetGone(db::Dataset&) override;
    void listChanged();

    DataGrid* grid_;
    GridBand* band_;
    QString caption_;
    QString fieldName_;
    EditorKind kind_;
    int width_;
    bool visible_ = true;
    bool editable_ = true;
    std::string displayFormat_;
    LookupSettings lookup_;
    db::Field* field_ = nullptr;
    int modelColumn_ = -1;
    mutable QHash<QString, QString> lookupTexts_;
    mutable bool lookupTextsValid_ = false;
};

// A key as text, so that 1, 1.0 and "1" find the same list entry.
QString keyText(const db::Variant& v);

}  // namespace widgets
