#pragma once

#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace qv {

// The navigation pane: one header button per page; the active page's items
// and headings show below the headers. A page object (named after the page)
// holds its header and its items; hiding it hides the whole page.
class TNavigationPane : public QWidget {
    Q_OBJECT
public:
    explicit TNavigationPane(QWidget *parent = nullptr);

    QWidget *addPage(const QString &objectName, const QString &caption);
    QPushButton *addItem(QWidget *page, const QString &objectName, const QString &caption);
    QLabel *addHeading(QWidget *page, const QString &objectName, const QString &caption);

    void setActivePage(QWidget *page);
    QWidget *activePage() const { return active_; }
    // The first page that is not hidden.
    QWidget *firstVisiblePage() const;
    const std::vector<QWidget *> &pages() const { return pages_; }
    QPushButton *headerOf(QWidget *page) const;

private:
    struct Page {
        QWidget *page;
        QPushButton *header;
        QWidget *items;
        QVBoxLayout *itemsLayout;
    };
    const Page *find(const QWidget *page) const;

    QVBoxLayout *layout_;
    std::vector<Page> entries_;
    std::vector<QWidget *> pages_;
    QWidget *active_ = nullptr;
};

}  // namespace qv
