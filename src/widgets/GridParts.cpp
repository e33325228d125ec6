/*
 * The pieces a DataGrid is built from. DatasetModel exposes the grid's dataset and columns to Qt's
 * model/view classes. GridView is the table view: it draws its own grid lines, handles clicks on
 * check boxes, links, expand and inspector buttons, and reopens an editor after a failed commit.
 * GridHeader draws titles with sort and filter marks and two-line group bands, GridFooter paints
 * totals per column, and GridDelegate paints cells and creates, fills and commits editors. Each
 * part keeps a pointer to the owning DataGrid and asks it for columns, texts, colours, editability
 * and writes; the dataset's current record (recNo) is the row that a click or an edit can act on.
 * The hit-area functions are shared by painting and mouse handling, so a click acts on the spot
 * where the picture is drawn.
 */
#include "widgets/GridParts.h"

#include "data/DataErrors.h"
#include "data/Dataset.h"
#include "widgets/Dialogs.h"
#include "widgets/FieldEditors.h"
#include "widgets/LaidOutText.h"
#include "widgets/Lookup.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QScrollBar>
#include <QStaticText>
#include <QStyleOptionViewItem>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

namespace qv {

namespace {

// A straight mix of each colour channel: t = 0 gives a and t = 1 gives b, so 0.35 moves a third of
// the way towards b. The result is opaque; alpha is not mixed.
QColor blend(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(static_cast<float>(a.redF() * (1 - t) + b.redF() * t),
                            static_cast<float>(a.greenF() * (1 - t) + b.greenF() * t),
                            static_cast<float>(a.blueF() * (1 - t) + b.blueF() * t));
}

// A value the grid could not read is shown empty; what went wrong is logged.
void warnUnread(const QModelIndex &index, const std::exception &e)
{
    qWarning("grid cell (%d, %d) could not be read: %s", index.row(), index.column(), e.what());
}

QStyle *styleOf(const QWidget *w)
{
    // Without a widget, the application's style is used.
    return w ? w->style() : QApplication::style();
}

// What a picture that looks the same on every row depends on: which kind,
// its state, size, pixel ratio, the widget's colours (by their cache key),
// the ink, and the caption of a button.
struct PictureKey {
    int kind = 0;
    int state = 0;
    QSize size;
    qreal ratio = 1;
    // A palette's cache key changes whenever the palette changes, so a picture drawn for old
    // colours is not reused.
    qint64 colours = 0;
    QRgb ink = 0;
    QString caption;
    // QHash needs equality as well as qHash; every field takes part in it.
    friend bool operator==(const PictureKey &, const PictureKey &) = default;
};

size_t qHash(const PictureKey &k, size_t seed = 0)
{
    // Combines exactly the fields that operator== compares, so equal keys hash alike.
    return qHashMulti(seed, k.kind, k.state, k.size.width(), k.size.height(), k.ratio, k.colours, k.ink, k.caption);
}

// A picture that looks the same on every row, drawn once and then copied.
// The pictures live in Qt's pixmap cache; the handles to them are found by
// key without building a text per cell. Painting happens on the GUI thread.
QPixmap cachedPixmap(const PictureKey &key, const std::function<void(QPainter &)> &draw)
{
    // The map keeps QPixmapCache keys by PictureKey. A lookup misses when the cache has evicted
    // the pixmap; the picture is then drawn again and its handle replaced.
    static QHash<PictureKey, QPixmapCache::Key> handles;
    QPixmap drawn;
    const auto it = handles.constFind(key);
    if (it != handles.constEnd() && QPixmapCache::find(*it, &drawn))
        return drawn;
    // At 512 handles the whole map is dropped rather than one entry; the pixmaps themselves stay
    // in QPixmapCache until it evicts them.
    if (handles.size() >= 512)
        handles.clear();  // palettes come and go; the cache drops what it no longer needs
    // The pixmap is allocated in device pixels (size times ratio) with that ratio set, so drawing
    // in logical units stays sharp on high-density screens. The transparent fill lets only the
    // drawn parts cover the cell.
    drawn = QPixmap(key.size * key.ratio);
    drawn.setDevicePixelRatio(key.ratio);
    drawn.fill(Qt::transparent);
    QPainter p(&drawn);
    draw(p);
    // The painter is ended before the pixmap is stored, so the cache holds the finished picture.
    p.end();
    handles.insert(key, QPixmapCache::insert(drawn));
    return drawn;
}

}  // namespace

// ---------------------------------------------------------------- hit areas

QRect cellTopPart(const QRect &cell, int rowHeight)
{
    // An expanded row is taller than a row; its boxes, buttons, links and editors use only its top
    // rowHeight pixels, while a shorter cell keeps its own height.
    return QRect(cell.x(), cell.y(), cell.width(), std::min(cell.height(), rowHeight));
}

QRect checkBoxRect(const QRect &cell, const QWidget *view)
{
    // The indicator's size comes from the style and is centred in the cell, the same rectangle
    // that checkBoxPixmap is drawn into.
    const QStyle *s = styleOf(view);
    const int w = s->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, view);
    const int h = s->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, view);
    return QRect(cell.x() + (cell.width() - w) / 2, cell.y() + (cell.height() - h) / 2, w, h);
}

QRect expandButtonRect(const QRect &cell)
{
    // The button fills the cell less 2 pixels on each side.
    return cell.adjusted(2, 2, -2, -2);
}

QRect inspectorButtonRect(const QRect &cell)
{
    // A square of the cell's height less 4 pixels, but at least 8, set 1 pixel in from the right
    // edge and centred in height. In a 22-pixel cell whose right edge is at x 199, the side is 18
    // and the button starts at x 180.
    const int side = std::max(cell.height() - 4, 8);
    return QRect(cell.right() - side - 1, cell.y() + (cell.height() - side) / 2, side, side);
}

QRect linkTextRect(const QRect &cell, const QString &text, Qt::Alignment alignment, const QWidget *view)
{
    // Empty text gives an empty rectangle, so an empty link cannot be clicked.
    if (text.isEmpty())
        return {};
    // The underlined font and the style's margin match how paintTextCell draws the link. The width
    // is capped at the inner width because longer text is drawn elided, so hover and click cover
    // what is visible.
    QFont font = view->font();
    font.setUnderline(true);
    const QFontMetrics fm(font);
    const QStyle *s = styleOf(view);
    const int margin = s->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const QRect inner = cell.adjusted(margin, 0, -margin, 0);
    const int width = std::min(fm.horizontalAdvance(text), inner.width());
    const QSize size(width, fm.height());
    return QStyle::alignedRect(Qt::LeftToRight, alignment, size, inner);
}

