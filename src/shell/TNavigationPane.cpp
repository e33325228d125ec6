/*
 * Builds an accordion of pages. Each page is a widget holding a checkable header button and an
 * items container, and only the active page's container is visible. Pages are inserted before a
 * trailing stretch so they stack at the top. entries_ keeps each page's parts for lookup by page
 * pointer, and pages_ keeps insertion order for firstVisiblePage. The first page added becomes
 * active, and clicking a header makes its page active.
 */
#include "shell/TNavigationPane.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

TNavigationPane::TNavigationPane(QWidget *parent) : QWidget(parent), layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(1);
    // The stretch stays the last item; addPage inserts each page just before it.
    layout_->addStretch(1);
}

QWidget *TNavigationPane::addPage(const QString &objectName, const QString &caption)
{
    auto *page = new QWidget(this);
    page->setObjectName(objectName);
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    auto *header = new QPushButton(caption, page);
    header->setObjectName(objectName + QStringLiteral("_Header"));
    QFont f = header->font();
    f.setBold(true);
    header->setFont(f);
    header->setCheckable(true);
    auto *items = new QWidget(page);
    items->setObjectName(objectName + QStringLiteral("_Items"));
    auto *itemsLayout = new QVBoxLayout(items);
    itemsLayout->setContentsMargins(8, 4, 4, 8);
    itemsLayout->setSpacing(2);
    pageLayout->addWidget(header);
    pageLayout->addWidget(items);
    items->hide();
    // count() - 1 is the stretch's position, so the new page lands after the earlier pages and
    // above the stretch.
    layout_->insertWidget(layout_->count() - 1, page);
    entries_.push_back({page, header, items, itemsLayout});
    pages_.push_back(page);
    connect(header, &QPushButton::clicked, this, [this, page] { setActivePage(page); });
    // Only the first page added is activated here; later pages start collapsed, with their items
    // hidden and their headers unchecked.
    if (!active_)
        setActivePage(page);
    return page;
}

const TNavigationPane::Page *TNavigationPane::find(const QWidget *page) const
{
    for (const Page &p : entries_)
        if (p.page == page)
            return &p;
    return nullptr;
}

QPushButton *TNavigationPane::addItem(QWidget *page, const QString &objectName, const QString &caption)
{
    const Page *p = find(page);
    auto *item = new QPushButton(caption, p->items);
    item->setObjectName(objectName);
    item->setFlat(true);
    item->setStyleSheet(QStringLiteral("text-align: left; padding: 2px 6px;"));
    item->setCursor(Qt::PointingHandCursor);
    p->itemsLayout->addWidget(item);
    return item;
}

QLabel *TNavigationPane::addHeading(QWidget *page, const QString &objectName, const QString &caption)
{
    const Page *p = find(page);
    auto *heading = new QLabel(caption, p->items);
    heading->setObjectName(objectName);
    QFont f = heading->font();
    f.setBold(true);
    heading->setFont(f);
    heading->setContentsMargins(0, 6, 0, 2);
    p->itemsLayout->addWidget(heading);
    return heading;
}

void TNavigationPane::setActivePage(QWidget *page)
{
    const Page *target = find(page);
    // An unknown page, including the null that firstVisiblePage returns when every page is hidden,
    // leaves the current state unchanged.
    if (!target)
        return;
    for (const Page &p : entries_) {
        // The header's checked state mirrors the visibility of its items, so exactly the active
        // header shows as pressed.
        p.items->setVisible(p.page == page);
        p.header->setChecked(p.page == page);
    }
    active_ = page;
}

QWidget *TNavigationPane::firstVisiblePage() const
{
    for (QWidget *p : pages_)
        if (!p->isHidden())
            return p;
    return nullptr;
}

QPushButton *TNavigationPane::headerOf(QWidget *page) const
{
    const Page *p = find(page);
    return p ? p->header : nullptr;
}

}  // namespace qv
