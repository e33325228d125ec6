/*
 * Lets a line edit stand for a key in a bound dataset by showing the code of the matching row of a
 * second list dataset. LookupControl holds the shared state: refreshFromField and showKey read the
 * bound key and show its code, while pick and storeKey write a chosen row's key back. The inKey_
 * flag tells text typed by the user from text set by the program. LookupCombo shows the list in a
 * popup grid whose keys pass through its event filter, and LookupEdit opens a modal PickDialog
 * with a search box. Both bracket a choice with beginDropDown and endDropDown, which brings the
 * list back to its bookmarked row when nothing is taken and emits closeUp.
 */
#include "widgets/Lookup.h"

#include "data/DataErrors.h"
#include "data/Dataset.h"
#include "widgets/Dialogs.h"
#include "widgets/FieldEditors.h"
#include "widgets/NamedColors.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOption>
#include <QTableView>
#include <QVBoxLayout>

namespace qv {

namespace {

// Moves the list to the first row whose code starts with the text, else to
// the first that shows it in one of the columns (ticks aside), in any case.
// False, the list where it was, when no row has it.
bool locateTyped(Dataset &list, const QString &codeField, const QList<ListColumn> &columns, const QString &text)
{
    // The code field is tried first, as a case-insensitive prefix match through the dataset's own
    // locate; only when that fails does the scan over every record start.
    if (list.locate(codeField, Value(text),
                    static_cast<int>(LocateOption::CaseInsensitive) | static_cast<int>(LocateOption::PartialKey)))
        return true;
    // Bool columns and fields the list lacks (index below zero) are left out, so the scan tests
    // only fields it can compare as display text.
    std::vector<int> shown;
    for (const ListColumn &c : columns) {
        const int f = list.fieldIndex(c.field);
        if (f >= 0 && list.fieldDef(f).type != DataType::Bool)
            shown.push_back(f);
    }
    // Rows in order, then columns in the given order within each row: the first row holding the
    // text anywhere wins, e.g. a match in row 3's second column beats one in row 5's first.
    for (int pos = 0; pos < list.recordCount(); ++pos)
        for (const int f : shown)
            if (list.displayText(pos, f).contains(text, Qt::CaseInsensitive)) {
                list.moveTo(pos);
                return true;
            }
    return false;
}

QIcon arrowIcon(const QWidget *w)
{
    const int side = 12;
    // Drawn at the widget's device pixel ratio so the 12-unit triangle stays sharp: at ratio 2 the
    // pixmap has 24x24 pixels but lays out as 12x12.
    const qreal dpr = w->devicePixelRatioF();
    QPixmap pm(QSize(side, side) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(w->palette().color(QPalette::ButtonText));
    p.drawPolygon(QPolygonF({QPointF(2.5, 4.5), QPointF(9.5, 4.5), QPointF(6, 8.5)}));
    return QIcon(pm);
}

QIcon dotsIcon(const QWidget *w)
{
    const int side = 12;
    const qreal dpr = w->devicePixelRatioF();
    QPixmap pm(QSize(side, side) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(w->palette().color(QPalette::ButtonText));
    // Three dots of radius 1.2, centred 4 units apart at x 2, 6 and 10, in the button text colour
    // so they follow the palette.
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(2 + i * 4, 8.5), 1.2, 1.2);
    return QIcon(pm);
}

void showError(const std::exception &e)
{
    // The project's Error carries its own message; any other exception shows its what() text, read
    // as UTF-8.
    if (const auto *err = dynamic_cast<const Error *>(&e))
        Dialogs::instance().error(err->message());
    else
        Dialogs::instance().error(QString::fromUtf8(e.what()));
}

// The width a list's columns need, in pixels (with a scroll bar when the
// rows do not all show).
int columnsWidth(const DataGrid *grid, bool scrollBar)
{
    // Hidden columns are skipped and the frame counts on both sides: two visible 100-pixel
    // columns, a 15-pixel scroll bar and a 1-pixel frame give 217.
    int w = 0;
    for (int i = 0; i < grid->columnCount(); ++i)
        if (!grid->view()->isColumnHidden(i))
            w += grid->view()->columnWidth(i);
    if (scrollBar)
        w += grid->view()->verticalScrollBar()->sizeHint().width();
    return w + 2 * grid->frameWidth();
}

void addListColumns(DataGrid *grid, const QList<ListColumn> &columns)
{
    // An empty title is handed on as a null QString rather than as the empty string itself.
    for (const ListColumn &c : columns)
        grid->addColumn(c.field, c.title.isEmpty() ? QString() : c.title, c.width);
}

}  // namespace

bool lookupIsChosen(const QString &text, const Dataset *list, const QString &codeField)
{
    // Chosen means the list is open, has rows and sits on a row whose code equals the text
    // exactly; a typed prefix or a text differing in case is not chosen, even though a search
    // found that row.
    if (text.isEmpty() || !list || !list->isOpen() || list->isEmpty() || list->recNo() < 0)
        return false;
    const int f = list->fieldIndex(codeField);
    if (f < 0)
        return false;
    return list->currentRow().asString(f) == text;
}

// ---------------------------------------------------------------- LookupControl

LookupControl::LookupControl(QWidget *parent) : QLineEdit(parent)
{
    // The drop button sits at the trailing end of the edit, and its trigger calls the virtual
    // dropDown so each subclass opens its own list.
    dropAction_ = addAction(arrowIcon(this), QLineEdit::TrailingPosition);
    dropAction_->setObjectName(QStringLiteral("actDropDown"));
    connect(dropAction_, &QAction::triggered, this, [this] { dropDown(); });
    connect(this, &QLineEdit::textChanged, this, &LookupControl::onTextChanged);
}

LookupControl::~LookupControl() = default;

void LookupControl::setList(Dataset *list, const QString &codeField, const QString &keyField)
{
    // Only this control's connections to the old list are cut; the list's other receivers keep
    // theirs.
    if (list_)
        disconnect(list_, nullptr, this, nullptr);
    list_ = list;
    codeField_ = codeField;
    keyField_ = keyField;
    if (list_) {
        // a list read again shows the bound key anew
        connect(list_, &Dataset::modelReset, this, [this] {
            // Cleared because the key may be unchanged while the row and its code are new; without
            // this, refreshFromField would return early and keep the old code.
            haveShown_ = false;
            refreshFromField();
        });
    }
    // Forgetting the shown key forces the new list's code into the text even when the bound key
    // equals the last one shown.
    haveShown_ = false;
    refreshFromField();
}

void LookupControl::setListColumns(const QList<ListColumn> &columns)
{
    columns_ = columns;
}

QList<ListColumn> LookupControl::listColumns() const
{
    // With no columns set, the list shows the code field alone, with no title and width 0.
    if (!columns_.isEmpty())
        return columns_;
    return {ListColumn{codeField_, {}, 0}};
}

void LookupControl::setDataField(Dataset *dataset, const QString &field)
{
    if (data_)
        disconnect(data_, nullptr, this, nullptr);
    data_ = dataset;
    dataField_ = field;
    if (data_) {
        // One refresh serves moves, edits, rereads and state changes; refreshFromField itself
        // returns early when the key is unchanged.
        const auto refresh = [this] { refreshFromField(); };
        connect(data_, &Dataset::currentRowChanged, this, refresh);
        connect(data_, &Dataset::rowChanged, this, refresh);
        connect(data_, &Dataset::modelReset, this, refresh);
        connect(data_, &Dataset::stateChanged, this, refresh);
    }
    haveShown_ = false;
    refreshFromField();
}

void LookupControl::setButtonVisible(bool visible)
{
    dropAction_->setVisible(visible);
}

bool LookupControl::isChosen() const
{
    return lookupIsChosen(text(), list_, codeField_);
}

Value LookupControl::chosenKey() const
{
    // Null unless the text names the list's current row; an exception while reading the key also
    // gives null instead of passing on.
    if (!isChosen())
        return Value();
    try {
        return list_->currentRow().value(keyField());
    } catch (const std::exception &) {
        return Value();
    }
}

bool LookupControl::showKey(const Value &key)
{
    QString code;
    bool found = false;
    // A null key, a closed list, a missing field or a failed locate leaves the code empty, so the
    // text clears; the answer tells whether the key was found.
    if (!key.isNull() && list_ && list_->isOpen()) {
        try {
            const int k = list_->fieldIndex(keyField());
            const int c = list_->fieldIndex(codeField_);
            if (k >= 0 && c >= 0) {
                // The current row is tested first, so a list already on the key is not searched; a
                // successful locate moves the list to that row.
                if (list_->recNo() >= 0 && list_->currentRow().value(k) == key)
                    found = true;
                else
                    found = list_->locate(keyField(), key);
                if (found)
                    code = list_->currentRow().asString(c);
            }
        } catch (const std::exception &) {
            found = false;
        }
    }
    if (text() != code)
        setText(code);
    // The cursor goes to the start so a long code shows its beginning.
    setCursorPosition(0);
    return found;
}

void LookupControl::refreshFromField()
{
    // storing_ keeps storeKey's own write from echoing back: any refresh that its setValue sets
    // off through the dataset's signals returns here.
    if (!data_ || storing_)
        return;
    Value key;
    if (data_->isOpen() && data_->recNo() >= 0) {
        try {
            key = data_->currentRow().value(dataField_);
        } catch (const std::exception &) {
            key = Value();
        }
    }
    // The same key shown already needs no redraw, so moving among rows with equal keys keeps the
    // text as it stands.
    if (haveShown_ && key == shownKey_)
        return;
    haveShown_ = true;
    shownKey_ = key;
    showKey(key);
}

void LookupControl::storeKey(const Value &key)
{
    if (!data_ || !data_->isOpen() || data_->recNo() < 0)
        return;
    storing_ = true;
    try {
        const int f = data_->requireField(dataField_);
        // The isNull test beside == makes a change between null and a value count as a difference,
        // whatever == answers for that pair.
        if (!(data_->currentRow().value(f) == key) || data_->currentRow().isNull(f) != key.isNull()) {
            if (!data_->isEditing())
                data_->edit();
            data_->setValue(f, key);
        }
        // Recording the stored key as shown keeps the refresh that follows from rewriting the
        // text.
        shownKey_ = key;
        haveShown_ = true;
    } catch (const std::exception &e) {
        // Reset before the error dialog, so refreshes during and after it are not blocked.
        storing_ = false;
        showError(e);
        return;
    }
    storing_ = false;
}

void LookupControl::onTextChanged(const QString &text)
{
    // Text from keystrokes (inKey_ set by keyPressEvent, clearValue and pick) matters here only
    // when it empties the edit.
    if (inKey_) {
        if (text.isEmpty()) {
            // deleting the whole text clears the value
            storeKey(Value());
            committedText_.clear();
            committedKey_ = Value();
        }
        return;
    }
    // set by the program: that is the selection now
    committedText_ = text;
    committedKey_ = chosenKey();
}

void LookupControl::clearValue()
{
    if (isReadOnly())
        return;
    // inKey_ marks the emptying as the user's, so onTextChanged does not record the empty text as
    // a program selection.
    inKey_ = true;
    setText(QString());
    inKey_ = false;
    storeKey(Value());
    committedText_.clear();
    committedKey_ = Value();
}

bool LookupControl::canDrop() const
{
    return !isReadOnly() && isEnabled() && list_ && list_->isOpen();
}

void LookupControl::search(const QString &text)
{
    // Reset first, so an empty text, a closed or empty list, or an exception all count as no miss.
    searchMissed_ = false;
    if (text.isEmpty() || !list_ || !list_->isOpen() || list_->isEmpty())
        return;
    try {
        searchMissed_ = !locateTyped(*list_, codeField_, columns_, text);
    } catch (const std::exception &e) {
        showError(e);
    }
}

bool LookupControl::pick()
{
    // Needs an open list sitting on a row; otherwise nothing is picked and the answer is false.
    if (!list_ || !list_->isOpen() || list_->isEmpty() || list_->recNo() < 0)
        return false;
    QString code;
    Value key;
    try {
        code = list_->currentRow().asString(codeField_);
        key = list_->currentRow().value(keyField());
    } catch (const std::exception &e) {
        showError(e);
        return false;
    }
    // The answer is whether the pair differs from the last committed one, e.g. picking the row
    // already committed answers false, so closeUp reports no change.
    const bool modified = code != committedText_ || !(key == committedKey_);
    inKey_ = true;  // the pick is the user's, not the program's
    setText(code);
    inKey_ = false;
    setCursorPosition(0);
    storeKey(key);
    committedText_ = code;
    committedKey_ = key;
    return modified;
}

void LookupControl::beginDropDown()
{
    // The bookmark lets a cancelled drop take the list back, since walking or searching the list
    // moves its current row.
    beforeDrop_.reset();
    if (list_ && list_->isOpen())
        beforeDrop_ = list_->bookmark();
}

void LookupControl::endDropDown(bool take)
{
    // Moved out and cleared at once, so a later endDropDown in the same drop finds no bookmark and
    // restores nothing a second time.
    std::optional<Bookmark> before = std::move(beforeDrop_);
    beforeDrop_.reset();
    if (!take && before && list_ && list_->isOpen()) {
        try {
            list_->gotoBookmark(*before);
        } catch (const std::exception &e) {
            qWarning("lookup %s: the list could not go back to its row: %s", qPrintable(objectName()), e.what());
        }
    }
    // pick runs only when the choice is taken; closeUp reports whether that pick changed the text
    // or key.
    const bool modified = take && pick();
    emit closeUp(modified);
}

void LookupControl::keyPressEvent(QKeyEvent *event)
{
    const bool alt = event->modifiers() & Qt::AltModifier;
    // Ctrl+Delete clears the value; F4 or Alt+Down opens the list when canDrop allows, and the key
    // is consumed either way.
    if (event->key() == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier)) {
        clearValue();
        return;
    }
    if (event->key() == Qt::Key_F4 || (alt && event->key() == Qt::Key_Down)) {
        if (canDrop())
            dropDown();
        return;
    }
    // Comparing the text before and after the base handling tells whether the key edited it; only
    // a non-empty new text calls typed, so cursor moves or emptying the edit start no search.
    const QString before = text();
    inKey_ = true;
    QLineEdit::keyPressEvent(event);
    inKey_ = false;
    if (!isReadOnly() && text() != before && !text().isEmpty())
        typed();
}

void LookupControl::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // Focus lost to a popup, while the list is dropped, or in a read-only edit stores nothing.
    if (event->reason() == Qt::PopupFocusReason || isDroppedDown() || isReadOnly())
        return;
    // a code typed out in full counts as its pick for the bound field
    if (data_ && isChosen()) {
        const Value key = chosenKey();
        // Stored only when the key differs from the one shown, or nothing was shown yet.
        if (!(key == shownKey_) || !haveShown_)
            storeKey(key);
    }
}