// ---------------------------------------------------------------- DatasetModel

DatasetModel::DatasetModel(DataGrid *grid) : QAbstractTableModel(grid), grid_(grid) {}

int DatasetModel::rowCount(const QModelIndex &parent) const
{
    // A table model has no children. A missing or closed dataset shows no rows.
    if (parent.isValid())
        return 0;
    const Dataset *ds = grid_->dataset();
    return ds && ds->isOpen() ? ds->recordCount() : 0;
}

int DatasetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : grid_->columnCount();
}

QVariant DatasetModel::data(const QModelIndex &index, int role) const
{
    // The bounds check covers requests for rows or columns that no longer exist after the dataset
    // or the column set has changed.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const GridColumn &c = grid_->columnAt(index.column());
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
        // A check box's tick is painted by the delegate, so there is no display text; an expand
        // button shows its caption.
        if (c.isCheckBox())
            return {};
        if (c.isExpandButton())
            return c.expandCaption();
        return grid_->cellText(row, index.column());
    case Qt::EditRole:
        // A value that cannot be read is logged and given as an empty variant, so one bad cell
        // does not stop the view.
        try {
            if (c.fieldIndex() >= 0)
                return grid_->dataset()->value(row, c.fieldIndex()).toVariant();
        } catch (const std::exception &e) {
            warnUnread(index, e);
        }
        return {};
    case Qt::CheckStateRole:
        if (!c.isCheckBox() || c.fieldIndex() < 0)
            return {};
        try {
            return grid_->dataset()->row(row).asBool(c.fieldIndex()) ? Qt::Checked : Qt::Unchecked;
        } catch (const std::exception &e) {
            warnUnread(index, e);
            return {};
        }
    case Qt::TextAlignmentRole:
        return static_cast<int>(c.alignment());
    case Qt::ForegroundRole: {
        const CellColors colors = grid_->colorsFor(row, index.column());
        // A colour chosen by the grid's colour rule wins over the link colour.
        if (colors.font.isValid())
            return colors.font;
        if (c.isLink())
            return namedColor(clHotLight, grid_->palette());
        return {};
    }
    case Qt::BackgroundRole: {
        const CellColors colors = grid_->colorsFor(row, index.column());
        return colors.background.isValid() ? QVariant(colors.background) : QVariant();
    }
    case Qt::FontRole:
        if (c.isLink()) {
            QFont f = grid_->view()->font();
            f.setUnderline(true);
            return f;
        }
        return {};
    // Custom roles let other code read the column's field name and whether it is a link.
    case FieldRole:
        return c.field();
    case LinkRole:
        return c.isLink();
    default:
        return {};
    }
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only the horizontal header has titles. They are reported as left-aligned whatever the
    // column's alignment; GridHeader chooses its own alignment when it paints.
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return grid_->columnAt(section).title();
    if (role == Qt::TextAlignmentRole)
        return static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // An editable check-box column becomes user-checkable instead of editable, so no editor opens
    // for it and a toggle arrives through CheckStateRole.
    if (grid_->cellEditable(index.column())) {
        if (grid_->columnAt(index.column()).isCheckBox())
            f |= Qt::ItemIsUserCheckable;
        else
            f |= Qt::ItemIsEditable;
    }
    return f;
}

bool DatasetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // A read-only cell refuses the write before any conversion.
    if (!index.isValid() || !grid_->cellEditable(index.column()))
        return false;
    const GridColumn &c = grid_->columnAt(index.column());
    const FieldDef &def = grid_->dataset()->fieldDef(c.fieldIndex());
    Value v;
    try {
        // Bool, date and date-time variants keep their type. Any other value is parsed as text
        // with valueFromText, and a lookup field is parsed as Text because it holds the shown
        // text, not a key.
        if (role == Qt::CheckStateRole)
            v = Value(value.toInt() == Qt::Checked);
        else if (role != Qt::EditRole)
            return false;
        else if (value.isNull())
            v = Value();
        else if (value.typeId() == QMetaType::Bool)
            v = Value(value.toBool());
        else if (value.typeId() == QMetaType::QDate)
            v = Value(value.toDate());
        else if (value.typeId() == QMetaType::QDateTime)
            v = Value(value.toDateTime());
        else
            v = valueFromText(value.toString(), def.isLookup() ? DataType::Text : def.type, def.displayLabel());
    } catch (const std::exception &e) {
        // A conversion error is shown to the user and reported as a failed write; nothing reaches
        // the dataset.
        grid_->showError(e);
        return false;
    }
    return grid_->writeCell(index.row(), c.fieldIndex(), v);
}

