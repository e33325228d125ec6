/*
 * Builds the widgets shared by both party editors and keeps plain editors in step with a dataset
 * row. fncBuildPartyEditorFrame lays out the button bar and two columns, and fncBuildContactGroup
 * fills one column from the kContactFields table. prcLabelPartyFields gives the dataset's fields
 * the same captions the screen shows. FieldBinder shows the current row in each bound widget, and
 * it writes user edits back into the row. Its busy_ flag stops a value being shown from coming
 * straight back as an edit, and it stops a write from triggering a redisplay while that write is
 * under way.
 */
#include "parties/PartyEditing.h"

#include "common/Errors.h"
#include "widgets/Dialogs.h"
#include "widgets/FieldEditors.h"
#include "widgets/Lamp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

PartyEditorFrame fncBuildPartyEditorFrame(QWidget *screen)
{
    // Giving the layout the screen as its parent installs it as the screen's layout, so every
    // widget added below ends up owned by the screen.
    auto *layout = new QVBoxLayout(screen);
    auto *bar = new QHBoxLayout;
    const auto button = [screen, bar](const char *name, const char *caption) {
        auto *b = new QPushButton(QString::fromLatin1(caption), screen);
        b->setObjectName(QString::fromLatin1(name));
        bar->addWidget(b);
        return b;
    };
    // The struct holds only pointers into widgets and layouts owned by screen, so it can be copied
    // freely and needs no cleanup.
    PartyEditorFrame f{};
    f.btnSave = button("btnSave", "Save");
    f.btnCancel = button("btnCancel", "Cancel");
    f.btnRefresh = button("btnRefresh", "Refresh");
    // The stretch after the three buttons keeps them packed at the left edge, however wide the
    // screen is.
    bar->addStretch(1);
    layout->addLayout(bar);

    auto *columns = new QHBoxLayout;
    f.left = new QVBoxLayout;
    f.right = new QVBoxLayout;
    // Equal stretch factors of 1 split the width evenly between the two columns.
    columns->addLayout(f.left, 1);
    columns->addLayout(f.right, 1);
    // A stretch of 1 lets the columns take all the height below the button bar.
    layout->addLayout(columns, 1);
    return f;
}

namespace {

// The contact and address group of both party editors.
const struct {
    // name becomes the edit's object name, field is the dataset column, caption is both the form
    // label and the field label, and size is the maximum length passed to newEdit.
    const char *name, *field, *caption;
    int size;
} kContactFields[] = {
    {"edtContactPerson", "cContactPerson", "Contact Person", 100},
    {"edtContactNumber", "cContactNumber", "Contact Number", 50},
    {"edtFaxNumber", "cFaxNumber", "Fax Number", 50},
    {"edtEmail", "cEmail", "Email", 250},
    {"edtAddress1", "cAddress1", "Address 1", 50},
    {"edtAddress2", "cAddress2", "Address 2", 50},
    {"edtAddress3", "cAddress3", "Address 3", 50},
    {"edtAddress4", "cAddress4", "Address 4", 50},
};

}  // namespace

void prcLabelPartyFields(Dataset *dataset, const QList<QPair<QString, QString>> &captions)
{
    // The given captions are applied first, and the contact captions follow; a field named in both
    // ends up with the contact caption.
    for (const auto &[field, caption] : captions)
        dataset->defineField(field).setLabel(caption);
    for (const auto &f : kContactFields)
        dataset->defineField(QString::fromLatin1(f.field)).setLabel(QString::fromLatin1(f.caption));
}

QGroupBox *fncBuildContactGroup(QWidget *screen,
                                const std::function<QLineEdit *(const char *, const QString &, int)> &newEdit,
                                QList<QLineEdit *> &edits)
{
    // In a group box title "&&" displays a single "&", because a lone "&" would mark a keyboard
    // shortcut.
    auto *group = new QGroupBox(QStringLiteral("Contact && Address Details"), screen);
    group->setObjectName(QStringLiteral("grpContactDetails"));
    auto *form = new QFormLayout(group);
    for (const auto &f : kContactFields) {
        // The caller's newEdit creates and binds the edit, so this group never needs to see the
        // dataset.
        QLineEdit *e = newEdit(f.name, QString::fromLatin1(f.field), f.size);
        edits << e;
        form->addRow(QString::fromLatin1(f.caption), e);
    }
    return group;
}

