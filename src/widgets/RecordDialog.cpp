/*
 * Builds a form of one editor per dataset field and drives the current row through edit, load,
 * write-back and post. build runs once, from editor, label, exec or open. begin then puts the row
 * into editing, and load fills the plain editors. accept writes back only changed values and
 * posts, while reject cancels the edit after confirmation. Lookup boxes are neither loaded nor
 * written here.
 */
#include "widgets/RecordDialog.h"

#include "data/DataErrors.h"
#include "data/Dataset.h"
#include "widgets/Dialogs.h"
#include "widgets/FieldEditors.h"
#include "widgets/Lookup.h"
#include "widgets/ReadOnlyLook.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

namespace {

// Cap, in characters, on a default editor width taken from the field; a width given to addField or
// addLookup is not capped.
constexpr int kMaxEditorWidth = 60;

void showError(const std::exception &e)
{
    if (const auto *err = dynamic_cast<const Error *>(&e))
        Dialogs::instance().error(err->message());
    else
        Dialogs::instance().error(QString::fromUtf8(e.what()));
}

}  // namespace

RecordDialog::RecordDialog(Dataset *dataset, QWidget *parent)
    : QDialog(parent), dataset_(dataset), discardQuestion_(tr("Discard the changes to this record?"))
{
    auto *layout = new QVBoxLayout(this);
    form_ = new QFormLayout;
    form_->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form_->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form_->setHorizontalSpacing(12);
    layout->addLayout(form_);
    layout->addSpacing(6);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &RecordDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &RecordDialog::reject);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

RecordDialog::~RecordDialog() = default;

RecordDialog &RecordDialog::addField(const QString &field, int width, const QString &label)
{
    entries_.push_back(Entry{field, label, width, nullptr, nullptr, nullptr, -1});
    return *this;
}

RecordDialog &RecordDialog::addLookup(const QString &field, LookupControl *lookup, int width, const QString &label)
{
    // The box is reparented and hidden until build binds it, sizes it and shows it in its form
    // row.
    lookup->setParent(this);
    lookup->hide();
    entries_.push_back(Entry{field, label, width, lookup, nullptr, nullptr, -1});
    return *this;
}

RecordDialog::Entry *RecordDialog::entryFor(const QString &field)
{
    for (Entry &e : entries_)
        if (e.field.compare(field, Qt::CaseInsensitive) == 0)
            return &e;
    // a required key is shown by the lookup field that names it
    if (dataset_) {
        // This loop matches through column, so it finds nothing before build has resolved the
        // entries; the name-based loop above runs first and wins.
        for (Entry &e : entries_) {
            if (e.column >= 0 && dataset_->fieldDef(e.column).isLookup() &&
                dataset_->fieldDef(e.column).keyField.compare(field, Qt::CaseInsensitive) == 0)
                return &e;
        }
    }
    return nullptr;
}

QWidget *RecordDialog::editor(const QString &field)
{
    build();
    const Entry *e = entryFor(field);
    return e ? e->editor : nullptr;
}

QLabel *RecordDialog::label(const QString &field)
{
    build();
    const Entry *e = entryFor(field);
    return e ? e->labelWidget : nullptr;
}

void RecordDialog::build()
{
    // A missing or field-less dataset returns without setting built_, so a later call builds once
    // the fields exist.
    if (built_ || !dataset_ || dataset_->fieldCount() == 0)
        return;
    built_ = true;
    // With no addField or addLookup calls, every non-hidden field gets an entry, in dataset order.
    if (entries_.empty()) {
        for (int i = 0; i < dataset_->fieldCount(); ++i)
            if (!dataset_->fieldDef(i).hidden)
                entries_.push_back(Entry{dataset_->fieldDef(i).name, {}, 0, nullptr, nullptr, nullptr, -1});
    }
    for (Entry &e : entries_) {
        // column is -1 for a name the dataset lacks; such an entry gets a disabled placeholder
        // label and is skipped by load and accept.
        e.column = dataset_->fieldIndex(e.field);
        const FieldDef *def = e.column >= 0 ? &dataset_->fieldDef(e.column) : nullptr;
        // Example: with no width given and a field display width of 80, this gives min(80, 60) =
        // 60 characters; a missing field defaults to 20.
        const int width = e.width > 0 ? e.width : std::min(def ? def->width() : 20, kMaxEditorWidth);
        if (e.lookup) {
            e.editor = e.lookup;
            // A box already bound to this dataset keeps its own field; otherwise it is bound to
            // the entry's field.
            if (e.lookup->dataDataset() != dataset_)
                e.lookup->setDataField(dataset_, e.field);
            e.lookup->setFixedWidth(charactersToPixels(e.lookup, std::max(width, 6)) + 20);
            e.lookup->show();
        } else if (def && def->isLookup()) {
            // A lookup field gets a combo that shows the lookup's result field and stores into the
            // field's keyField, not into the lookup field itself.
            auto *combo = new LookupCombo(this);
            combo->setObjectName(def->name);
            combo->setList(def->lookupDataset.data(), def->lookupResultField, def->lookupKeyField);
            combo->setDataField(dataset_, def->keyField);
            combo->setFixedWidth(charactersToPixels(combo, std::max(width, 6)) + 20);
            e.editor = combo;
        } else if (def && def->readOnly && def->type != DataType::Bool) {
            // shown as text in the read-only look, whatever its type
            auto *text = new QLineEdit(this);
            text->setObjectName(def->name);
            text->setFixedWidth(charactersToPixels(text, width));
            e.editor = text;
        } else if (def) {
            e.editor = createFieldEditor(*def, this, width);
        } else {
            auto *missing = new QLabel(tr("(no field %1)").arg(e.field), this);
            missing->setEnabled(false);
            e.editor = missing;
        }
        const QString text = !e.label.isEmpty() ? e.label : def ? def->displayLabel() : e.field;
        e.labelWidget = new QLabel(text, this);
        e.labelWidget->setObjectName(QStringLiteral("lbl") + e.field);
        e.labelWidget->setBuddy(e.editor);
        // Under a read-only field or dataset, line edits stay focusable but take the read-only
        // look; other editors are disabled.
        if (def && (def->readOnly || dataset_->isReadOnly())) {
            if (qobject_cast<QLineEdit *>(e.editor))
                prcSetReadOnlyLook(e.editor, true);
            else
                e.editor->setEnabled(false);
        }
        form_->addRow(e.labelWidget, e.editor);
    }
}