// Signals the whole width of the row; an out-of-range row or an empty column set is ignored.
void DatasetModel::rowChanged(int row)
{
    if (row < 0 || row >= rowCount() || columnCount() == 0)
        return;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

// Signals every cell, or does nothing when there are no rows or no columns.
void DatasetModel::allChanged()
{
    if (rowCount() == 0 || columnCount() == 0)
        return;
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void DatasetModel::titlesChanged()
{
    // Asks the header to repaint every section after titles, groups, sort or filter change.
    if (columnCount() > 0)
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

// ---------------------------------------------------------------- GridView

GridView::GridView(DataGrid *grid) : QTableView(grid), grid_(grid)
{
    // Grid lines drawn by fills are on from the start.
    setLinesByFills(true);
}

void GridView::setLinesByFills(bool on)
{
    linesByFills_ = on;
    // the table view's pen draws nothing: the lines come after the cells here
    setGridStyle(on ? Qt::NoPen : Qt::SolidLine);
}

// After the base view has painted the cells, a 1-pixel line is filled along each visible row's
// bottom edge and each column's right edge, in the style's grid-line colour. Each damaged
// rectangle is first cut to the area the rows and columns reach, so no lines run into the empty
// space below or beside the table.
void GridView::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    if (!linesByFills_ || !showGrid())
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QColor color =
        QColor::fromRgba(static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    const QHeaderView *rows = verticalHeader();
    const QHeaderView *columns = horizontalHeader();
    const bool rightToLeft = isRightToLeft();
    // the last pixel the rows and columns reach
    const int lastY = rows->length() - rows->offset() - 1;
    // In a right-to-left layout the columns are anchored at the viewport's right edge, so they
    // span from the width less their length up to the last pixel.
    const int lastX = rightToLeft ? viewport()->width() - 1 : columns->length() - columns->offset() - 1;
    const int firstX = rightToLeft ? viewport()->width() - (columns->length() - columns->offset()) : 0;
    // styles that ask for it close the top and left edge when the headers are hidden
    const bool closeEdges = style()->styleHint(QStyle::SH_Table_AlwaysDrawLeftTopGridLines, &option, this);
    QPainter painter(viewport());
    for (QRect area : event->region()) {
        area.setBottom(std::min(area.bottom(), lastY));
        area.setLeft(std::max(area.left(), firstX));
        area.setRight(std::min(area.right(), lastX));
        if (area.isEmpty())
            continue;
        int top = rows->visualIndexAt(area.top());
        int bottom = rows->visualIndexAt(area.bottom());
        // visualIndexAt gives -1 beyond the sections; the top and left fall back to the first
        // section and the bottom and right to the last.
        if (top == -1)
            top = 0;
        if (bottom == -1)
            bottom = rows->count() - 1;
        int left = columns->visualIndexAt(area.left());
        int right = columns->visualIndexAt(area.right());
        // In a right-to-left layout the left pixel lies in the higher visual index, so the two
        // ends are swapped before use.
        if (rightToLeft)
            std::swap(left, right);
        if (left == -1)
            left = 0;
        if (right == -1)
            right = columns->count() - 1;
        for (int visual = top; visual <= bottom; ++visual) {
            const int row = rows->logicalIndex(visual);
            // Hidden rows and columns have no line of their own.
            if (row < 0 || rows->isSectionHidden(row))
                continue;
            const int y = rowViewportPosition(row) + rowHeight(row) - 1;
            painter.fillRect(QRect(area.left(), y, area.width(), 1), color);
        }
        for (int visual = left; visual <= right; ++visual) {
            const int column = columns->logicalIndex(visual);
            if (column < 0 || columns->isSectionHidden(column))
                continue;
            // In a right-to-left layout a column's closing line is at its left edge, its first
            // pixel.
            const int x = columnViewportPosition(column) + (rightToLeft ? 0 : columnWidth(column) - 1);
            painter.fillRect(QRect(x, area.top(), 1, area.height()), color);
        }
        if (closeEdges) {
            if (columns->isHidden())
                painter.fillRect(QRect(area.left(), 0, area.width(), 1), color);
            if (rows->isHidden())
                painter.fillRect(QRect(rightToLeft ? viewport()->width() - 1 : 0, area.top(), 1, area.height()), color);
        }
    }
}

void GridView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // The grid hears only of a change of row; a move within the same row only repaints, so the
    // current-cell frame drawn by the delegate follows.
    if (current.isValid() && (!previous.isValid() || current.row() != previous.row()))
        grid_->viewCurrentChanged(current.row());
    else if (current.isValid())
        viewport()->update();
}

bool GridView::inDetailArea(const QPoint &pos, const QModelIndex &index) const
{
    // Below the first rowHeight pixels of the expanded row lies the detail grid; presses and moves
    // there are not the view's.
    return index.isValid() && index.row() == grid_->expandedRow() &&
           pos.y() >= rowViewportPosition(index.row()) + grid_->rowHeight();
}

void GridView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    const bool editable = !grid_->isReadOnly();
    Dataset *ds = grid_->dataset();
    switch (event->key()) {
    case Qt::Key_Insert:
        // Insert adds a row only when no modifier other than the keypad flag is held; Delete
        // removes the row whatever modifiers are held.
        if (editable && !(event->modifiers() & ~Qt::KeypadModifier)) {
            grid_->insertRow();
            return;
        }
        break;
    case Qt::Key_Delete:
        if (editable) {
            grid_->deleteRow();
            return;
        }
        break;
    case Qt::Key_Escape:
        // Escape cancels the dataset's edit only while no cell editor is open; an open editor
        // takes Escape itself first.
        if (ds && ds->isEditing() && state() != EditingState) {
            ds->cancel();
            return;
        }
        break;
    case Qt::Key_Space:
        if (current.isValid() && grid_->columnAt(current.column()).isCheckBox() &&
            grid_->cellEditable(current.column())) {
            grid_->toggleCheck(current.row(), current.column());
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (current.isValid() && state() != EditingState) {
            const GridColumn &c = grid_->columnAt(current.column());
            if (c.isLink()) {
                grid_->activateLink(current.row(), current.column());
                return;
            }
            if (c.isExpandButton()) {
                grid_->toggleExpand(current.row());
                return;
            }
        }
        break;
    case Qt::Key_Plus:
    case Qt::Key_Minus:
        // Plus and minus expand and collapse only in a read-only grid with a detail grid; in an
        // editable grid they reach the base view.
        if (grid_->isReadOnly() && grid_->detailGrid() && current.isValid()) {
            if (event->key() == Qt::Key_Plus)
                grid_->expandRow(current.row());
            else
                grid_->collapseRow();
            return;
        }
        break;
    default:
        break;
    }
    QTableView::keyPressEvent(event);
}

void GridView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (inDetailArea(event->position().toPoint(), index))
        return;
    // The pressed cell is kept so that the release acts only when press and release fall on the
    // same cell.
    pressed_ = index;
    QTableView::mousePressEvent(event);
}

void GridView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (inDetailArea(event->position().toPoint(), index))
        return;
    // A double click starts a new press, so its release is measured against this cell.
    pressed_ = index;
    if (index.isValid()) {
        const GridColumn &c = grid_->columnAt(index.column());
        // a second click on a box, a link or a button is a click, not an edit
        if (c.isCheckBox() || c.isLink() || c.isExpandButton() || !c.inspector().isEmpty())
            return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void GridView::mouseReleaseEvent(QMouseEvent *event)
{
    QTableView::mouseReleaseEvent(event);
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    const bool same = index.isValid() && index == pressed_;
    pressed_ = QPersistentModelIndex();
    Dataset *ds = grid_->dataset();
    // The release acts only for the left button, on the cell that was pressed, and only when that
    // row is the dataset's current record; a click on a row that did not become current does
    // nothing.
    if (event->button() != Qt::LeftButton || !same || !ds || ds->recNo() != index.row())
        return;
    const GridColumn &c = grid_->columnAt(index.column());
    const QRect cell = cellTopPart(visualRect(index), grid_->rowHeight());
    if (c.isExpandButton()) {
        if (expandButtonRect(cell).contains(pos))
            grid_->toggleExpand(index.row());
    } else if (c.isCheckBox()) {
        // A column with toggleOnClick toggles on a click anywhere in the cell; otherwise the click
        // must hit the indicator.
        if (c.toggleOnClick() || checkBoxRect(cell, this).contains(pos))
            grid_->toggleCheck(index.row(), index.column());
    } else if (!c.inspector().isEmpty() && inspectorButtonRect(cell).contains(pos)) {
        grid_->showInspector(index.row(), index.column());
    } else if (c.isLink()) {
        // The link's rectangle is measured from the cell's current text, so a click beside a short
        // link does nothing.
        const QRect text = linkTextRect(cell, grid_->cellText(index.row(), index.column()), c.alignment(), this);
        if (text.contains(pos))
            grid_->activateLink(index.row(), index.column());
    }
}

void GridView::mouseMoveEvent(QMouseEvent *event)
{
    QTableView::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    bool hand = false;
    // The hand cursor shows over the same areas that mouseReleaseEvent acts on, and not over the
    // detail grid.
    if (index.isValid() && !inDetailArea(pos, index)) {
        const GridColumn &c = grid_->columnAt(index.column());
        const QRect cell = cellTopPart(visualRect(index), grid_->rowHeight());
        if (c.isLink())
            hand = linkTextRect(cell, grid_->cellText(index.row(), index.column()), c.alignment(), this)
                       .contains(pos);
        else if (c.isExpandButton())
            hand = expandButtonRect(cell).contains(pos);
        else if (!c.inspector().isEmpty())
            hand = inspectorButtonRect(cell).contains(pos);
    }
    if (hand)
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
}

void GridView::leaveEvent(QEvent *event)
{
    // The cursor is reset so the hand does not stay after the mouse leaves over a link.
    viewport()->unsetCursor();
    QTableView::leaveEvent(event);
}

void GridView::updateGeometries()
{
    QTableView::updateGeometries();
    // The detail grid is placed again after every change of the view's geometry, and after every
    // scroll below, so it stays under its expanded row.
    grid_->layoutDetail();
}

void GridView::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    grid_->layoutDetail();
}

bool GridView::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // Any edit started by a user trigger needs the row to be the dataset's current record, so a
    // double click on a row the dataset did not move to opens nothing. Opening because the current
    // cell changed, and calls without a trigger, go straight to the base view.
    if (index.isValid() && trigger != NoEditTriggers && trigger != CurrentChanged) {
        Dataset *ds = grid_->dataset();
        if (!ds || ds->recNo() != index.row())
            return false;
    }
    return QTableView::edit(index, trigger, event);
}

