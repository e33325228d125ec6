#pragma once

// The parts a DataGrid is made of; for the grid's own use.

#include "widgets/DataGrid.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <QTableView>

#include <vector>

namespace qv {

// The dataset's rows as a table model: rows from the record count, values
// read when a cell asks for them.
class DatasetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { FieldRole = Qt::UserRole + 1, LinkRole };

    explicit DatasetModel(DataGrid *grid);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    // Driven by the grid from the dataset's signals.
    void beginReset() { beginResetModel(); }
    void endReset() { endResetModel(); }
    void beginInsert(int row) { beginInsertRows({}, row, row); }
    void beginInsertColumn(int column) { beginInsertColumns({}, column, column); }
    void endInsertColumn() { endInsertColumns(); }
    void endInsert() { endInsertRows(); }
    void beginRemove(int row) { beginRemoveRows({}, row, row); }
    void endRemove() { endRemoveRows(); }
    void rowChanged(int row);
    void allChanged();
    void titlesChanged();

private:
    DataGrid *grid_;
};

class GridView : public QTableView {
    Q_OBJECT
public:
    explicit GridView(DataGrid *grid);

    void layoutNow() { executeDelayedItemsLayout(); }
    void relayout() { updateGeometries(); }
    // Opens the cell's editor again with the text that was refused.
    void reopenEditor(const QModelIndex &index, const QString &text);
    QString takePendingText(const QModelIndex &index);
    bool commitFailed() const { return commitFailed_; }
    void setCommitFailed(bool failed) { commitFailed_ = failed; }

    // The lines between the cells are plain fills drawn after the cells
    // (true, the default), or the table view's own pen lines (false). The
    // pen draws a vertical line as one span per pixel row and hands long
    // runs of spans to a thread pool, which cost a fifth of a grid's paint.
    void setLinesByFills(bool on);
    bool linesByFills() const { return linesByFills_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;

private:
    bool inDetailArea(const QPoint &pos, const QModelIndex &index) const;

    DataGrid *grid_;
    QPersistentModelIndex pressed_;
    QPersistentModelIndex pendingIndex_;
    QString pendingText_;
    bool commitFailed_ = false;
    bool linesByFills_ = false;
};

// Titles in one line, or two when a column has a group title: the group's
// band over its columns, the titles of the others over both lines.
class GridHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit GridHeader(DataGrid *grid);

    bool twoLines() const;
    int lineHeight() const;
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void drawCell(QPainter *painter, const QRect &rect, int logicalIndex, const QString &text,
                  Qt::Alignment alignment, bool marks) const;

    DataGrid *grid_;
};

// The footer line: one text per column, under the rows, following the
// columns' positions as they scroll and resize.
class GridFooter : public QWidget {
    Q_OBJECT
public:
    explicit GridFooter(DataGrid *grid);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DataGrid *grid_;
};

class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit GridDelegate(DataGrid *grid);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    // Boxes are toggled by the view (where the grid draws them), not here.
    bool editorEvent(QEvent *, QAbstractItemModel *, const QStyleOptionViewItem &, const QModelIndex &) override
    {
        return false;
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    // A plain text cell, drawn as the style draws an item view's cell, with
    // the laid-out text of each value kept for the next paint (of any grid).
    void paintTextCell(QPainter *painter, const QStyleOptionViewItem &opt, const QWidget *widget) const;
    QPalette::ColorGroup paintPanel(QPainter *painter, const QStyleOptionViewItem &opt, const QWidget *widget) const;
    static bool filledAlready(const QPainter *painter, const QStyleOptionViewItem &opt, const QWidget *widget);
    // The box and the expand button look the same on every row: drawn once, then copied.
    QPixmap checkBoxPixmap(const QStyleOptionViewItem &opt, QSize size, qreal ratio) const;
    QPixmap expandButtonPixmap(const QStyleOptionViewItem &opt, QSize size, bool expanded, const QString &caption,
                               qreal ratio) const;
    // The view's palette with the text in another ink: made once per ink and
    // shared by the cells that use it (a palette changed per cell is copied
    // per cell).
    const QPalette &inkedPalette(const QPalette &base, const QColor &ink) const;

    DataGrid *grid_;
    struct InkedPalette {
        qint64 baseKey;
        QRgb ink;
        QPalette palette;
    };
    mutable std::vector<InkedPalette> inked_;
};

// Hit areas of a cell (viewport coordinates), shared by painting and clicks.
QRect cellTopPart(const QRect &cell, int rowHeight);
QRect checkBoxRect(const QRect &cell, const QWidget *view);
QRect expandButtonRect(const QRect &cell);
QRect inspectorButtonRect(const QRect &cell);
QRect linkTextRect(const QRect &cell, const QString &text, Qt::Alignment alignment, const QWidget *view);

}  // namespace qv
