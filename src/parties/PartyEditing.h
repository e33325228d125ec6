#pragma once

#include "data/Dataset.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QValidator>

#include <exception>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace qv {

class Connection;
class Lamp;

// The frame both party editors share: the Save / Cancel / Refresh bar over
// two columns of groups.
struct PartyEditorFrame {
    QPushButton *btnSave;
    QPushButton *btnCancel;
    QPushButton *btnRefresh;
    QVBoxLayout *left;
    QVBoxLayout *right;
};
PartyEditorFrame fncBuildPartyEditorFrame(QWidget *screen);

// The "Contact && Address Details" group of both party editors: its eight
// edits made by newEdit(name, field, maximum length) and added to edits.
QGroupBox *fncBuildContactGroup(QWidget *screen,
                                const std::function<QLineEdit *(const char *, const QString &, int)> &newEdit,
                                QList<QLineEdit *> &edits);

// The code edit with its check lamp (lmpCodeCheck) beside it.
QHBoxLayout *fncCodeRowWithLamp(QLineEdit *edit, Lamp *&lamp, QWidget *screen);

// The text an error box shows for an exception (the program's own message,
// or what() of anything else).
QString fncPartyErrorText(const std::exception &e);
// Shows the error box the program's general error handling shows.
void prcShowPartyError(const std::exception &e);

// Turns typed letters into capitals.
class UpperCaseValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;
};

// Keeps plain editors in step with fields of a dataset's current row: the
// editors show the row as it is read or moved, and what the user changes is
// set into the row (starting an edit when the dataset browses). An emptied
// text is NULL.
// Labels the fields of a party's dataset with the captions its editor shows
// (the given ones and the contact group's), so that a refusal names a field
// as the user sees it.
void prcLabelPartyFields(Dataset *dataset, const QList<QPair<QString, QString>> &captions);

class FieldBinder : public QObject {
    Q_OBJECT
public:
    explicit FieldBinder(Dataset *dataset, QObject *parent = nullptr);

    // With a display format, the value is shown formatted; numbers are read
    // back from the typed text.
    void bindText(QLineEdit *edit, const QString &field, const QString &displayFormat = {});
    void bindCheck(QCheckBox *box, const QString &field);
    // A fixed list of texts; the field holds the text chosen.
    void bindCombo(QComboBox *box, const QString &field);
    // Plain text limited to maxLength characters.
    void bindPlainText(QPlainTextEdit *edit, const QString &field, int maxLength);

    // Shows the current row in every editor.
    void refresh();

private:
    enum class Kind { Text, Check, Combo, PlainText };
    struct Binding {
        Kind kind;
        QPointer<QWidget> widget;
        QString field;
        QString format;
        int maxLength = 0;
    };
    void add(Binding b);
    void show(const Binding &b);
    void write(const QString &field, const Value &value);
    Value textValue(const QString &field, const QString &text) const;
    void limitToColumn(QLineEdit *edit, const QString &field) const;

    QPointer<Dataset> dataset_;
    std::vector<Binding> bindings_;
    bool busy_ = false;
};

// Runs work inside a transaction of the connection: commit when it returns,
// rollback (and rethrow) when it raises.
template <typename Work> void prcInTransaction(Connection &con, Work &&work);

}  // namespace qv

#include "data/TransactionGuard.h"

template <typename Work> void qv::prcInTransaction(Connection &con, Work &&work)
{
    TransactionGuard transaction(con);
    work();
    transaction.commit();
}
