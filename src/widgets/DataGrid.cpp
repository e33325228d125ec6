/*
 * Shows a Dataset as a table: a QTableView with a custom header, a DatasetModel, a delegate and a
 * footer strip inside a sunken frame. Until the first addColumn, columns_ is built from the
 * dataset's non-hidden fields; every GridColumn setter reports back through columnChanged. Dataset
 * signals are turned into begin/end calls on the model, with syncing_ set while the grid moves the
 * model or selection itself, so viewCurrentChanged does not push that move back into the dataset.
 * The current row follows recNo both ways, one row can expand to hold a detail grid, and the title
 * menu filters and sorts the dataset.
 */
#include "widgets/DataGrid.h"

#include "data/DataErrors.h"
#include "data/Dataset.h"
#include "widgets/Dialogs.h"
#include "widgets/FieldEditors.h"
#include "widgets/GridParts.h"

#include <QApplication>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

namespace {

// Only these four types count as numbers, so only they default to right alignment in
// GridColumn::alignment.
bool isNumberType(DataType t)
{
    return t == DataType::Int || t == DataType::Int64 || t == DataType::Double || t == DataType::Decimal;
}

}  // namespace

// ---------------------------------------------------------------- GridColumn

GridColumn::GridColumn(DataGrid *grid, const QString &field) : grid_(grid), field_(field) {}

QString GridColumn::title() const
{
    // Only a null title falls back; a title set explicitly is kept even when empty. Without one,
    // the field's display label is used, and for a field missing from the dataset, its name.
    if (!title_.isNull())
        return title_;
    const Dataset *ds = grid_->dataset();
    if (ds && fieldIndex_ >= 0)
        return ds->fieldDef(fieldIndex_).displayLabel();
    return field_;
}

int GridColumn::width() const
{
    // Widths are in characters. A positive explicit width wins; otherwise the field's width is
    // capped at 60, so a 200-character field shows 60. A column with no resolved field gets 10.
    if (width_ > 0)
        return width_;
    const Dataset *ds = grid_->dataset();
    if (ds && fieldIndex_ >= 0)
        return std::min(ds->fieldDef(fieldIndex_).width(), 60);
    return 10;
}

Qt::Alignment GridColumn::alignment() const
{
    if (alignment_)
        return *alignment_;
    // Checkbox and expand-button columns are centred unless an alignment has been set.
    if (isCheckBox() || isExpandButton())
        return Qt::AlignCenter;
    const Dataset *ds = grid_->dataset();
    if (ds && fieldIndex_ >= 0 && isNumberType(ds->fieldDef(fieldIndex_).type))
        return Qt::AlignRight | Qt::AlignVCenter;
    return Qt::AlignLeft | Qt::AlignVCenter;
}

bool GridColumn::isCheckBox() const
{
    if (checkBox_)
        return *checkBox_;
    const Dataset *ds = grid_->dataset();
    // With no explicit setting, a Bool field shows as a checkbox, except in an expand-button
    // column.
    return ds && fieldIndex_ >= 0 && ds->fieldDef(fieldIndex_).type == DataType::Bool && !isExpandButton();
}

GridColumn &GridColumn::setTitle(const QString &title)
{
    title_ = title;  // a null text: the field's label again
    changed(false);
    return *this;
}

GridColumn &GridColumn::setWidth(int characters)
{
    // Passing true makes columnChanged reapply every width and hidden flag, not just repaint.
    width_ = characters;
    changed(true);
    return *this;
}

GridColumn &GridColumn::setDisplayFormat(const QString &format)
{
    format_ = format;
    changed(false);
    return *this;
}

GridColumn &GridColumn::setAlignment(Qt::Alignment alignment)
{
    // An alignment with no vertical part gets AlignVCenter. For example, AlignRight is stored as
    // AlignRight | AlignVCenter.
    if (!(alignment & Qt::AlignVertical_Mask))
        alignment |= Qt::AlignVCenter;
    alignment_ = alignment;
    changed(false);
    return *this;
}

GridColumn &GridColumn::setGroup(const QString &groupTitle)
{
    group_ = groupTitle;
    changed(true);
    return *this;
}

GridColumn &GridColumn::setCheckBox(bool on)
{
    checkBox_ = on;
    changed(false);
    return *this;
}

GridColumn &GridColumn::setToggleOnClick(bool on)
{
    // Read only when a cell is clicked, so no repaint or relayout is requested.
    toggleOnClick_ = on;
    return *this;
}

GridColumn &GridColumn::setLink(bool on)
{
    link_ = on;
    changed(false);
    return *this;
}

GridColumn &GridColumn::setReadOnly(bool on)
{
    readOnly_ = on;
    changed(false);
    return *this;
}

GridColumn &GridColumn::setVisible(bool on)
{
    visible_ = on;
    changed(true);
    return *this;
}

GridColumn &GridColumn::setExpandButton(const QString &caption)
{
    // A null caption is stored as a non-null text, so the caption is never kept as null here.
    expandCaption_ = caption.isNull() ? QStringLiteral("") : caption;
    changed(false);
    return *this;
}