// lamp is an out-parameter: the caller's pointer is set to the new Lamp, which the screen owns.
QHBoxLayout *fncCodeRowWithLamp(QLineEdit *edit, Lamp *&lamp, QWidget *screen)
{
    lamp = new Lamp(screen);
    lamp->setObjectName(QStringLiteral("lmpCodeCheck"));
    auto *row = new QHBoxLayout;
    // Stretch 1 lets the edit grow, while the lamp keeps its own size.
    row->addWidget(edit, 1);
    row->addWidget(lamp);
    return row;
}

QString fncPartyErrorText(const std::exception &e)
{
    // The program's own Error type carries a message meant for the user, so it is preferred over
    // the generic what() text.
    if (const auto *own = dynamic_cast<const Error *>(&e))
        return own->message();
    return QString::fromUtf8(e.what());
}

void prcShowPartyError(const std::exception &e)
{
    Dialogs::instance().error(fncPartyErrorText(e));
}

QValidator::State UpperCaseValidator::validate(QString &input, int &) const
{
    // Each change is replaced by its capitals and always accepted, so "ab1" becomes "AB1" as it is
    // typed.
    input = input.toUpper();
    return Acceptable;
}

// ---------------------------------------------------------------- FieldBinder

FieldBinder::FieldBinder(Dataset *dataset, QObject *parent) : QObject(parent), dataset_(dataset)
{
    // Every dataset change redisplays all bindings, except while this binder is itself writing a
    // value, when busy_ is set.
    const auto again = [this] {
        if (!busy_)
            refresh();
    };
    connect(dataset, &Dataset::opened, this, again);
    connect(dataset, &Dataset::closed, this, again);
    connect(dataset, &Dataset::modelReset, this, again);
    connect(dataset, &Dataset::currentRowChanged, this, again);
    connect(dataset, &Dataset::rowChanged, this, again);
    connect(dataset, &Dataset::stateChanged, this, again);
}

void FieldBinder::add(Binding b)
{
    bindings_.push_back(b);
    // The new binding is shown at once, so a widget bound to an already open dataset starts with
    // the current value.
    show(bindings_.back());
}

void FieldBinder::bindText(QLineEdit *edit, const QString &field, const QString &displayFormat)
{
    // textEdited fires only for user edits and not for setText, so refresh() never writes back
    // through this path.
    connect(edit, &QLineEdit::textEdited, this, [this, field](const QString &text) {
        try {
            // For a numeric field, partly typed text such as "-" raises ConversionError. The row
            // keeps its old value until the text parses.
            write(field, textValue(field, text));
        } catch (const ConversionError &) {
            // a number typed only in part ("-"): taken once it reads as one
        }
    });
    add({Kind::Text, edit, field, displayFormat, 0});
}

void FieldBinder::bindCheck(QCheckBox *box, const QString &field)
{
    // clicked is not emitted by setChecked, so showing a value never writes it back.
    connect(box, &QCheckBox::clicked, this, [this, field](bool on) { write(field, Value(on)); });
    add({Kind::Check, box, field, {}, 0});
}

void FieldBinder::bindCombo(QComboBox *box, const QString &field)
{
    connect(box, &QComboBox::activated, this, [this, box, field](int index) {
        // Index -1 (no item) stores NULL; otherwise the visible item text is stored.
        write(field, index < 0 ? Value() : Value(box->itemText(index)));
    });
    add({Kind::Combo, box, field, {}, 0});
}

void FieldBinder::bindPlainText(QPlainTextEdit *edit, const QString &field, int maxLength)
{
    // textChanged also fires for setPlainText during show(), so the busy_ check is what keeps a
    // displayed value from being written back.
    connect(edit, &QPlainTextEdit::textChanged, this, [this, edit, field, maxLength] {
        if (busy_)
            return;
        QString text = edit->toPlainText();
        if (maxLength > 0 && text.size() > maxLength) {
            // the column holds no more: the excess is not taken
            text.truncate(maxLength);
            // The blocker stops the trimmed setPlainText from re-entering this slot. With
            // maxLength 10, pasting 14 characters leaves the first 10, and the cursor is moved to
            // the end.
            const QSignalBlocker block(edit);
            edit->setPlainText(text);
            edit->moveCursor(QTextCursor::End);
        }
        // Emptied text is stored as NULL, not as an empty string.
        write(field, text.isEmpty() ? Value() : Value(text));
    });
    add({Kind::PlainText, edit, field, {}, maxLength});
}

