#pragma once

#include "data/Value.h"
#include "widgets/NamedColors.h"

#include <QFrame>
#include <QHash>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QAbstractItemModel;
class QHeaderView;
class QTableView;

namespace qv {

class Dataset;
class Row;
class DataGrid;
class DatasetModel;
class GridView;
class GridHeader;
class GridFooter;

// A column of a drop-down list or pick dialog: field, title (default: the
// field's label) and width in characters (default: the field's width).
struct ListColumn {
    QString field;
    QString title;
    int width = 0;
};

// The colours a cell is painted in; an invalid colour keeps the grid's own.
struct CellColors {
    QColor font;
    QColor background;
};

// One column of a grid, bound to a field of the grid's dataset by name.
// The setters return the column, so a column is declared on one line:
//   grd->addColumn("fLimit", "Limit", 15).setDisplayFormat(",0.00").setGroup("Totals");
// Changes show at once. References stay valid until clearColumns().
class GridColumn {
public:
    enum class Editor { Default, LookupDropDown, LookupDialog };
    struct InspectorItem {
        QString caption;
        QString field;
    };

    GridColumn(DataGrid *grid, const QString &field);

    const QString &field() const { return field_; }
    // The title shown: the one set, else the field's label.
    QString title() const;
    // Width in characters: the one set, else the field's display width.
    int width() const;
    const QString &displayFormat() const { return format_; }
    Qt::Alignment alignment() const;
    const QString &group() const { return group_; }
    bool isCheckBox() const;
    bool toggleOnClick() const { return toggleOnClick_; }
    bool isLink() const { return link_; }
    bool isReadOnly() const { return readOnly_; }
    bool isVisible() const { return visible_; }
    bool isExpandButton() const { return !expandCaption_.isNull(); }
    const QString &expandCaption() const { return expandCaption_; }
    const QList<InspectorItem> &inspector() const { return inspector_; }
    Editor editor() const { return editor_; }
    const QList<ListColumn> &lookupColumns() const { return lookupColumns_; }
    const QString &lookupTitle() const { return lookupTitle_; }
    bool suppressRepeats() const { return suppressRepeats_; }
    // The column of the field in the dataset as open now; -1 when the field
    // is not there (the column stays empty).
    int fieldIndex() const { return fieldIndex_; }

    GridColumn &setTitle(const QString &title);
    GridColumn &setWidth(int characters);
    // A display format of the column's own (see common/DisplayFormat.h);
    // without one the field's format applies.
    GridColumn &setDisplayFormat(const QString &format);
    // Default: numbers right, check boxes centred, everything else left.
    GridColumn &setAlignment(Qt::Alignment alignment);
    // A title over this column and its neighbours of the same group: the
    // grid then shows two title lines.
    GridColumn &setGroup(const QString &groupTitle);
    // A check box instead of the value (boolean fields have one by default).
    GridColumn &setCheckBox(bool on = true);
    // In an editable grid, one click anywhere in the cell toggles the box
    // (otherwise a click on the box itself, or Space).
    GridColumn &setToggleOnClick(bool on = true);
    // The text is shown as a hyperlink; a click on it raises linkClicked.
    GridColumn &setLink(bool on = true);
    GridColumn &setReadOnly(bool on = true);
    GridColumn &setVisible(bool on = true);
    // The cell shows a button with this caption that expands the row to show
    // the detail grid under it (see DataGrid::setDetailGrid).
    GridColumn &setExpandButton(const QString &caption);
    // The cell carries a small button that opens a read-only list of the
    // current row's values under these captions.
    GridColumn &setInspector(const QList<InspectorItem> &items);
    // How a lookup field's column is edited: a drop-down grid of its list or
    // a pick dialog (columns default to the lookup's result field).
    GridColumn &setLookupDropDown(const QList<ListColumn> &columns = {});
    GridColumn &setLookupDialog(const QList<ListColumn> &columns = {},
                                const QString &title = QStringLiteral("Lookup"));
    // A value equal to the one of the row above is not repeated, so that the
    // rows read as groups.
    GridColumn &setSuppressRepeats(bool on = true);

private:
    friend class DataGrid;
    void changed(bool geometry);

    DataGrid *grid_;
    QString field_;
    QString title_;
    int width_ = 0;
    QString format_;
    std::optional<Qt::Alignment> alignment_;
    QString group_;
    std::optional<bool> checkBox_;
    bool toggleOnClick_ = false;
    bool link_ = false;
    bool readOnly_ = false;
    bool visible_ = true;
    QString expandCaption_;
    QList<InspectorItem> inspector_;
    Editor editor_ = Editor::Default;
    QList<ListColumn> lookupColumns_;
    QString lookupTitle_;
    bool suppressRepeats_ = false;
    int fieldIndex_ = -1;
};

// A data-aware grid over a Dataset. Rows are the dataset's rows as its
// filter and order show them; values are read only for the cells painted.
// The grid's current row is the dataset's current row, both ways.
//
// Read-only by default. When editable: typing or F2 edits a cell, Insert
// inserts a row, Delete (or Ctrl+Del) deletes the current row after a
// confirmation, Esc cancels the row's changes; a row is posted when the
// cursor leaves it (the dataset does that), a refusal is shown and the
// cursor stays.
//
// Right-clicking a title opens the title menu: filter by the current row's
// value of that column (filters add up), clear the filter, sort ascending or
// descending, or back to the order read. The filter is the dataset's filter
// predicate; a screen's own filter expression applies as well.
class DataGrid : public QFrame {
    Q_OBJECT
public:
    explicit DataGrid(QWidget *parent = nullptr);
    ~DataGrid() override;

    void setDataset(Dataset *dataset);
    Dataset *dataset() const;