GridColumn &GridColumn::setInspector(const QList<InspectorItem> &items)
{
    inspector_ = items;
    changed(false);
    return *this;
}

GridColumn &GridColumn::setLookupDropDown(const QList<ListColumn> &columns)
{
    // The lookup setters only choose how a cell is edited, so unlike the others they do not call
    // changed.
    editor_ = Editor::LookupDropDown;
    lookupColumns_ = columns;
    return *this;
}

GridColumn &GridColumn::setLookupDialog(const QList<ListColumn> &columns, const QString &title)
{
    editor_ = Editor::LookupDialog;
    lookupColumns_ = columns;
    lookupTitle_ = title;
    return *this;
}

GridColumn &GridColumn::setSuppressRepeats(bool on)
{
    suppressRepeats_ = on;
    changed(false);
    return *this;
}

void GridColumn::changed(bool geometry)
{
    // The single route from every setter to the grid. geometry says whether widths and hidden
    // flags must be reapplied; titles and the view are refreshed either way.
    grid_->columnChanged(geometry);
}

// ---------------------------------------------------------------- DataGrid

DataGrid::DataGrid(QWidget *parent)
    : QFrame(parent), model_(new DatasetModel(this)), view_(new GridView(this)), header_(new GridHeader(this)),
      footer_(new GridFooter(this))
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto *layout = new QVBoxLayout(this);
    // Margins equal to the frame width keep the frameless view and the footer inside the sunken
    // frame.
    layout->setContentsMargins(frameWidth(), frameWidth(), frameWidth(), frameWidth());
    layout->setSpacing(0);
    layout->addWidget(view_, 1);
    layout->addWidget(footer_);
    footer_->hide();
    // Focus given to the grid goes to the table view, which handles the keys.
    setFocusProxy(view_);

    view_->setObjectName(QStringLiteral("view"));
    view_->setFrameStyle(QFrame::NoFrame);
    view_->setHorizontalHeader(header_);
    view_->setModel(model_);
    view_->setItemDelegate(new GridDelegate(this));
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Editing starts disabled; only setReadOnly(false) installs edit triggers.
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setWordWrap(false);
    view_->setTextElideMode(Qt::ElideRight);
    view_->setCornerButtonEnabled(false);
    view_->setMouseTracking(true);
    view_->setTabKeyNavigation(false);
    view_->verticalHeader()->hide();
    // Fixed sections hold every row at rowHeight_, except the one expandRow resizes for a detail
    // grid.
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    header_->setObjectName(QStringLiteral("header"));
    header_->setSectionsClickable(false);
    header_->setHighlightSections(false);
    header_->setStretchLastSection(false);
    header_->setMinimumSectionSize(8);
    header_->setSectionResizeMode(QHeaderView::Interactive);
    footer_->setObjectName(QStringLiteral("footer"));

    // The footer paints per-column texts under the header's sections, so it repaints when the body
    // scrolls sideways or a section is resized. A resize also moves an open detail grid.
    connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, footer_, qOverload<>(&QWidget::update));
    connect(header_, &QHeaderView::sectionResized, footer_, qOverload<>(&QWidget::update));
    connect(header_, &QHeaderView::sectionResized, this, [this] { layoutDetail(); });
    // Sets the row height and column widths from the view's font before the grid is first shown.
    applyMetrics();
}

DataGrid::~DataGrid()
{
    // Cuts every dataset connection, so no dataset signal reaches a grid being destroyed.
    if (dataset_)
        disconnect(dataset_, nullptr, this, nullptr);
}

QTableView *DataGrid::view() const
{
    return view_;
}

QAbstractItemModel *DataGrid::model() const
{
    return model_;
}

QHeaderView *DataGrid::header() const
{
    return header_;
}

QWidget *DataGrid::footer() const
{
    return footer_;
}

Dataset *DataGrid::dataset() const
{
    return dataset_.data();
}

void DataGrid::setDataset(Dataset *dataset)
{
    if (dataset_ == dataset)
        return;
    // Any expanded row is collapsed first, because its row number means nothing in the next
    // dataset.
    collapseRow();
    if (dataset_) {
        disconnect(dataset_, nullptr, this, nullptr);
        // Title filters were installed as the old dataset's predicate; they are removed from it
        // and dropped here.
        if (!filters_.empty())
            dataset_->setFilterPredicate({});
    }
    filters_.clear();
    // The swap sits between beginReset and endReset, so the view never reads columns resolved
    // against the wrong dataset.
    model_->beginReset();
    dataset_ = dataset;
    if (dataset_) {
        connect(dataset_, &Dataset::modelAboutToBeReset, this, &DataGrid::onAboutToReset);
        connect(dataset_, &Dataset::modelReset, this, &DataGrid::onReset);
        connect(dataset_, &Dataset::rowAboutToBeInserted, this, &DataGrid::onRowAboutToBeInserted);
        connect(dataset_, &Dataset::rowInserted, this, &DataGrid::onRowInserted);
        connect(dataset_, &Dataset::rowAboutToBeRemoved, this, &DataGrid::onRowAboutToBeRemoved);
        connect(dataset_, &Dataset::rowRemoved, this, &DataGrid::onRowRemoved);
        connect(dataset_, &Dataset::rowChanged, this, &DataGrid::onRowChanged);
        connect(dataset_, &Dataset::valuesChanged, this, &DataGrid::onValuesChanged);
        connect(dataset_, &Dataset::currentRowChanged, this, &DataGrid::onCurrentRowChanged);
        connect(dataset_, &Dataset::stateChanged, view_->viewport(), qOverload<>(&QWidget::update));
        // When the dataset is destroyed, the QPointer is already null. resolveColumns then sets
        // every field index to -1, and the model resets to empty while the columns themselves are
        // kept.
        connect(dataset_, &QObject::destroyed, this, [this] {
            collapseRow();
            model_->beginReset();
            filters_.clear();
            resolveColumns();
            model_->endReset();
        });
    }
    // Field-made columns are rebuilt from the new dataset. Columns the grid was given are kept and
    // only re-resolved by field name.
    if (autoColumns_)
        buildDefaultColumns();
    resolveColumns();
    model_->endReset();
    applyColumnWidths();
    syncCurrent();
}