void LookupControl::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    // The drop button is usable only when the edit is both writable and enabled, matching the
    // first two tests of canDrop.
    if (event->type() == QEvent::ReadOnlyChange || event->type() == QEvent::EnabledChange)
        dropAction_->setEnabled(!isReadOnly() && isEnabled());
}

// ---------------------------------------------------------------- LookupCombo

LookupCombo::LookupCombo(QWidget *parent) : LookupControl(parent) {}

LookupCombo::~LookupCombo()
{
    // Taken off because the popup, a child, is only destroyed later by the base destructors, and
    // its Hide event would otherwise reach a filter of an object no longer a LookupCombo.
    if (popup_)
        popup_->removeEventFilter(this);
}

void LookupCombo::buildPopup()
{
    // Built on the first drop and kept for later ones: a Qt::Popup frame holding a grid on the
    // list, closed by a click elsewhere.
    popup_ = new QFrame(this, Qt::Popup);
    popup_->setObjectName(QStringLiteral("dropDown"));
    popup_->setFrameStyle(QFrame::NoFrame);
    auto *layout = new QVBoxLayout(popup_);
    layout->setContentsMargins(0, 0, 0, 0);
    grid_ = new DataGrid(popup_);
    grid_->setObjectName(QStringLiteral("grdDropDown"));
    grid_->setTitleMenuEnabled(false);
    grid_->header()->setStretchLastSection(true);
    grid_->view()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    addListColumns(grid_, listColumns());
    grid_->setDataset(list());
    layout->addWidget(grid_);
    // The filter sits on both the frame and the grid view, so keys reach eventFilter wherever
    // focus is within the popup.
    popup_->installEventFilter(this);
    grid_->view()->installEventFilter(this);
    connect(grid_->view(), &QAbstractItemView::clicked, this, [this] { closeDropDown(true); });
}