    // --- columns (without any, every field that is not hidden is shown)
    GridColumn &addColumn(const QString &field, const QString &title = {}, int width = 0);
    // The first column of the field; nullptr when there is none.
    GridColumn *column(const QString &field);
    GridColumn &columnAt(int index);
    const GridColumn &columnAt(int index) const;
    int columnCount() const { return static_cast<int>(columns_.size()); }
    int columnIndex(const QString &field) const;
    void clearColumns();
    void setColumnReadOnly(const QString &field, bool readOnly);

    // --- editing
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return readOnly_; }
    void setAllowInsert(bool on) { allowInsert_ = on; }
    bool allowInsert() const { return allowInsert_; }
    void setAllowDelete(bool on) { allowDelete_ = on; }
    bool allowDelete() const { return allowDelete_; }
    // What Insert and Delete do (the keys call these).
    void insertRow();
    void deleteRow();

    // --- colours: called for each cell as it is painted, with that cell's
    // row; leaves the colours it does not set alone.
    using CellColorHandler = std::function<void(const Row &row, const QString &field, CellColors &colors)>;
    void setCellColorHandler(CellColorHandler handler);
    bool hasCellColorHandler() const { return static_cast<bool>(colorHandler_); }

    // --- footer: one line under the rows, a text per column
    void setFooterVisible(bool visible);
    bool isFooterVisible() const;
    void setFooterText(const QString &field, const QString &text);
    QString footerText(const QString &field) const;
    void clearFooter();

    // --- title menu, filter and order
    void setTitleMenuEnabled(bool on) { titleMenuEnabled_ = on; }
    bool isTitleMenuEnabled() const { return titleMenuEnabled_; }
    void filterByCurrentValue(const QString &field);
    void clearTitleFilter();
    bool hasTitleFilter() const { return !filters_.empty(); }
    bool isFilteredBy(const QString &field) const;
    // An empty field: the order the rows were read in.
    void sortBy(const QString &field, Qt::SortOrder order);
    // The menu last opened on a title, while it exists.
    QMenu *titleMenu() const { return titleMenu_; }

    // --- expandable rows: the detail grid is shown under the expanded row,
    // indented. rowExpanded is raised before the detail is shown (open its
    // list there); rowCollapsed when it closes: by the button, when the
    // current row leaves the expanded row, or when the rows are read again.
    void setDetailGrid(DataGrid *detail);
    DataGrid *detailGrid() const { return detail_; }
    int expandedRow() const { return expandedRow_; }
    bool isExpanded() const { return expandedRow_ >= 0; }
    void expandRow(int pos);
    void collapseRow();

    // --- parts, for screens and tests
    QTableView *view() const;
    QAbstractItemModel *model() const;
    QHeaderView *header() const;
    QWidget *footer() const;
    // A cell's rectangle in view()->viewport() coordinates (empty when the
    // field is not a column or the row does not exist).
    QRect cellRect(int pos, const QString &field) const;
    // A title's rectangle in header() coordinates.
    QRect titleRect(const QString &field) const;
    // The link text's rectangle inside a cell, viewport coordinates.
    QRect linkRect(int pos, const QString &field) const;
    // The expand or inspector button of a cell, viewport coordinates.
    QRect buttonRect(int pos, const QString &field) const;
    int rowHeight() const { return rowHeight_; }

signals:
    void linkClicked(const QString &text, const QString &field);
    void rowExpanded(int pos);
    void rowCollapsed(int pos);
    void titleFilterChanged();

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    friend class GridColumn;
    friend class DatasetModel;
    friend class GridView;
    friend class GridHeader;
    friend class GridFooter;
    friend class GridDelegate;

    // dataset signals
    void onAboutToReset();
    void onReset();
    void onRowAboutToBeInserted(int pos);
    void onRowInserted(int pos);
    void onRowAboutToBeRemoved(int pos);
    void onRowRemoved(int pos);
    void onRowChanged(int pos);
    void onValuesChanged();
    void onCurrentRowChanged(int pos);

    // view events
    void viewCurrentChanged(int row);
    void showTitleMenu(int column, const QPoint &globalPos);
    void toggleCheck(int row, int column);
    void activateLink(int row, int column);
    void toggleExpand(int row);
    void showInspector(int row, int column);
    bool writeCell(int row, int column, const Value &value);
    bool cellEditable(int column) const;

    void columnChanged(bool geometry);
    void resolveColumns();
    void buildDefaultColumns();
    // the widths of the columns from first on (those before are in place)
    void applyColumnWidths(int first = 0);
    void relayoutView();
    void addColumnEntry(const QString &field, const QString &title, int width);
    void applyMetrics();
    void applyTitleFilter();
    void syncCurrent();
    void layoutDetail();
    int detailHeight() const;
    CellColors colorsFor(int row, int column) const;
    QString cellText(int row, int column) const;
    void showError(const std::exception &e);

    QPointer<Dataset> dataset_;
    std::deque<GridColumn> columns_;
    bool autoColumns_ = true;
    DatasetModel *model_;
    GridView *view_;
    GridHeader *header_;
    GridFooter *footer_;
    bool readOnly_ = true;
    bool allowInsert_ = true;
    bool allowDelete_ = true;
    bool titleMenuEnabled_ = true;
    bool syncing_ = false;
    int rowHeight_ = 20;
    CellColorHandler colorHandler_;
    QHash<QString, QString> footerTexts_;
    std::vector<std::pair<QString, Value>> filters_;
    QPointer<QMenu> titleMenu_;
    QPointer<DataGrid> detail_;
    int expandedRow_ = -1;
    int appliedColumnCount_ = -1;
    bool relayoutDue_ = false;  // hidden when its view wanted laying out
};

}  // namespace qv