// ---------------------------------------------------------------- columns

GridColumn &DataGrid::addColumn(const QString &field, const QString &title, int width)
{
    if (autoColumns_) {
        // the first column of the grid's own replaces those made from the fields
        model_->beginReset();
        autoColumns_ = false;
        columns_.clear();
        addColumnEntry(field, title, width);
        model_->endReset();
        applyColumnWidths();
    } else {
        // one column more: the others keep their places and widths
        const int at = columnCount();
        model_->beginInsertColumn(at);
        addColumnEntry(field, title, width);
        model_->endInsertColumn();
        // Only the new column's width and visibility are applied, so widths the user dragged on
        // other columns stay.
        applyColumnWidths(at);
    }
    syncCurrent();
    return columns_.back();
}

void DataGrid::addColumnEntry(const QString &field, const QString &title, int width)
{
    columns_.emplace_back(this, field);
    GridColumn &c = columns_.back();
    // A null title leaves title_ null, so title() falls back to the field's label.
    if (!title.isNull())
        c.title_ = title;
    c.width_ = width;
    // Resolves to -1 with no dataset, or when the field is missing. Such a column shows empty
    // cells and is never editable or sortable.
    c.fieldIndex_ = dataset_ ? dataset_->fieldIndex(c.field()) : -1;
}

GridColumn *DataGrid::column(const QString &field)
{
    const int i = columnIndex(field);
    return i < 0 ? nullptr : &columns_[static_cast<std::size_t>(i)];
}

GridColumn &DataGrid::columnAt(int index)
{
    return columns_.at(static_cast<std::size_t>(index));
}

const GridColumn &DataGrid::columnAt(int index) const
{
    return columns_.at(static_cast<std::size_t>(index));
}

int DataGrid::columnIndex(const QString &field) const
{
    // Field names match case-insensitively; with duplicates, the first column wins.
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].field().compare(field, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

void DataGrid::clearColumns()
{
    model_->beginReset();
    columns_.clear();
    // The grid stays in its own-columns mode, so a later dataset or reset does not bring field
    // columns back.
    autoColumns_ = false;
    model_->endReset();
    applyColumnWidths();
}

void DataGrid::setColumnReadOnly(const QString &field, bool readOnly)
{
    if (GridColumn *c = column(field))
        c->setReadOnly(readOnly);
}

void DataGrid::buildDefaultColumns()
{
    columns_.clear();
    if (!dataset_)
        return;
    for (int i = 0; i < dataset_->fieldCount(); ++i) {
        const FieldDef &def = dataset_->fieldDef(i);
        // Hidden fields get no default column.
        if (!def.hidden)
            columns_.emplace_back(this, def.name);
    }
}

void DataGrid::resolveColumns()
{
    for (GridColumn &c : columns_)
        c.fieldIndex_ = dataset_ ? dataset_->fieldIndex(c.field()) : -1;
}

void DataGrid::columnChanged(bool geometry)
{
    // Only geometry changes reapply widths. Every change refreshes titles and relayouts the view,
    // then repaints the header, body and footer.
    if (geometry)
        applyColumnWidths();
    model_->titlesChanged();
    relayoutView();
    header_->viewport()->update();
    view_->viewport()->update();
    footer_->update();
}

void DataGrid::applyColumnWidths(int first)
{
    for (int i = first; i < columnCount(); ++i) {
        const GridColumn &c = columnAt(i);
        // The character count is turned into pixels at the view's font. A hidden column keeps its
        // width for when it is shown again.
        view_->setColumnWidth(i, charactersToPixels(view_, c.width()));
        view_->setColumnHidden(i, !c.isVisible());
    }
    // Remembered so onReset can tell whether the column count changed since widths were last
    // applied.
    appliedColumnCount_ = columnCount();
    // the header's height depends on the group titles
    relayoutView();
    footer_->update();
    layoutDetail();
}

void DataGrid::applyMetrics()
{
    const QFontMetrics fm = view_->fontMetrics();
    // Rows are the font height plus 6 pixels; a 16-pixel font gives 22-pixel rows.
    rowHeight_ = fm.height() + 6;
    view_->verticalHeader()->setDefaultSectionSize(rowHeight_);
    view_->verticalHeader()->setMinimumSectionSize(4);
    applyColumnWidths();
}

void DataGrid::relayoutView()
{
    // A hidden grid (a screen being built adds its columns one at a time)
    // lays its view out once, when it is shown; the table view itself keeps
    // its header in step with each column added meanwhile.
    if (!isVisible()) {
        relayoutDue_ = true;
        return;
    }
    relayoutDue_ = false;
    view_->relayout();
}

void DataGrid::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    if (relayoutDue_) {
        relayoutDue_ = false;
        view_->relayout();
    }
}