Value FieldBinder::textValue(const QString &field, const QString &text) const
{
    // Empty text, or no dataset, gives NULL. An unknown field, or a text or untyped field, keeps
    // the text unchanged.
    if (text.isEmpty() || !dataset_)
        return Value();
    const int f = dataset_->fieldIndex(field);
    if (f < 0)
        return Value(text);
    const FieldDef &def = dataset_->fieldDef(f);
    if (def.type == DataType::Text || def.type == DataType::Unknown)
        return Value(text);
    // Other types are parsed by valueFromText. It uses the field's display label, presumably for
    // its error text, and may throw ConversionError.
    return valueFromText(text, def.type, def.displayLabel());
}

void FieldBinder::write(const QString &field, const Value &value)
{
    // Nothing is written while the binder is busy, when there is no open dataset or current row,
    // or when the dataset is read-only.
    if (busy_ || !dataset_ || !dataset_->isOpen() || dataset_->recNo() < 0 || dataset_->isReadOnly())
        return;
    // busy_ is set during the write, so the dataset signals emitted by edit() and setValue() do
    // not refresh the widgets mid-typing.
    busy_ = true;
    try {
        const int f = dataset_->requireField(field);
        // Writing into a browsing dataset first puts it into edit mode.
        if (!dataset_->isEditing())
            dataset_->edit();
        dataset_->setValue(f, value);
    } catch (const ConversionError &) {
        // a number typed only in part: taken once it reads as one
    } catch (const std::exception &e) {
        // busy_ is cleared before the error box, so later dataset signals can refresh the widgets
        // again.
        busy_ = false;
        prcShowPartyError(e);
        return;
    }
    busy_ = false;
}

void FieldBinder::limitToColumn(QLineEdit *edit, const QString &field) const
{
    // the column's limits are known once the dataset has been opened
    if (!dataset_ || !dataset_->isOpen() || qobject_cast<const NumberValidator *>(edit->validator()))
        return;
    // An edit that already has a NumberValidator was limited earlier, so it is skipped. The limits
    // are applied when a later show() finds the dataset open.
    const int f = dataset_->fieldIndex(field);
    if (f >= 0)
        prcLimitNumberEdit(edit, dataset_->fieldDef(f));
}

void FieldBinder::refresh()
{
    // busy_ stays set across all bindings, so no widget signal raised while showing can write into
    // the row.
    busy_ = true;
    for (const Binding &b : bindings_)
        show(b);
    busy_ = false;
}

void FieldBinder::show(const Binding &b)
{
    // The widget is tracked by a QPointer, so a deleted widget is skipped instead of being
    // dereferenced.
    if (!b.widget)
        return;
    Value v;
    // With no open dataset, no current row or an unknown field, the widget shows an empty or NULL
    // value.
    if (dataset_ && dataset_->isOpen() && dataset_->recNo() >= 0 && dataset_->fieldIndex(b.field) >= 0)
        v = dataset_->currentRow().value(b.field);
    // The earlier flag is saved and restored, so a show() called inside refresh() does not clear
    // refresh's busy_ early.
    const bool wasBusy = busy_;
    busy_ = true;
    switch (b.kind) {
    case Kind::Text: {
        auto *e = static_cast<QLineEdit *>(b.widget.data());
        limitToColumn(e, b.field);
        // NULL shows as empty. Otherwise the value is shown through the binding's display format,
        // or plainly when it has none.
        const QString text = v.isNull() ? QString() : b.format.isEmpty() ? v.toString() : formatValue(v, b.format);
        // The text is only set when it differs, and the cursor goes to the start so long values
        // show their beginning.
        if (e->text() != text) {
            e->setText(text);
            e->setCursorPosition(0);
        }
        break;
    }
    case Kind::Check:
        static_cast<QCheckBox *>(b.widget.data())->setChecked(!v.isNull() && v.toBool());
        break;
    case Kind::Combo: {
        auto *c = static_cast<QComboBox *>(b.widget.data());
        // findText returns -1 for text not in the list, so an unknown stored value shows as no
        // selection, just as NULL does.
        c->setCurrentIndex(v.isNull() ? -1 : c->findText(v.toString()));
        break;
    }
    case Kind::PlainText: {
        auto *e = static_cast<QPlainTextEdit *>(b.widget.data());
        const QString text = v.isNull() ? QString() : v.toString();
        if (e->toPlainText() != text)
            e->setPlainText(text);
        break;
    }
    }
    busy_ = wasBusy;
}

}  // namespace qv