void GridView::reopenEditor(const QModelIndex &index, const QString &text)
{
    // commitFailed_ stays set until the deferred reopen runs.
    commitFailed_ = true;
    const QPersistentModelIndex at(index);
    // The reopen waits one turn of the event loop because the view is still closing the editor
    // that failed. The persistent index follows its row if rows move, and the reopen gives up when
    // that row has stopped being the current record.
    QTimer::singleShot(0, this, [this, at, text] {
        commitFailed_ = false;
        // back on the cell, when the row is still the dataset's (a move was held back)
        const Dataset *ds = grid_->dataset();
        if (!at.isValid() || !ds || ds->recNo() != at.row())
            return;
        pendingIndex_ = at;
        pendingText_ = text;
        setCurrentIndex(at);
        // The base edit is called with every trigger, so the editor opens whatever the view's edit
        // triggers are; setEditorData then finds the pending text.
        QTableView::edit(at, AllEditTriggers, nullptr);
    });
}

QString GridView::takePendingText(const QModelIndex &index)
{
    // The text is handed out once, and only for the index it was kept for; otherwise a null string
    // is returned.
    if (!pendingIndex_.isValid() || pendingIndex_ != index)
        return QString();
    pendingIndex_ = QPersistentModelIndex();
    return std::exchange(pendingText_, QString());
}

// ---------------------------------------------------------------- GridHeader

GridHeader::GridHeader(DataGrid *grid) : QHeaderView(Qt::Horizontal, grid), grid_(grid)
{
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

bool GridHeader::twoLines() const
{
    // A single visible column with a group makes the whole header two lines tall.
    for (int i = 0; i < grid_->columnCount(); ++i)
        if (grid_->columnAt(i).isVisible() && !grid_->columnAt(i).group().isEmpty())
            return true;
    return false;
}

int GridHeader::lineHeight() const
{
    // A line is the font's height plus 6 pixels.
    return fontMetrics().height() + 6;
}

QSize GridHeader::sizeHint() const
{
    // The height doubles when some visible column has a group.
    return QSize(length(), lineHeight() * (twoLines() ? 2 : 1));
}

void GridHeader::drawCell(QPainter *painter, const QRect &rect, int logicalIndex, const QString &text,
                          Qt::Alignment alignment, bool marks) const
{
    // The style draws a bare section, with no text, no sort indicator and a middle position; the
    // marks and the title are drawn over it here.
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = rect;
    opt.section = logicalIndex;
    opt.text.clear();
    opt.sortIndicator = QStyleOptionHeader::None;
    opt.position = QStyleOptionHeader::Middle;
    if (isEnabled())
        opt.state |= QStyle::State_Enabled;
    style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);

    QRect textRect = rect.adjusted(4, 0, -4, 0);
    if (marks) {
        const GridColumn &c = grid_->columnAt(logicalIndex);
        // A mark is half the font's height plus 1, so a 15-pixel font gives 8-pixel marks. Each
        // mark takes its width plus 3 pixels from the right end of the title's room.
        const int mark = fontMetrics().height() / 2 + 1;
        const QColor ink = palette().color(QPalette::ButtonText);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(ink);
        int right = textRect.right();
        // the order: a triangle pointing the way the rows run
        const Dataset *ds = grid_->dataset();
        if (ds && !ds->sort().isEmpty()) {
            // Only the first comma-separated sort key is checked; its second word "desc", in any
            // letter case, means descending and anything else ascending. With the sort "Name DESC,
            // Id", only the Name column gets a downward triangle.
            const QStringList words = ds->sort().split(u',').value(0).simplified().split(u' ');
            if (words.value(0).compare(c.field(), Qt::CaseInsensitive) == 0) {
                const bool descending = words.value(1).compare(u"desc", Qt::CaseInsensitive) == 0;
                const int cx = right - mark / 2, cy = rect.center().y();
                QPolygon tri;
                if (descending)
                    tri << QPoint(cx - mark / 2, cy - mark / 4) << QPoint(cx + mark / 2, cy - mark / 4)
                        << QPoint(cx, cy + mark / 3);
                else
                    tri << QPoint(cx - mark / 2, cy + mark / 4) << QPoint(cx + mark / 2, cy + mark / 4)
                        << QPoint(cx, cy - mark / 3);
                painter->drawPolygon(tri);
                right -= mark + 3;
            }
        }
        // the title filter: a small funnel
        if (grid_->isFilteredBy(c.field())) {
            const int cx = right - mark / 2, top = rect.center().y() - mark / 2;
            QPolygon funnel;
            funnel << QPoint(cx - mark / 2, top) << QPoint(cx + mark / 2, top) << QPoint(cx + 1, top + mark / 2)
                   << QPoint(cx + 1, top + mark) << QPoint(cx - 1, top + mark) << QPoint(cx - 1, top + mark / 2);
            painter->setBrush(namedColor(clHighlight, palette()));
            painter->drawPolygon(funnel);
            right -= mark + 3;
        }
        painter->restore();
        textRect.setRight(right);
    }
    painter->setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    // a title that fits is drawn from its kept layout
    painter->setFont(font());
    if (drawLaidOutText(painter, textRect, static_cast<int>(alignment), text))
        return;
    const QFontMetrics fm = fontMetrics();
    // A title wraps only when it is too wide, the room is two lines high and it has a space to
    // break at; otherwise it is elided at the right.
    if (fm.horizontalAdvance(text) > textRect.width() && textRect.height() >= 2 * fm.height() &&
        text.contains(u' ')) {
        // a title over both lines of a two-line header wraps
        painter->drawText(textRect, static_cast<int>(alignment) | Qt::TextWordWrap, text);
        return;
    }
    painter->drawText(textRect, static_cast<int>(alignment), fm.elidedText(text, Qt::ElideRight, textRect.width()));
}

void GridHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (logicalIndex < 0 || logicalIndex >= grid_->columnCount())
        return;
    const GridColumn &c = grid_->columnAt(logicalIndex);
    // Centre-aligned columns centre their title; all other columns put it on the left.
    const Qt::Alignment titleAlign = (c.alignment() & Qt::AlignHorizontal_Mask) == Qt::AlignCenter
                                         ? Qt::AlignHCenter | Qt::AlignVCenter
                                         : Qt::AlignLeft | Qt::AlignVCenter;
    painter->save();
    // The clip keeps each section to its own rectangle, which is what lets a group band wider than
    // the section be drawn only as this section's slice.
    painter->setClipRect(rect);
    // A column without a group in a two-line header draws its title over the full height.
    if (!twoLines() || c.group().isEmpty()) {
        drawCell(painter, rect, logicalIndex, c.title(), titleAlign, true);
    } else {
        // the group's band spans its neighbours of the same group: each
        // section paints its own slice of the one band
        int first = visualIndex(logicalIndex), last = first;
        const auto sameGroup = [&](int visual) {
            const int logical = this->logicalIndex(visual);
            return logical >= 0 && logical < grid_->columnCount() &&
                   grid_->columnAt(logical).group() == c.group();
        };
        // The band grows over visual neighbours whose group text is the same, so every section of
        // a group computes the same band and the centred group text lines up across them.
        while (first > 0 && sameGroup(first - 1))
            --first;
        while (last + 1 < count() && sameGroup(last + 1))
            ++last;
        const int left = sectionViewportPosition(this->logicalIndex(first));
        const int right = sectionViewportPosition(this->logicalIndex(last)) + sectionSize(this->logicalIndex(last));
        const int half = lineHeight();
        const QRect band(left, rect.top(), right - left, half);
        drawCell(painter, band, logicalIndex, c.group(), Qt::AlignCenter, false);
        drawCell(painter, QRect(rect.left(), rect.top() + half, rect.width(), rect.height() - half), logicalIndex,
                 c.title(), titleAlign, true);
    }
    painter->restore();
}

void GridHeader::contextMenuEvent(QContextMenuEvent *event)
{
    // A right-click on a section opens the grid's title menu; anywhere else the header's own
    // handling applies.
    const int logical = logicalIndexAt(event->pos());
    if (logical < 0) {
        QHeaderView::contextMenuEvent(event);
        return;
    }
    grid_->showTitleMenu(logical, event->globalPos());
    event->accept();
}

// ---------------------------------------------------------------- GridFooter