void DataGrid::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // A new font or style changes character widths and text height, so the row height and every
    // column width are worked out again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        applyMetrics();
}

// ---------------------------------------------------------------- editing

void DataGrid::setReadOnly(bool readOnly)
{
    readOnly_ = readOnly;
    // When editable, a double click, the edit key or any typed key opens the cell editor.
    view_->setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers
                                    : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                          QAbstractItemView::AnyKeyPressed);
    view_->viewport()->update();
}

bool DataGrid::cellEditable(int column) const
{
    // Editable only when the grid, the dataset, the column and the field all allow it. Links,
    // expand buttons and unresolved columns never are, and neither is an index outside the
    // columns.
    if (readOnly_ || !dataset_ || !dataset_->isOpen() || dataset_->isReadOnly())
        return false;
    if (column < 0 || column >= columnCount())
        return false;
    const GridColumn &c = columnAt(column);
    if (c.isReadOnly() || c.isLink() || c.isExpandButton() || c.fieldIndex() < 0)
        return false;
    return !dataset_->fieldDef(c.fieldIndex()).readOnly;
}

void DataGrid::showError(const std::exception &e)
{
    // The program's Error carries its own message for the user; any other exception shows its
    // what() text.
    if (const auto *err = dynamic_cast<const Error *>(&e))
        Dialogs::instance().error(err->message());
    else
        Dialogs::instance().error(QString::fromUtf8(e.what()));
}

bool DataGrid::writeCell(int row, int fieldIndex, const Value &value)
{
    if (!dataset_)
        return false;
    try {
        // The dataset is moved to the row first; if the move is refused, nothing is written and
        // false is returned.
        if (dataset_->recNo() != row && !dataset_->moveTo(row))
            return false;
        // Edit state is entered only once, so further writes to the same row share one edit.
        if (!dataset_->isEditing())
            dataset_->edit();
        dataset_->setValue(fieldIndex, value);
        return true;
    } catch (const std::exception &e) {
        showError(e);
        return false;
    }
}

void DataGrid::insertRow()
{
    if (readOnly_ || !allowInsert_ || !dataset_ || !dataset_->isOpen() || dataset_->isReadOnly())
        return;
    try {
        // An empty dataset is appended to; any other gets insert.
        if (dataset_->isEmpty())
            dataset_->append();
        else
            dataset_->insert();
    } catch (const std::exception &e) {
        showError(e);
        return;
    }
    // Puts the view's cursor on the first visible, editable column of the new row. syncing_ keeps
    // viewCurrentChanged from moving the dataset in response.
    for (int i = 0; i < columnCount(); ++i) {
        if (columnAt(i).isVisible() && cellEditable(i)) {
            syncing_ = true;
            view_->setCurrentIndex(model_->index(dataset_->recNo(), i));
            syncing_ = false;
            break;
        }
    }
}

void DataGrid::deleteRow()
{
    if (readOnly_ || !allowDelete_ || !dataset_ || !dataset_->isOpen() || dataset_->isReadOnly())
        return;
    try {
        // Deleting a row still being inserted cancels the insert without asking.
        if (dataset_->state() == DatasetState::Insert) {
            dataset_->cancel();
            return;
        }
        if (dataset_->isEmpty())
            return;
        if (!Dialogs::instance().confirmYes(tr("Delete record?")))
            return;
        dataset_->deleteRecord();
    } catch (const std::exception &e) {
        showError(e);
    }
}

void DataGrid::toggleCheck(int row, int column)
{
    if (!cellEditable(column) || !columnAt(column).isCheckBox())
        return;
    const int f = columnAt(column).fieldIndex();
    bool current = false;
    try {
        current = dataset_->row(row).asBool(f);
    } catch (const std::exception &e) {
        showError(e);
        return;
    }
    // The negated value goes through writeCell, so a tick moves to the row and enters edit state
    // like typed input.
    writeCell(row, f, Value(!current));
}

void DataGrid::activateLink(int row, int column)
{
    if (!dataset_ || !dataset_->isOpen() || row < 0 || row >= dataset_->recordCount())
        return;
    const GridColumn &c = columnAt(column);
    if (!c.isLink())
        return;
    // The signal carries the cell's displayed text, formatted as the grid shows it, not the raw
    // value.
    emit linkClicked(cellText(row, column), c.field());
}

