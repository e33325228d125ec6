#pragma once

#include "data/Dataset.h"

#include <QDateTimeEdit>
#include <QPointer>
#include <QValidator>

#include <functional>
#include <optional>

class QCalendarWidget;
class QLineEdit;

class QWidget;

namespace qv {

// A date (or date and time) picker with a calendar that can also be empty:
// the empty state shows a blank box; Ctrl+Del empties it.
class DateEdit : public QDateTimeEdit {
    Q_OBJECT
public:
    explicit DateEdit(bool withTime, QWidget *parent = nullptr);

    // An invalid date empties the box.
    void setValue(const QDateTime &value);
    void setDateValue(const QDate &date) { setValue(QDateTime(date, QTime(0, 0), Qt::UTC)); }
    // Invalid when empty.
    QDateTime value() const;
    bool isEmpty() const;
    void clear() override;
    // A box that must always hold a day: Ctrl+Del leaves it as it is and
    // the days go no further back than 1900-01-01.
    void setEmptyAllowed(bool allowed);
    bool emptyAllowed() const { return emptyAllowed_; }
    // Where every date box takes "today" from, for typing into an empty box
    // and for the month its calendar opens on: the program installs the
    // server's date once signed in. Without a source, or when it fails, the
    // workstation's date.
    static void setTodaySource(std::function<QDate()> source);

signals:
    // A day clicked in the calendar that pops up. The calendar is made when
    // it first pops up, not with the box.
    void calendarClicked(QDate date);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Passes on the clicks of the calendar once it exists.
    void followCalendar();
    // An empty box starts from today.
    void startFromToday();

    bool withTime_;
    bool emptyAllowed_ = true;
    bool advancedByTyping_ = false;  // the last digit moved on to the next part
    QPointer<QCalendarWidget> followedCalendar_;
};

// Numbers as they are typed: an optional minus, digits with "," between
// thousands, one decimal point; no more digits before the point than
// maxIntDigits and after it than maxDecimals (a negative maximum: no limit).
// A keystroke that would pass a limit or break that shape is refused; what
// is left (a lone "-") is for the field's conversion to judge.
class NumberValidator : public QValidator {
    Q_OBJECT
public:
    NumberValidator(int maxIntDigits, int maxDecimals, QObject *parent = nullptr);
    State validate(QString &input, int &pos) const override;
    int maxIntDigits() const { return maxIntDigits_; }
    int maxDecimals() const { return maxDecimals_; }

private:
    int maxIntDigits_;
    int maxDecimals_;
};

// Gives a line edit bound to a number field the validator of the field's
// column (numeric(p, s): p - s digits and s decimals; whole numbers: no
// decimals). Other fields are left as they are.
void prcLimitNumberEdit(QLineEdit *edit, const FieldDef &def);

// The Qt date format that writes dates as the program's short date format does.
QString qtDateFormat();

// An editor for a field of the given definition: a check box for a boolean,
// a date picker for a date, a line edit for the rest (limited to the field's
// size; digits only for numbers). Sized to the field's width in characters
// when width > 0.
QWidget *createFieldEditor(const FieldDef &def, QWidget *parent, int width = 0);
void setEditorValue(QWidget *editor, const FieldDef &def, const Value &value);
// The editor's value in the field's type; empty text is NULL. Raises
// ConversionError naming the field when the text is not a value of its type.
Value editorValue(QWidget *editor, const FieldDef &def);

// Typed text as a value of the type: thousands separators are allowed in
// numbers, dates follow the program's date format. Raises ConversionError.
Value valueFromText(const QString &text, DataType type, const QString &label);
// A value as a cell shows it with a display format of its own (empty: the
// plain text).
QString formatValue(const Value &value, const QString &format);

// A stored amount shown in a box with fewer decimals than it keeps: while the
// box still holds the text it was filled with, it stands for the stored
// amount, not for its rounding; text typed since is read as typed.
class ShownAmount {
public:
    // Fills the box with the amount in the display format (empty: none).
    void show(QLineEdit *box, const std::optional<Decimal> &amount, const QString &format);
    // The stored amount while the box shows it as filled; none otherwise.
    std::optional<Decimal> unchanged(const QLineEdit *box) const;

private:
    std::optional<Decimal> amount_;
    QString text_;
};

// Pixels for a width given in characters (digits) of the widget's font.
int charactersToPixels(const QWidget *widget, int characters);

}  // namespace qv