bool LookupCombo::isDroppedDown() const
{
    return popup_ && popup_->isVisible();
}

void LookupCombo::dropDown()
{
    if (!canDrop() || isDroppedDown())
        return;
    beginDropDown();
    if (!popup_)
        buildPopup();
    else if (grid_->dataset() != list())
        grid_->setDataset(list());
    // Text that does not yet name a row is searched, so the list opens at the nearest match.
    if (!text().isEmpty() && !isChosen())
        search(text());
    // Between 1 and 10 rows: with 25 records 10 rows show and a scroll bar is counted into the
    // width; with 0 records room for 1 row remains.
    const int rows = std::clamp(list()->recordCount(), 1, 10);
    const int height = grid_->header()->sizeHint().height() + rows * grid_->rowHeight() + 2 * grid_->frameWidth() + 2;
    const int width = std::max(this->width(), columnsWidth(grid_, list()->recordCount() > rows));
    QPoint at = mapToGlobal(QPoint(0, this->height()));
    if (const QScreen *screen = this->screen()) {
        const QRect avail = screen->availableGeometry();
        // Opens above the edit when below would pass the screen's bottom and above still fits;
        // otherwise below.
        if (at.y() + height > avail.bottom() && mapToGlobal(QPoint(0, 0)).y() - height >= avail.top())
            at.setY(mapToGlobal(QPoint(0, 0)).y() - height);
        // x keeps the popup's right edge inside the screen, but never goes left of the screen's
        // left edge when the popup is wider than the screen.
        at.setX(std::clamp(at.x(), avail.left(), std::max(avail.left(), avail.right() - width)));
    }
    popup_->setGeometry(QRect(at, QSize(width, height)));
    popup_->show();
    // Focus goes to the grid with PopupFocusReason, which focusOutEvent ignores, so opening stores
    // nothing.
    grid_->view()->setFocus(Qt::PopupFocusReason);
}