// ---------------------------------------------------------------- colours and text

CellColors DataGrid::colorsFor(int row, int column) const
{
    CellColors colors;
    // With no handler, or for a row outside the dataset, the default colours are returned.
    if (!colorHandler_ || !dataset_ || !dataset_->isOpen() || row < 0 || row >= dataset_->recordCount())
        return colors;
    try {
        colorHandler_(dataset_->row(row), columnAt(column).field(), colors);
    } catch (const std::exception &) {
        // a colour rule that cannot read its row leaves the grid's colours
    }
    return colors;
}

QString DataGrid::cellText(int row, int column) const
{
    if (!dataset_ || !dataset_->isOpen() || row < 0 || row >= dataset_->recordCount())
        return {};
    const GridColumn &c = columnAt(column);
    const int f = c.fieldIndex();
    if (f < 0)
        return {};
    try {
        // A value equal to the row above is blanked; row 0 always shows. Values A, A, B display as
        // A, blank, B.
        if (c.suppressRepeats() && row > 0 && dataset_->value(row, f) == dataset_->value(row - 1, f))
            return {};
        // With no display format the dataset's own display text is used; otherwise the value is
        // formatted with the column's format.
        if (c.displayFormat().isEmpty())
            return dataset_->displayText(row, f);
        return formatValue(dataset_->value(row, f), c.displayFormat());
    } catch (const std::exception &) {
        return {};
    }
}

void DataGrid::setCellColorHandler(CellColorHandler handler)
{
    colorHandler_ = std::move(handler);
    // Every cell is refreshed, since the new handler may colour any of them.
    model_->allChanged();
}

// ---------------------------------------------------------------- footer

void DataGrid::setFooterVisible(bool visible)
{
    footer_->setVisible(visible);
}

bool DataGrid::isFooterVisible() const
{
    // isHidden rather than isVisible, so the answer is the footer's own setting even while the
    // grid is not on screen.
    return !footer_->isHidden();
}

void DataGrid::setFooterText(const QString &field, const QString &text)
{
    // Keys are lowercased, so footer texts match fields in any case.
    footerTexts_.insert(field.toLower(), text);
    footer_->update();
}

QString DataGrid::footerText(const QString &field) const
{
    return footerTexts_.value(field.toLower());
}

void DataGrid::clearFooter()
{
    footerTexts_.clear();
    footer_->update();
}

// ---------------------------------------------------------------- title menu