GridFooter::GridFooter(DataGrid *grid) : QWidget(grid), grid_(grid)
{
    // Fixed vertical policy: the footer keeps its one-line height.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize GridFooter::sizeHint() const
{
    // The width is nominal; the height is the font's height plus 7 pixels.
    return QSize(100, fontMetrics().height() + 7);
}

void GridFooter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPalette pal = palette();
    p.fillRect(rect(), blend(pal.color(QPalette::Button), pal.color(QPalette::Base), 0.35));
    p.setPen(pal.color(QPalette::Mid));
    p.drawLine(0, 0, width(), 0);
    const QHeaderView *header = grid_->header();
    const QWidget *viewport = grid_->view()->viewport();
    // origin is the viewport's left edge in the footer's coordinates, so the footer's cells line
    // up with the columns above them. The clip keeps cells that are scrolled away from being
    // painted outside the viewport's width.
    const int origin = viewport->mapTo(grid_, QPoint(0, 0)).x() - x();
    p.setClipRect(QRect(origin, 0, viewport->width(), height()));
    const QFontMetrics fm = fontMetrics();
    const auto cellOf = [&](int column) {
        return QRect(origin + header->sectionViewportPosition(column), 1, header->sectionSize(column), height() - 1);
    };
    const auto visibleColumns = [&] {
        std::vector<int> out;
        for (int v = 0; v < header->count(); ++v) {
            const int logical = header->logicalIndex(v);
            if (logical >= 0 && logical < grid_->columnCount() && !header->isSectionHidden(logical))
                out.push_back(logical);
        }
        return out;
    }();
    for (const int i : visibleColumns) {
        p.setPen(pal.color(QPalette::Midlight));
        const QRect cell = cellOf(i);
        p.drawLine(cell.topRight(), cell.bottomRight());
    }
    for (std::size_t k = 0; k < visibleColumns.size(); ++k) {
        const GridColumn &c = grid_->columnAt(visibleColumns[k]);
        const QString text = grid_->footerText(c.field());
        if (text.isEmpty())
            continue;
        QRect cell = cellOf(visibleColumns[k]);
        const bool right = (c.alignment() & Qt::AlignHorizontal_Mask) == Qt::AlignRight;
        // a total is never cut: it runs on into empty neighbours (leftwards when right-aligned)
        for (std::size_t n = k; fm.horizontalAdvance(text) + 9 > cell.width();) {
            if (right ? n == 0 : n + 1 >= visibleColumns.size())
                break;
            n = right ? n - 1 : n + 1;
            if (!grid_->footerText(grid_->columnAt(visibleColumns[n]).field()).isEmpty())
                break;
            cell = cell.united(cellOf(visibleColumns[n]));
        }
        // The refill covers the separator lines of the neighbours taken over; the pixel left at
        // the right keeps the cell's own closing line.
        p.fillRect(cell.adjusted(0, 0, -1, 0), blend(pal.color(QPalette::Button), pal.color(QPalette::Base), 0.35));
        p.setPen(pal.color(QPalette::WindowText));
        p.drawText(cell.adjusted(4, 0, -5, 0),
                   static_cast<int>((c.alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter), text);
    }
}

// ---------------------------------------------------------------- GridDelegate

GridDelegate::GridDelegate(DataGrid *grid) : QStyledItemDelegate(grid), grid_(grid) {}

// Fills the option entirely from the grid rather than from the base class and the model's roles.
// Alignment, text, check state and colours come straight from the column and the dataset, and the
// colour rule is called only once per cell.
void GridDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    const int row = index.row();
    const int column = index.column();
    const GridColumn &c = grid_->columnAt(column);
    option->index = index;
    option->displayAlignment = c.alignment();
    option->textElideMode = Qt::ElideRight;
    option->features &= ~QStyleOptionViewItem::WrapText;
    if (c.isCheckBox()) {
        option->features |= QStyleOptionViewItem::HasCheckIndicator;
        bool on = false;
        try {
            if (c.fieldIndex() >= 0)
                on = grid_->dataset()->row(row).asBool(c.fieldIndex());
        } catch (const std::exception &e) {
            warnUnread(index, e);
        }
        option->checkState = on ? Qt::Checked : Qt::Unchecked;
    } else if (!c.isExpandButton()) {
        option->text = grid_->cellText(row, column);
        if (!option->text.isEmpty())
            option->features |= QStyleOptionViewItem::HasDisplay;
    }
    // one call of the colour rule per painted cell
    const CellColors colors = grid_->colorsFor(row, column);
    QColor ink = colors.font;
    if (c.isLink()) {
        option->font.setUnderline(true);
        // The metrics are rebuilt for the underlined font so that elision is measured with the
        // font the link is drawn in.
        option->fontMetrics = QFontMetrics(option->font);
        if (!ink.isValid())
            ink = namedColor(clHotLight, option->palette);
    }
    // a palette that has the ink already is not copied again for the cell
    const auto hasInk = [&p = option->palette, &ink] {
        return p.color(QPalette::Active, QPalette::Text) == ink && p.color(QPalette::Inactive, QPalette::Text) == ink &&
               p.color(QPalette::Disabled, QPalette::Text) == ink;
    };
    // The palette is swapped for a cached inked copy only when its Text colour differs from the
    // ink in some colour group.
    if (ink.isValid() && !hasInk())
        option->palette = inkedPalette(option->palette, ink);
    if (colors.background.isValid())
        option->backgroundBrush = colors.background;
}

const QPalette &GridDelegate::inkedPalette(const QPalette &base, const QColor &ink) const
{
    // A small cache keyed by the base palette's cache key and the ink's RGBA value. The returned
    // reference points into inked_ and holds only until a later call adds an entry or clears the
    // list, which happens at 16 entries.
    const qint64 key = base.cacheKey();
    const QRgb rgba = ink.rgba();
    for (const InkedPalette &p : inked_)
        if (p.baseKey == key && p.ink == rgba)
            return p.palette;
    // a grid uses a handful of inks; a changed palette or style starts afresh
    if (inked_.size() >= 16)
        inked_.clear();
    QPalette palette = base;
    palette.setColor(QPalette::Text, ink);
    inked_.push_back({key, rgba, palette});
    return inked_.back().palette;
}

void GridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = option.widget;
    QStyle *style = styleOf(widget);
    const int rowHeight = grid_->rowHeight();
    // A cell more than a pixel taller than a row belongs to the expanded row: its lower part is
    // filled with the window colour and everything else is painted in its top part.
    if (opt.rect.height() > rowHeight + 1) {
        // the expanded row: its lower part lies under the detail grid
        painter->fillRect(opt.rect.adjusted(0, rowHeight, 0, 0), opt.palette.color(QPalette::Window));
        opt.rect = cellTopPart(opt.rect, rowHeight);
    }
    // the current row: a tint of the highlight under the row's own colours
    if (opt.state & QStyle::State_Selected) {
        // The selected row is tinted from the cell's own background towards the highlight, by 0.32
        // while the view has focus and 0.2 without it. Its text keeps its normal colour, so each
        // cell's ink stays visible.
        const QColor base = opt.backgroundBrush.style() != Qt::NoBrush ? opt.backgroundBrush.color()
                                                                      : opt.palette.color(QPalette::Base);
        const bool focused = widget && widget->hasFocus();
        const QColor tint = blend(base, opt.palette.color(QPalette::Active, QPalette::Highlight), focused ? 0.32 : 0.2);
        opt.palette.setColor(QPalette::Highlight, tint);
        opt.palette.setColor(QPalette::HighlightedText, opt.palette.color(QPalette::Text));
    }
    // The style's focus rectangle is dropped; the frame drawn at the end marks the current cell
    // instead.
    opt.state &= ~QStyle::State_HasFocus;

    const GridColumn &c = grid_->columnAt(index.column());
    // Check boxes and expand buttons are the same on every row with equal state, so they are
    // copied from cached pictures onto a panel painted first.
    if (c.isCheckBox() || c.isExpandButton()) {
        paintPanel(painter, opt, widget);
        QRect at;
        QPixmap drawn;
        if (c.isCheckBox()) {
            at = checkBoxRect(opt.rect, widget);
            drawn = checkBoxPixmap(opt, at.size(), painter->device()->devicePixelRatioF());
        } else {
            at = expandButtonRect(opt.rect);
            drawn = expandButtonPixmap(opt, at.size(), grid_->expandedRow() == index.row(), c.expandCaption(),
                                       painter->device()->devicePixelRatioF());
        }
        painter->drawPixmap(at.topLeft(), drawn);
    } else if (!c.inspector().isEmpty()) {
        // Drawn in three passes: the background without text, then the text stopping 2 pixels
        // short of the button with no background or selection so the background is not painted
        // twice, then the button's bevel with an ellipsis.
        const QRect buttonRect = inspectorButtonRect(opt.rect);
        QStyleOptionViewItem back = opt;
        back.features &= ~QStyleOptionViewItem::HasDisplay;
        back.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &back, painter, widget);
        QStyleOptionViewItem text = opt;
        text.rect.setRight(buttonRect.left() - 2);
        text.backgroundBrush = Qt::NoBrush;
        text.state &= ~QStyle::State_Selected;
        style->drawControl(QStyle::CE_ItemViewItem, &text, painter, widget);
        QStyleOptionButton button;
        button.initFrom(widget);
        button.rect = buttonRect;
        button.state = QStyle::State_Enabled | QStyle::State_Raised;
        style->drawControl(QStyle::CE_PushButtonBevel, &button, painter, widget);
        painter->save();
        painter->setPen(opt.palette.color(QPalette::ButtonText));
        painter->drawText(buttonRect.adjusted(0, -2, 0, 0), Qt::AlignCenter, QStringLiteral("\u2026"));
        painter->restore();
    } else if (opt.text.contains(u'\n')) {
        // a value of several lines: the style lays it out as it always has
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    } else {
        paintTextCell(painter, opt, widget);
    }
    // an editable grid marks the cell that typing edits
    if (!grid_->isReadOnly() && widget && index == grid_->view()->currentIndex() &&
        grid_->cellEditable(index.column())) {
        painter->save();
        painter->setPen(QPen(opt.palette.color(QPalette::Active, QPalette::Highlight), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(opt.rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
}

QPalette::ColorGroup GridDelegate::paintPanel(QPainter *painter, const QStyleOptionViewItem &opt,
                                              const QWidget *widget) const
{
    // the selection, else the cell's own colour
    QPalette::ColorGroup group = (widget ? widget->isEnabled() : (opt.state & QStyle::State_Enabled) != 0)
                                     ? QPalette::Normal
                                     : QPalette::Disabled;
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
        group = QPalette::Inactive;
    if (opt.state & QStyle::State_Selected)
        painter->fillRect(opt.rect, opt.palette.brush(group, QPalette::Highlight));
    else if (opt.backgroundBrush.style() != Qt::NoBrush && !filledAlready(painter, opt, widget))
        painter->fillRect(opt.rect, opt.backgroundBrush);
    return group;
}

// A cell in the colour its view's viewport was filled with before the cells
// were painted needs no fill of its own (unless the view alternates rows).
bool GridDelegate::filledAlready(const QPainter *painter, const QStyleOptionViewItem &opt, const QWidget *widget)
{
    const auto *view = qobject_cast<const QAbstractItemView *>(widget);
    // Only painting straight onto the view's viewport counts, with no alternating rows, a solid
    // cell brush and an auto-filled viewport; the viewport's brush must also be solid and fully
    // opaque with the same colour.
    if (!view || painter->device() != view->viewport() || (opt.features & QStyleOptionViewItem::Alternate) ||
        opt.backgroundBrush.style() != Qt::SolidPattern || !view->viewport()->autoFillBackground())
        return false;
    const QWidget *viewport = view->viewport();
    const QBrush &filled = viewport->palette().brush(viewport->backgroundRole());
    return filled.style() == Qt::SolidPattern && filled.color() == opt.backgroundBrush.color() &&
           filled.color().alpha() == 255;
}

QPixmap GridDelegate::checkBoxPixmap(const QStyleOptionViewItem &opt, QSize size, qreal ratio) const
{
    const bool on = opt.checkState == Qt::Checked;
    const bool enabled = (opt.state & QStyle::State_Enabled) != 0;
    // the widget's colours, with the row's ink for the tick
    const QPalette &widgetColours = opt.widget ? opt.widget->palette() : QApplication::palette();
    const QColor ink = opt.palette.color(QPalette::Text);
    // Kind 0 is the check box. Its state bits are 1 for checked and 2 for enabled, and the ink is
    // part of the key because the tick is drawn in the row's Text colour.
    const PictureKey key{0, (on ? 1 : 0) | (enabled ? 2 : 0), size, ratio, widgetColours.cacheKey(), ink.rgba(), {}};
    return cachedPixmap(key, [&](QPainter &p) {
        QPalette colours = widgetColours;
        colours.setColor(QPalette::Text, ink);
        QStyleOptionViewItem box = opt;
        box.palette = colours;
        box.rect = QRect(QPoint(0, 0), size);
        // The selection is cleared from the picture so that a selected row can reuse it; the
        // tinted panel painted underneath shows the selection.
        box.state &= ~(QStyle::State_On | QStyle::State_Off | QStyle::State_NoChange | QStyle::State_Selected);
        box.state |= on ? QStyle::State_On : QStyle::State_Off;
        styleOf(opt.widget)->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, &p, opt.widget);
    });
}

QPixmap GridDelegate::expandButtonPixmap(const QStyleOptionViewItem &opt, QSize size, bool expanded,
                                         const QString &caption, qreal ratio) const
{
    const QPalette &colours = opt.widget ? opt.widget->palette() : QApplication::palette();
    // Kind 1 is the expand button, keyed by expanded or not and by its caption; its ink is fixed
    // at 0 because it uses ButtonText.
    const PictureKey key{1, expanded ? 1 : 0, size, ratio, colours.cacheKey(), 0, caption};
    return cachedPixmap(key, [&](QPainter &p) {
        QStyleOptionButton button;
        button.initFrom(opt.widget);
        button.palette = colours;
        button.rect = QRect(QPoint(0, 0), size);
        // An expanded button is sunken with a minus sign before the caption, a collapsed one
        // raised with "+ ", in a font at 90 percent of the cell's size.
        button.state = QStyle::State_Enabled | (expanded ? QStyle::State_Sunken : QStyle::State_Raised);
        styleOf(opt.widget)->drawControl(QStyle::CE_PushButtonBevel, &button, &p, opt.widget);
        QFont small = opt.font;
        small.setPointSizeF(small.pointSizeF() * 0.9);
        p.setFont(small);
        p.setPen(colours.color(QPalette::ButtonText));
        const QString text = (expanded ? QStringLiteral("\u2212 ") : QStringLiteral("+ ")) + caption;
        p.drawText(button.rect, Qt::AlignCenter,
                   QFontMetrics(small).elidedText(text, Qt::ElideRight, size.width() - 2));
    });
}

void GridDelegate::paintTextCell(QPainter *painter, const QStyleOptionViewItem &opt, const QWidget *widget) const
{
    // The panel comes first even for empty text, so empty cells still show their selection or
    // background.
    const QPalette::ColorGroup group = paintPanel(painter, opt, widget);
    const bool selected = (opt.state & QStyle::State_Selected) != 0;
    if (opt.text.isEmpty())
        return;

    // the text inside the style's margins, cut at the right with an ellipsis
    const int margin = styleOf(widget)->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect box = opt.rect.adjusted(margin, 0, -margin, 0);
    if (box.width() <= 0)
        return;
    // a link's line is drawn here: the laid-out text's own would start left of its first letter
    QFont font = opt.font;
    const bool underline = font.underline();
    font.setUnderline(false);
    // The text comes from the kept layout in laidOut; only text too wide for the box gets an
    // elided layout prepared on the spot.
    const QStaticText *laid = &laidOut(opt.text, font);
    QStaticText elided;
    if (laid->size().width() > box.width()) {
        elided.setText(opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, box.width()));
        elided.setTextFormat(Qt::PlainText);
        elided.prepare(QTransform(), font);
        laid = &elided;
    }
    // placed as the style places a laid-out text: its size rounded, then aligned in the box
    const QRect at = QStyle::alignedRect(opt.direction, opt.displayAlignment, laid->size().toSize(), box);
    const QColor ink = opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    // the painter is given back as it came: only its pen and font change here
    // (saving its whole state per cell cost more than drawing the text)
    const QPen pen = painter->pen();
    const QFont before = painter->font();
    // The font is set only when it differs from the painter's current font, which spares a font
    // change for most cells.
    const bool otherFont = !(before == font);
    if (otherFont)
        painter->setFont(font);
    painter->setPen(ink);
    painter->drawStaticText(at.topLeft(), *laid);
    if (underline) {
        const QFontMetricsF fm(font);
        // The underline sits at the ascent plus the font's underline position and runs the width
        // of the laid-out text, at least 1 pixel thick.
        const qreal y = at.top() + fm.ascent() + fm.underlinePos();
        painter->fillRect(QRectF(at.left(), y, laid->size().width(), std::max<qreal>(1, fm.lineWidth())), ink);
    }
    painter->setPen(pen);
    if (otherFont)
        painter->setFont(before);
}

QSize GridDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Every row has the grid's row height; the width is taken from the option.
    Q_UNUSED(index)
    return QSize(option.rect.width(), grid_->rowHeight());
}

