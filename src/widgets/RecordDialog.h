#pragma once

#include <QDialog>
#include <QPointer>

#include <vector>

class QFormLayout;
class QLabel;

namespace qv {

class Dataset;
class LookupControl;

// A modal dialog that edits the dataset's current row: one labelled editor
// per field (a check box for a boolean, a date picker for a date, a lookup
// box where the field is bound to one, a text box otherwise), no
// navigation. Showing it puts a browsing row into editing (a screen inserts
// first for a new row). OK writes the editors into the row and posts it;
// a refusal (an empty required field, the before-post handler, the
// database) is shown through Dialogs and the dialog stays open with what
// was typed. Cancel, Esc and the close box discard the row's changes after
// the user answers Yes to the question; Cancel keeps the dialog open.
class RecordDialog : public QDialog {
    Q_OBJECT
public:
    explicit RecordDialog(Dataset *dataset, QWidget *parent = nullptr);
    ~RecordDialog() override;

    // The fields, in order: label (default: the field's label) and editor
    // width in characters (default: the field's display width). Without any,
    // every field that is not hidden.
    RecordDialog &addField(const QString &field, int width = 0, const QString &label = {});
    // A field chosen in a lookup box; the dialog takes the box, binds it to
    // the field and places it.
    RecordDialog &addLookup(const QString &field, LookupControl *lookup, int width = 0, const QString &label = {});

    Dataset *dataset() const { return dataset_.data(); }
    // The editor and label of a field (the editors are built at the first
    // call or show); nullptr when the field is not in the dialog.
    QWidget *editor(const QString &field);
    QLabel *label(const QString &field);

    void setDiscardQuestion(const QString &text) { discardQuestion_ = text; }
    const QString &discardQuestion() const { return discardQuestion_; }

    int exec() override;
    void open() override;
    void accept() override;
    void reject() override;

private:
    struct Entry {
        QString field;
        QString label;
        int width = 0;
        LookupControl *lookup = nullptr;
        QWidget *editor = nullptr;
        QLabel *labelWidget = nullptr;
        int column = -1;
    };

    void build();
    void begin();
    void load();
    Entry *entryFor(const QString &field);

    QPointer<Dataset> dataset_;
    std::vector<Entry> entries_;
    QFormLayout *form_;
    bool built_ = false;
    QString discardQuestion_;
};

}  // namespace qv