void DataGrid::showTitleMenu(int column, const QPoint &globalPos)
{
    if (!titleMenuEnabled_ || column < 0 || column >= columnCount())
        return;
    // A menu still open from an earlier request is disposed of, so only one title menu exists at a
    // time.
    if (titleMenu_)
        titleMenu_->deleteLater();
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("titleMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const GridColumn &c = columnAt(column);
    const QString field = c.field();
    // Filtering by value needs an open, non-empty dataset and a resolved column that is not an
    // expand button.
    const bool hasRow = dataset_ && dataset_->isOpen() && !dataset_->isEmpty() && c.fieldIndex() >= 0 &&
                        !c.isExpandButton();
    QString shown;
    if (hasRow) {
        if (c.isCheckBox()) {
            shown = dataset_->currentRow().asBool(c.fieldIndex()) ? tr("Ticked") : tr("Not Ticked");
        } else {
            shown = cellText(dataset_->recNo(), column);
            if (shown.isEmpty())
                shown = tr("(empty)");
            else
                shown = QStringLiteral("\"%1\"").arg(shown.length() > 40 ? shown.left(40) + QChar(0x2026) : shown);
        }
    }
    QAction *filter = menu->addAction(hasRow ? tr("Filter by %1").arg(shown) : tr("Filter by Value"));
    filter->setObjectName(QStringLiteral("actFilterByValue"));
    filter->setEnabled(hasRow);
    // The lambda captures the field name, not the column index, so it still finds the right field
    // if columns change while the menu is open.
    connect(filter, &QAction::triggered, this, [this, field] { filterByCurrentValue(field); });
    QAction *clear = menu->addAction(tr("Clear Filter"));
    clear->setObjectName(QStringLiteral("actClearFilter"));
    clear->setEnabled(hasTitleFilter());
    connect(clear, &QAction::triggered, this, &DataGrid::clearTitleFilter);
    menu->addSeparator();
    const bool sortable = dataset_ && c.fieldIndex() >= 0 && !c.isExpandButton();
    QAction *asc = menu->addAction(tr("Sort Ascending"));
    asc->setObjectName(QStringLiteral("actSortAscending"));
    asc->setEnabled(sortable);
    connect(asc, &QAction::triggered, this, [this, field] { sortBy(field, Qt::AscendingOrder); });
    QAction *desc = menu->addAction(tr("Sort Descending"));
    desc->setObjectName(QStringLiteral("actSortDescending"));
    desc->setEnabled(sortable);
    connect(desc, &QAction::triggered, this, [this, field] { sortBy(field, Qt::DescendingOrder); });
    QAction *original = menu->addAction(tr("Original Order"));
    original->setObjectName(QStringLiteral("actOriginalOrder"));
    // Enabled only while a sort is set; choosing it clears the sort by passing an empty field.
    original->setEnabled(dataset_ && !dataset_->sort().isEmpty());
    connect(original, &QAction::triggered, this, [this] { sortBy(QString(), Qt::AscendingOrder); });
    titleMenu_ = menu;
    menu->popup(globalPos);
}

bool DataGrid::isFilteredBy(const QString &field) const
{
    return std::any_of(filters_.begin(), filters_.end(),
                       [&](const auto &f) { return f.first.compare(field, Qt::CaseInsensitive) == 0; });
}

void DataGrid::filterByCurrentValue(const QString &field)
{
    if (!dataset_ || !dataset_->isOpen() || dataset_->isEmpty())
        return;
    const int f = dataset_->fieldIndex(field);
    if (f < 0)
        return;
    // Filters accumulate. Each choice adds another field-equals-value test, and a row must pass
    // every one.
    filters_.emplace_back(field, dataset_->currentRow().value(f));
    applyTitleFilter();
}

void DataGrid::clearTitleFilter()
{
    if (filters_.empty())
        return;
    filters_.clear();
    applyTitleFilter();
}

void DataGrid::applyTitleFilter()
{
    if (dataset_) {
        // Filters whose field is not in the dataset are left out of the predicate rather than
        // hiding every row.
        std::vector<std::pair<int, Value>> tests;
        for (const auto &[field, value] : filters_) {
            const int f = dataset_->fieldIndex(field);
            if (f >= 0)
                tests.emplace_back(f, value);
        }
        try {
            if (tests.empty()) {
                dataset_->setFilterPredicate({});
            } else {
                // The predicate holds its own copy of the tests. A value that cannot be read hides
                // the row.
                dataset_->setFilterPredicate([tests](const Row &row) {
                    for (const auto &[column, value] : tests) {
                        try {
                            if (!(row.value(column) == value))
                                return false;
                        } catch (const std::exception &) {
                            return false;
                        }
                    }
                    return true;
                });
            }
        } catch (const std::exception &e) {
            showError(e);
        }
    }
    // The header repaints and the signal fires even without a dataset, so filter marks and
    // listeners stay in step.
    header_->viewport()->update();
    emit titleFilterChanged();
}

void DataGrid::sortBy(const QString &field, Qt::SortOrder order)
{
    if (!dataset_)
        return;
    try {
        // An empty field clears the sort; otherwise the order is a field name with " asc" or "
        // desc" appended.
        if (field.isEmpty())
            dataset_->setSort(QString());
        else
            dataset_->setSort(field + (order == Qt::AscendingOrder ? QStringLiteral(" asc") : QStringLiteral(" desc")));
    } catch (const std::exception &e) {
        showError(e);
    }
    header_->viewport()->update();
}

// ---------------------------------------------------------------- dataset signals

void DataGrid::onAboutToReset()
{
    collapseRow();
    // syncing_ stays set until onReset, so selection changes the model reset causes do not move
    // the dataset.
    syncing_ = true;
    model_->beginReset();
}

void DataGrid::onReset()
{
    if (autoColumns_)
        buildDefaultColumns();
    resolveColumns();
    model_->endReset();
    syncing_ = false;
    // Widths are reapplied only when the column count changed or field columns were rebuilt. A
    // refresh with the same columns keeps widths the user set.
    if (appliedColumnCount_ != columnCount() || autoColumns_)
        applyColumnWidths();
    header_->viewport()->update();
    footer_->update();
}

void DataGrid::onRowAboutToBeInserted(int pos)
{
    // An expanded row is collapsed before rows shift, since its number would otherwise point at
    // another row.
    if (expandedRow_ >= 0)
        collapseRow();
    syncing_ = true;
    model_->beginInsert(pos);
}

void DataGrid::onRowInserted(int)
{
    model_->endInsert();
    syncing_ = false;
}

void DataGrid::onRowAboutToBeRemoved(int pos)
{
    if (expandedRow_ >= 0)
        collapseRow();
    syncing_ = true;
    model_->beginRemove(pos);
}

void DataGrid::onRowRemoved(int)
{
    model_->endRemove();
    syncing_ = false;
}

void DataGrid::onRowChanged(int pos)
{
    // A negative position skips the row itself; with -1, only row 0 is refreshed below.
    if (pos >= 0)
        model_->rowChanged(pos);
    // a colour or a suppressed repeat may depend on the row above
    if (pos + 1 < model_->rowCount())
        model_->rowChanged(pos + 1);
}

void DataGrid::onValuesChanged()
{
    model_->allChanged();
}

void DataGrid::onCurrentRowChanged(int pos)
{
    // Moving to any other row closes the expanded one.
    if (expandedRow_ >= 0 && pos != expandedRow_)
        collapseRow();
    syncCurrent();
}

// ---------------------------------------------------------------- current row

void DataGrid::syncCurrent()
{
    QItemSelectionModel *sel = view_->selectionModel();
    const int row = dataset_ && dataset_->isOpen() ? dataset_->recNo() : -1;
    // A closed dataset, or a recNo outside the model, clears the selection.
    if (row < 0 || row >= model_->rowCount()) {
        syncing_ = true;
        sel->clear();
        syncing_ = false;
        return;
    }
    // Keeps the view's current column if it is visible, or else takes the first visible column;
    // with none visible, nothing is selected.
    int column = view_->currentIndex().isValid() ? view_->currentIndex().column() : -1;
    if (column < 0 || view_->isColumnHidden(column)) {
        column = -1;
        for (int i = 0; i < columnCount() && column < 0; ++i)
            if (!view_->isColumnHidden(i))
                column = i;
    }
    if (column < 0)
        return;
    const QModelIndex index = model_->index(row, column);
    syncing_ = true;
    // Selects only when the index or row selection differ, so repeated syncs do not raise
    // selection signals.
    if (view_->currentIndex() != index || !sel->isRowSelected(row, {}))
        sel->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    syncing_ = false;

    // only vertically: the columns in view stay where the user put them
    view_->layoutNow();
    QScrollBar *bar = view_->verticalScrollBar();
    const int top = view_->rowViewportPosition(row);
    const int height = std::min(view_->rowHeight(row), view_->viewport()->height());
    // Scrolls by the least amount. With a 200-pixel viewport and a 22-pixel row at top 190, the
    // bar moves by 12. Capping the height at the viewport keeps an expanded row taller than the
    // view aligned to its top.
    if (top < 0)
        bar->setValue(bar->value() + top);
    else if (top + height > view_->viewport()->height())
        bar->setValue(bar->value() + top + height - view_->viewport()->height());
}

void DataGrid::viewCurrentChanged(int row)
{
    // Ignores changes the grid made itself, and moves to the row that is already current.
    if (syncing_ || !dataset_ || !dataset_->isOpen() || row < 0)
        return;
    if (row == dataset_->recNo())
        return;
    // The restore is posted on a zero timer, so the selection is put back after the view finishes
    // the change that called this.
    const auto restore = [this] { QTimer::singleShot(0, this, [this] { syncCurrent(); }); };
    if (view_->commitFailed()) {
        // the cell being left refused its value: stay on its row
        view_->setCommitFailed(false);
        restore();
        return;
    }
    if (expandedRow_ >= 0 && expandedRow_ != row)
        collapseRow();
    try {
        // A refusal that throws shows the error and puts the selection back on the dataset's row.
        dataset_->moveTo(row);
    } catch (const std::exception &e) {
        showError(e);
        restore();
    }
}

// ---------------------------------------------------------------- expandable rows

void DataGrid::setDetailGrid(DataGrid *detail)
{
    if (detail_ == detail)
        return;
    collapseRow();
    if (detail_)
        disconnect(detail_->model(), nullptr, this, nullptr);
    detail_ = detail;
    if (!detail_)
        return;
    // The detail becomes a child of the viewport and is positioned by layoutDetail in the expanded
    // row's extra height.
    detail_->setParent(view_->viewport());
    detail_->hide();
    // When the detail's row count changes, the expanded row is resized and the detail placed
    // again.
    const auto relayout = [this] {
        if (expandedRow_ >= 0) {
            view_->verticalHeader()->resizeSection(expandedRow_, rowHeight_ + detailHeight() + 6);
            layoutDetail();
        }
    };
    connect(detail_->model(), &QAbstractItemModel::modelReset, this, relayout);
    connect(detail_->model(), &QAbstractItemModel::rowsInserted, this, relayout);
    connect(detail_->model(), &QAbstractItemModel::rowsRemoved, this, relayout);
}

int DataGrid::detailHeight() const
{
    if (!detail_)
        return 0;
    // Room for 2 to 8 rows: an empty detail still gets two rows, and one with 20 rows gets eight
    // and scrolls.
    const int rows = std::clamp(detail_->model()->rowCount(), 2, 8);
    // For example, a 24-pixel header, 3 rows of 22 and a 1-pixel frame give 24 + 66 + 2 + 2 = 94
    // pixels.
    int h = detail_->header()->sizeHint().height() + rows * detail_->rowHeight() + 2 * detail_->frameWidth() + 2;
    if (detail_->isFooterVisible())
        h += detail_->footer()->sizeHint().height();
    // The horizontal scroll bar adds height only when the detail can actually scroll sideways.
    if (detail_->view()->horizontalScrollBar()->maximum() > 0)
        h += detail_->view()->horizontalScrollBar()->sizeHint().height();
    return h;
}

void DataGrid::expandRow(int pos)
{
    if (!detail_ || !dataset_ || !dataset_->isOpen() || pos < 0 || pos >= model_->rowCount() || pos == expandedRow_)
        return;
    collapseRow();
    if (dataset_->recNo() != pos) {
        try {
            dataset_->moveTo(pos);
        } catch (const std::exception &e) {
            showError(e);
            return;
        }
    }
    expandedRow_ = pos;
    // rowExpanded fires before any sizing, so a handler can load the detail. If the handler
    // collapses the row, nothing is shown.
    emit rowExpanded(pos);
    if (expandedRow_ != pos)
        return;  // the handler collapsed it again
    // The section grows to the row line, the detail and a 6-pixel margin.
    view_->verticalHeader()->resizeSection(pos, rowHeight_ + detailHeight() + 6);
    layoutDetail();
    detail_->show();
    // bring the detail into view
    view_->layoutNow();
    QScrollBar *bar = view_->verticalScrollBar();
    const int top = view_->rowViewportPosition(pos);
    const int bottom = top + view_->rowHeight(pos);
    if (bottom > view_->viewport()->height())
        bar->setValue(bar->value() + std::min(top, bottom - view_->viewport()->height()));
    view_->viewport()->update();
}

void DataGrid::collapseRow()
{
    if (expandedRow_ < 0)
        return;
    const int pos = expandedRow_;
    // Cleared before resizing and emitting, so handlers of rowCollapsed see no expanded row.
    expandedRow_ = -1;
    // The row may already be gone after a removal or reset, so only an existing section is
    // resized.
    if (pos < view_->verticalHeader()->count())
        view_->verticalHeader()->resizeSection(pos, rowHeight_);
    if (detail_)
        detail_->hide();
    view_->viewport()->update();
    emit rowCollapsed(pos);
}

void DataGrid::toggleExpand(int row)
{
    if (expandedRow_ == row)
        collapseRow();
    else
        expandRow(row);
}

void DataGrid::layoutDetail()
{
    if (!detail_ || expandedRow_ < 0)
        return;
    // The detail is indented by three average characters plus 6 pixels, and is at least 80 pixels
    // wide.
    const int indent = 3 * view_->fontMetrics().averageCharWidth() + 6;
    // Starts just below the expanded row's own line, inside the extra height.
    const int top = view_->rowViewportPosition(expandedRow_) + rowHeight_ + 2;
    const int width = std::max(view_->viewport()->width() - indent - 6, 80);
    detail_->setGeometry(indent, top, width, detailHeight());
}

// ---------------------------------------------------------------- inspector

void DataGrid::showInspector(int row, int column)
{
    if (!dataset_ || !dataset_->isOpen() || row < 0 || row >= dataset_->recordCount())
        return;
    const GridColumn &c = columnAt(column);
    // A Qt::Popup closes on a click outside it, and WA_DeleteOnClose frees it on closing.
    auto *popup = new QFrame(this, Qt::Popup);
    popup->setObjectName(QStringLiteral("inspector"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    auto *form = new QFormLayout(popup);
    form->setContentsMargins(10, 8, 10, 8);
    form->setHorizontalSpacing(16);
    form->setVerticalSpacing(4);
    // One form row per inspector item: its caption and that field's display text for the row.
    // Unknown fields and unreadable values show blank.
    for (const GridColumn::InspectorItem &item : c.inspector()) {
        QString text;
        const int f = dataset_->fieldIndex(item.field);
        if (f >= 0) {
            try {
                text = dataset_->displayText(row, f);
            } catch (const std::exception &) {
            }
        }
        auto *value = new QLabel(text, popup);
        value->setObjectName(item.field);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setMinimumWidth(charactersToPixels(value, 10));
        form->addRow(item.caption, value);
    }
    const QRect cell = cellRect(row, c.field());
    popup->adjustSize();
    // Aligns the popup's right edge with the cell's right edge, one row height below the cell's
    // top.
    popup->move(view_->viewport()->mapToGlobal(QPoint(cell.right() - popup->width() + 1, cell.top() + rowHeight_)));
    popup->show();
}

// ---------------------------------------------------------------- geometry

QRect DataGrid::cellRect(int pos, const QString &field) const
{
    const int column = columnIndex(field);
    if (column < 0 || pos < 0 || pos >= model_->rowCount())
        return {};
    // Pending layout is done first, so the rect matches the current widths and the expanded row's
    // height.
    view_->layoutNow();
    return cellTopPart(view_->visualRect(model_->index(pos, column)), rowHeight_);
}

QRect DataGrid::titleRect(const QString &field) const
{
    const int column = columnIndex(field);
    if (column < 0)
        return {};
    // In header viewport coordinates: the section's position and size, with the header's full
    // height.
    return QRect(header_->sectionViewportPosition(column), 0, header_->sectionSize(column), header_->height());
}

QRect DataGrid::buttonRect(int pos, const QString &field) const
{
    const QRect cell = cellRect(pos, field);
    if (cell.isEmpty())
        return {};
    const GridColumn &c = columnAt(columnIndex(field));
    // An expand button takes precedence over an inspector button; other columns have no button.
    if (c.isExpandButton())
        return expandButtonRect(cell);
    if (!c.inspector().isEmpty())
        return inspectorButtonRect(cell);
    return {};
}

QRect DataGrid::linkRect(int pos, const QString &field) const
{
    const QRect cell = cellRect(pos, field);
    if (cell.isEmpty())
        return {};
    const int column = columnIndex(field);
    // The link area depends on the displayed text's width and the column's alignment within the
    // cell.
    return linkTextRect(cell, cellText(pos, column), columnAt(column).alignment(), view_);
}

}  // namespace qv
