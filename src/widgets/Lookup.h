#pragma once

#include "data/Dataset.h"
#include "data/Value.h"
#include "widgets/DataGrid.h"

#include <QDialog>
#include <QLineEdit>
#include <QPointer>

#include <optional>

class QFrame;

namespace qv {

class Dataset;

// The "chosen" test of every lookup: the text equals the code of the list's
// current row. An empty text, or a closed or empty list, is never chosen.
bool lookupIsChosen(const QString &text, const Dataset *list, const QString &codeField);

// A box that shows a code of a list (a dataset) and lets the user pick a row
// of it: the pick moves the list's current row to the row, shows its code,
// and, when the box is bound to a field, stores the row's key there.
//
// Typing drops the list down (or opens the pick dialog) and searches it by
// the code as typed. The clear key Ctrl+Del empties the box; so does
// deleting its whole text: the bound field then becomes NULL. F4 or
// Alt+Down opens the list, like the button.
//
// textChanged (QLineEdit's) comes with every change of the text, typed or
// set; closeUp when the drop-down or dialog closes, with modified true when
// a pick changed the selection (another code or another key than before).
class LookupControl : public QLineEdit {
    Q_OBJECT
public:
    explicit LookupControl(QWidget *parent = nullptr);
    ~LookupControl() override;

    // The list, the field whose value the box shows, and the field a pick
    // stores (default: the code field).
    void setList(Dataset *list, const QString &codeField, const QString &keyField = {});
    Dataset *list() const { return list_.data(); }
    const QString &codeField() const { return codeField_; }
    QString keyField() const { return keyField_.isEmpty() ? codeField_ : keyField_; }
    // Columns of the drop-down grid or pick dialog, with titles (default:
    // the code field alone).
    void setListColumns(const QList<ListColumn> &columns);
    QList<ListColumn> listColumns() const;

    // Binds the box to a field: the box shows the code of the key the field
    // holds (on the bound dataset's current row) and a pick stores the key.
    void setDataField(Dataset *dataset, const QString &field);
    Dataset *dataDataset() const { return data_.data(); }
    const QString &dataField() const { return dataField_; }

    void setDropDownOnTyping(bool on) { dropOnTyping_ = on; }
    bool dropDownOnTyping() const { return dropOnTyping_; }
    void setButtonVisible(bool visible);

    bool isChosen() const;
    // The key of the list's current row when chosen; NULL otherwise.
    Value chosenKey() const;
    // Puts the list on the row with this key and shows its code; an unknown
    // key or NULL empties the box. Nothing is stored.
    bool showKey(const Value &key);
    // The clear key.
    void clearValue();

    // Opens the drop-down grid or the pick dialog (not when read-only).
    virtual void dropDown() = 0;
    virtual bool isDroppedDown() const = 0;

signals:
    void closeUp(bool modified);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

    // The text was typed (not empty): drop down and search.
    virtual void typed() = 0;
    // Moves the list to the first row whose code starts with the text, else
    // to the first that shows it in a column; searchMissed() when none does.
    void search(const QString &text);
    bool searchMissed() const { return searchMissed_; }
    void clearSearchMiss() { searchMissed_ = false; }
    // Called as a drop-down or pick dialog opens: the list's row is noted so
    // that browsing and then cancelling leaves the list where it was.
    void beginDropDown();
    // Ends a drop-down: with take, the list's current row is picked;
    // without, the list goes back to the row it was on at beginDropDown.
    void endDropDown(bool take);
    bool canDrop() const;
    QAction *dropAction() const { return dropAction_; }

private:
    bool pick();
    void storeKey(const Value &key);
    void refreshFromField();
    void onTextChanged(const QString &text);

    QPointer<Dataset> list_;
    QString codeField_;
    QString keyField_;
    QList<ListColumn> columns_;
    QPointer<Dataset> data_;
    QString dataField_;
    QAction *dropAction_ = nullptr;
    bool dropOnTyping_ = true;
    bool inKey_ = false;
    bool searchMissed_ = false;
    bool storing_ = false;
    bool haveShown_ = false;
    Value shownKey_;
    QString committedText_;
    Value committedKey_;
    std::optional<Bookmark> beforeDrop_;
};

// A lookup whose list drops down under the box as a grid with titles.
class LookupCombo : public LookupControl {
    Q_OBJECT
public:
    explicit LookupCombo(QWidget *parent = nullptr);
    ~LookupCombo() override;

    void dropDown() override;
    bool isDroppedDown() const override;
    // Closes the drop-down; with pick, the highlighted row is picked.
    void closeDropDown(bool pick);
    // The drop-down and its grid (created at the first drop-down).
    QFrame *popup() const { return popup_; }
    DataGrid *dropDownGrid() const { return grid_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void typed() override;

private:
    void buildPopup();

    QFrame *popup_ = nullptr;
    DataGrid *grid_ = nullptr;
    bool closing_ = false;
};

// The modal dialog a LookupEdit opens: a search box and the list in a grid.
// Enter, OK or a double click picks the highlighted row. The search finds the
// first code that starts with the text, else the first row that shows it in
// any of its columns; a search that finds nothing picks nothing (the text
// turns red and OK is off) until the user moves to a row.
class PickDialog : public QDialog {
    Q_OBJECT
public:
    PickDialog(Dataset *list, const QString &codeField, const QList<ListColumn> &columns, QWidget *parent);

    DataGrid *grid() const { return grid_; }
    QLineEdit *searchEdit() const { return search_; }
    void setSearchText(const QString &text);
    // whether the highlighted row stands for what was searched or chosen
    bool hasMatch() const { return matched_; }

    void accept() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void search(const QString &text);
    void setMatched(bool matched);

    QPointer<Dataset> list_;
    QString codeField_;
    QList<ListColumn> columns_;
    DataGrid *grid_;
    QLineEdit *search_;
    QPushButton *ok_ = nullptr;
    bool matched_ = true;
    bool searching_ = false;
};

// A lookup that picks in a modal dialog (title "Lookup" unless set).
class LookupEdit : public LookupControl {
    Q_OBJECT
public:
    explicit LookupEdit(QWidget *parent = nullptr);

    void setDialogTitle(const QString &title) { title_ = title; }
    const QString &dialogTitle() const { return title_; }

    void dropDown() override;
    bool isDroppedDown() const override { return !dialog_.isNull(); }
    // The dialog while it is open.
    PickDialog *pickDialog() const { return dialog_.data(); }

protected:
    void typed() override;

private:
    void openDialog(const QString &searchText);

    QString title_ = QStringLiteral("Lookup");
    QPointer<PickDialog> dialog_;
};

}  // namespace qv