void LookupCombo::closeDropDown(bool pick)
{
    if (!isDroppedDown())
        return;
    // closing_ tells the Hide branch of eventFilter that this close is the control's own, so
    // endDropDown runs once, with the given pick.
    closing_ = true;
    popup_->hide();
    closing_ = false;
    endDropDown(pick);
}

void LookupCombo::typed()
{
    if (dropDownOnTyping() && !isDroppedDown())
        dropDown();
    // Runs even with the popup closed, so typing alone still moves the list's row and sets the
    // search miss.
    search(text());
}

bool LookupCombo::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == popup_ && event->type() == QEvent::Hide && !closing_) {
        // closed by a click elsewhere: no pick
        endDropDown(false);
        return false;
    }
    // Only key presses in the popup or its grid view are handled here: moving keys go on to the
    // grid, with Alt they cancel, and every other key is sent to the edit so the user types
    // through the open list.
    if (event->type() != QEvent::KeyPress || (watched != popup_ && (!grid_ || watched != grid_->view())))
        return LookupControl::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (key->modifiers() & Qt::AltModifier) {
            closeDropDown(false);
            return true;
        }
        clearSearchMiss();  // the user walks the list: its row is the choice
        return false;       // the grid moves the list
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        // a search that found nothing picks nothing: the text stays as typed
        closeDropDown(!searchMissed());
        return true;
    case Qt::Key_Escape:
    case Qt::Key_F4:
        closeDropDown(false);
        return true;
    default:
        // everything else is typing into the box
        QApplication::sendEvent(this, event);
        return true;
    }
}