void RecordDialog::begin()
{
    build();
    // A row already in editing, such as a freshly inserted one, is left as it is; an edit that
    // fails is reported and the dialog still opens.
    if (!dataset_ || !dataset_->isOpen() || dataset_->isEditing() || dataset_->isReadOnly() || dataset_->recNo() < 0)
        return;
    try {
        dataset_->edit();
    } catch (const std::exception &e) {
        showError(e);
    }
}

void RecordDialog::load()
{
    if (!dataset_ || !dataset_->isOpen() || dataset_->recNo() < 0)
        return;
    for (Entry &e : entries_) {
        // Lookup boxes are skipped because they show their bound field themselves.
        if (e.column < 0 || qobject_cast<LookupControl *>(e.editor))
            continue;
        try {
            setEditorValue(e.editor, dataset_->fieldDef(e.column), dataset_->currentRow().value(e.column));
        } catch (const std::exception &) {
            // A value that cannot be read leaves the editor showing NULL rather than stopping the
            // load.
            setEditorValue(e.editor, dataset_->fieldDef(e.column), Value());
        }
    }
    // Focus goes to the first editor the user can type into: enabled, focusable and not a
    // read-only line edit.
    for (Entry &e : entries_) {
        if (e.editor && e.editor->isEnabled() && e.editor->focusPolicy() != Qt::NoFocus &&
            !(qobject_cast<QLineEdit *>(e.editor) && qobject_cast<QLineEdit *>(e.editor)->isReadOnly())) {
            e.editor->setFocus();
            break;
        }
    }
}

int RecordDialog::exec()
{
    begin();
    load();
    return QDialog::exec();
}

void RecordDialog::open()
{
    begin();
    load();
    QDialog::open();
}

void RecordDialog::accept()
{
    if (!dataset_ || !dataset_->isOpen() || dataset_->isReadOnly()) {
        QDialog::accept();
        return;
    }
    // the editors into the row; only values that differ are written
    for (Entry &e : entries_) {
        // Unresolved fields, lookup boxes and placeholder labels are skipped here; read-only and
        // lookup fields are skipped next.
        if (e.column < 0 || !e.editor || qobject_cast<LookupControl *>(e.editor) || qobject_cast<QLabel *>(e.editor))
            continue;
        const FieldDef &def = dataset_->fieldDef(e.column);
        if (def.readOnly || def.isLookup())
            continue;
        try {
            const Value value = editorValue(e.editor, def);
            const Value current = dataset_->recNo() >= 0 ? dataset_->currentRow().value(e.column) : Value();
            if (current == value)
                continue;
            // The row enters editing only when a value actually differs.
            if (!dataset_->isEditing())
                dataset_->edit();
            dataset_->setValue(e.column, value);
        } catch (const std::exception &err) {
            // The dialog stays open with the editor focused, and values already written stay in
            // the row.
            showError(err);
            e.editor->setFocus();
            return;
        }
    }
    try {
        dataset_->post();
    } catch (const RequiredFieldError &err) {
        Dialogs::instance().error(err.message());
        // Focus goes to the field named by the error, or to the lookup that stores into it.
        if (const Entry *e = entryFor(err.fieldName()); e && e->editor)
            e->editor->setFocus();
        return;
    } catch (const std::exception &err) {
        showError(err);
        return;
    }
    QDialog::accept();
}

void RecordDialog::reject()
{
    if (dataset_ && dataset_->isOpen() && dataset_->isEditing()) {
        // Answering No keeps the dialog open with its edits; a row not in editing closes without a
        // question.
        if (!Dialogs::instance().confirmYes(discardQuestion_))
            return;
        dataset_->cancel();
    }
    QDialog::reject();
}

}  // namespace qv