QWidget *GridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const GridColumn &c = grid_->columnAt(index.column());
    const Dataset *ds = grid_->dataset();
    // A column without a field gets no editor, so the view opens nothing for it.
    if (!ds || c.fieldIndex() < 0)
        return nullptr;
    const FieldDef &def = ds->fieldDef(c.fieldIndex());
    if (def.isLookup()) {
        LookupControl *lookup = nullptr;
        // A lookup column opens either a line edit with a pick dialog or a combo box, as the
        // column's editor setting says; either one shows the lookup dataset's result field and
        // picks its key field.
        if (c.editor() == GridColumn::Editor::LookupDialog) {
            auto *edit = new LookupEdit(parent);
            edit->setDialogTitle(c.lookupTitle());
            lookup = edit;
        } else {
            lookup = new LookupCombo(parent);
        }
        lookup->setObjectName(def.name);
        lookup->setFrame(false);
        lookup->setList(def.lookupDataset.data(), def.lookupResultField, def.lookupKeyField);
        if (!c.lookupColumns().isEmpty())
            lookup->setListColumns(c.lookupColumns());
        // a pick ends the edit at once
        auto *self = const_cast<GridDelegate *>(this);
        connect(lookup, &LookupControl::closeUp, self, [self, lookup](bool) {
            // Only a close-up with a chosen item commits and closes; a close-up without a choice
            // leaves the editor open.
            if (lookup->isChosen()) {
                emit self->commitData(lookup);
                emit self->closeEditor(lookup, QAbstractItemDelegate::NoHint);
            }
        });
        return lookup;
    }
    // Plain fields use the same editors as forms, without a frame. The filled background keeps the
    // painted cell from showing through the editor.
    QWidget *editor = createFieldEditor(def, parent);
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->setFrame(false);
    editor->setAutoFillBackground(true);
    return editor;
}

void GridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const GridColumn &c = grid_->columnAt(index.column());
    const Dataset *ds = grid_->dataset();
    if (!ds || c.fieldIndex() < 0 || index.row() >= ds->recordCount())
        return;
    auto *view = static_cast<GridView *>(grid_->view());
    // Text kept after a failed commit comes first, so the user sees what they typed rather than
    // the stored value.
    const QString pending = view->takePendingText(index);
    const FieldDef &def = ds->fieldDef(c.fieldIndex());
    try {
        if (auto *lookup = qobject_cast<LookupControl *>(editor)) {
            if (!pending.isNull()) {
                lookup->setText(pending);
            } else {
                // A lookup shows the row's value of the key field; without that field, an empty
                // key.
                const int key = ds->fieldIndex(def.keyField);
                lookup->showKey(key >= 0 ? ds->value(index.row(), key) : Value());
            }
            return;
        }
        if (!pending.isNull()) {
            if (auto *line = qobject_cast<QLineEdit *>(editor)) {
                line->setText(pending);
                return;
            }
        }
        setEditorValue(editor, def, ds->value(index.row(), c.fieldIndex()));
    } catch (const std::exception &e) {
        grid_->showError(e);
    }
}

void GridDelegate::setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const
{
    const GridColumn &c = grid_->columnAt(index.column());
    Dataset *ds = grid_->dataset();
    if (!ds || c.fieldIndex() < 0)
        return;
    auto *view = static_cast<GridView *>(grid_->view());
    const FieldDef &def = ds->fieldDef(c.fieldIndex());
    const auto *line = qobject_cast<QLineEdit *>(editor);
    const QString typed = line ? line->text() : QString();
    // A lookup writes its key field rather than the field the column shows.
    int target = c.fieldIndex();
    Value value;
    try {
        if (auto *lookup = qobject_cast<LookupControl *>(editor)) {
            target = ds->requireField(def.keyField);
            if (lookup->text().isEmpty())
                value = Value();
            else if (lookup->isChosen())
                value = lookup->chosenKey();
            else
                throw DatasetError(QStringLiteral("'%1' is not in the list of %2").arg(lookup->text(), def.displayLabel()));
            // nothing to write when the key is the same
            if (ds->value(index.row(), target) == value)
                return;
        } else {
            value = editorValue(editor, def);
            const Value old = ds->value(index.row(), target);
            if (old == value)
                return;
        }
    } catch (const std::exception &e) {
        grid_->showError(e);
        // After an error, or a write the grid refused, a line editor reopens on the cell with the
        // typed text; other editors are not reopened.
        if (line)
            view->reopenEditor(index, typed);
        return;
    }
    if (!grid_->writeCell(index.row(), target, value) && line)
        view->reopenEditor(index, typed);
}

void GridDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The editor covers only the top part of an expanded row, above the detail grid.
    editor->setGeometry(cellTopPart(option.rect, grid_->rowHeight()));
}

}  // namespace qv