// ---------------------------------------------------------------- PickDialog

PickDialog::PickDialog(Dataset *list, const QString &codeField, const QList<ListColumn> &columns, QWidget *parent)
    : QDialog(parent), list_(list), codeField_(codeField)
{
    // Kept for locateTyped, which searches these columns when the code prefix fails.
    columns_ = columns;
    setObjectName(QStringLiteral("dlgLookup"));
    auto *layout = new QVBoxLayout(this);
    auto *searchRow = new QHBoxLayout;
    auto *label = new QLabel(tr("Search:"), this);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("edtSearch"));
    label->setBuddy(search_);
    searchRow->addWidget(label);
    searchRow->addWidget(search_, 1);
    layout->addLayout(searchRow);
    grid_ = new DataGrid(this);
    grid_->setObjectName(QStringLiteral("grdLookup"));
    grid_->header()->setStretchLastSection(true);
    addListColumns(grid_, columns);
    grid_->setDataset(list);
    layout->addWidget(grid_, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    ok_->setObjectName(QStringLiteral("btnOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &PickDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // textEdited fires only for the user's edits, not for setText, so setSearchText calls search
    // itself, once.
    connect(search_, &QLineEdit::textEdited, this, &PickDialog::search);
    // a row the user moves to, clicks or double-clicks is a choice
    if (list)
        connect(list, &Dataset::currentRowChanged, this, [this] {
            // searching_ keeps the moves of search's own locate from counting as a choice: search
            // decides the match from its result.
            if (!searching_)
                setMatched(true);
        });
    connect(grid_->view(), &QAbstractItemView::pressed, this, [this] { setMatched(true); });
    connect(grid_->view(), &QAbstractItemView::doubleClicked, this, [this] {
        setMatched(true);
        accept();
    });
    search_->installEventFilter(this);
    const int rows = 12;
    // Sized for 12 rows; the width is the columns with a scroll bar plus 24, and at least 360.
    resize(std::max(columnsWidth(grid_, true) + 24, 360),
           grid_->header()->sizeHint().height() + rows * grid_->rowHeight() + 110);
    search_->setFocus();
}

void PickDialog::setSearchText(const QString &text)
{
    search_->setText(text);
    search(text);
}

void PickDialog::search(const QString &text)
{
    if (text.isEmpty() || !list_ || !list_->isOpen() || list_->isEmpty()) {
        setMatched(true);
        return;
    }
    bool found = false;
    searching_ = true;
    try {
        found = locateTyped(*list_, codeField_, columns_, text);
    } catch (const std::exception &e) {
        showError(e);
    }
    searching_ = false;
    setMatched(found);
}

void PickDialog::setMatched(bool matched)
{
    if (matched == matched_)
        return;
    // A miss disables OK and shows the search text in red; a match restores the application's text
    // colour for the edit.
    matched_ = matched;
    ok_->setEnabled(matched);
    QPalette palette = search_->palette();
    palette.setColor(QPalette::Text, matched ? QApplication::palette(search_).color(QPalette::Text)
                                             : namedColor(clRed));
    search_->setPalette(palette);
}

void PickDialog::accept()
{
    // a search that found nothing has nothing to pick
    if (!matched_) {
        QApplication::beep();
        return;
    }
    QDialog::accept();
}

bool PickDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Moving keys in the search box are sent to the grid view, so the user walks the list
        // without leaving the box.
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
            QApplication::sendEvent(grid_->view(), event);
            setMatched(true);  // the user walks the list: its row is the choice
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- LookupEdit

LookupEdit::LookupEdit(QWidget *parent) : LookupControl(parent)
{
    dropAction()->setIcon(dotsIcon(this));
}

void LookupEdit::dropDown()
{
    // A text that already names a row opens the dialog unsearched; otherwise the typed text
    // becomes its search.
    openDialog(isChosen() ? QString() : text());
}

void LookupEdit::typed()
{
    // With dropDownOnTyping each keystroke that changes the text tries to open the dialog, and
    // dialog_ keeps that to one dialog at a time.
    if (dropDownOnTyping())
        openDialog(text());
    else
        search(text());
}

void LookupEdit::openDialog(const QString &searchText)
{
    // dialog_ is cleared in the finished handler, so a second dialog is blocked only while one is
    // open; WA_DeleteOnClose frees the dialog when it closes.
    if (!canDrop() || dialog_)
        return;
    beginDropDown();
    auto *dialog = new PickDialog(list(), codeField(), listColumns(), this);
    dialog->setWindowTitle(title_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    if (!searchText.isEmpty())
        dialog->setSearchText(searchText);
    connect(dialog, &QDialog::finished, this, [this](int result) {
        dialog_.clear();
        // finished fires for accept and reject alike; only Accepted takes the list's current row.
        endDropDown(result == QDialog::Accepted);
    });
    dialog_ = dialog;
    dialog->open();
    // what was typed goes on being typed, not replaced
    dialog->searchEdit()->deselect();
    dialog->searchEdit()->end(false);
}

}  // namespace qv
