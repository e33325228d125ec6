/*
 * Editors and text conversions for typed field values, used by forms and grids. createFieldEditor
 * picks a widget for a field's type, setEditorValue fills it from a Value, and editorValue reads
 * it back, going through valueFromText, which raises ConversionError on text that is not a value
 * of the type. DateEdit extends QDateTimeEdit with an empty state held as its minimum date,
 * keyboard and mouse handling for typing into date parts, and a "today" source shared by every
 * box. NumberValidator and prcLimitNumberEdit limit typing in number boxes to the column's digits.
 * ShownAmount keeps the exact amount behind a rounded display text, and formatValue renders a
 * value with a display format.
 */
#include "widgets/FieldEditors.h"

#include "common/DateFormat.h"
#include "common/DisplayFormat.h"
#include "common/Errors.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTimer>

namespace qv {

namespace {

// The empty state of a DateEdit: its minimum, shown as a blank.
const QDate kEmptyDate(1752, 9, 14);

// The types that get right-aligned text and a number validator in their line edit.
bool isNumber(DataType t)
{
    return t == DataType::Int || t == DataType::Int64 || t == DataType::Double || t == DataType::Decimal;
}

// The shortest text that reads back as the same double.
QString shortestText(double v)
{
    // Decimal::fromDouble at 20 digits, with trailing zeros removed by normalized, gives the short
    // form. If that conversion raises, 17 significant digits in 'g' form are used instead, which
    // is enough to read the same double back.
    try {
        return Decimal::fromDouble(v, 20).normalized().toString();
    } catch (const ConversionError &) {
        return QString::number(v, 'g', 17);
    }
}

}  // namespace

NumberValidator::NumberValidator(int maxIntDigits, int maxDecimals, QObject *parent)
    : QValidator(parent), maxIntDigits_(maxIntDigits), maxDecimals_(maxDecimals)
{
}

// The pattern fixes the shape: an optional minus, then digits and commas in any order (commas are
// not checked against thousands), then at most one point and digits. The whole part is counted
// after dropping the sign, commas and leading zeros, so "-0,012.5" counts 2 digits. With limits 3
// and 2, "1234" and "12.345" are Invalid while "12." is Acceptable; with a limit of 0 decimals, a
// point alone makes the text Invalid. Intermediate is never returned, so a keystroke is either
// kept or refused.
QValidator::State NumberValidator::validate(QString &input, int &) const
{
    static const QRegularExpression shape(QStringLiteral("^-?[0-9,]*(\\.[0-9]*)?$"));
    if (!shape.match(input).hasMatch())
        return Invalid;
    QString whole = input.section(u'.', 0, 0);
    whole.remove(u'-').remove(u',');
    while (whole.startsWith(u'0'))
        whole.remove(0, 1);
    // section(u'.', 1) takes everything after the first point; the pattern allows only one point.
    const bool point = input.contains(u'.');
    const QString decimals = input.section(u'.', 1);
    if (maxIntDigits_ >= 0 && whole.size() > maxIntDigits_)
        return Invalid;
    if (maxDecimals_ >= 0 && (decimals.size() > maxDecimals_ || (point && maxDecimals_ == 0)))
        return Invalid;
    // a text that is no number yet ("-", ",") is let through: the field's
    // conversion says what is wrong with it when the value is taken
    return Acceptable;
}

// Int allows 10 whole digits and Int64 19, both with no decimals. A Decimal column takes its
// limits from precision and scale, so numeric(12, 2) gives 10 whole digits and 2 decimals. A
// Decimal with precision 0, and any Double, gets -1 for both limits: only the shape is checked.
// Types that are not numbers return without touching the edit's validator.
void prcLimitNumberEdit(QLineEdit *edit, const FieldDef &def)
{
    int intDigits = -1;
    int decimals = -1;
    switch (def.type) {
    case DataType::Int:
        intDigits = 10;
        decimals = 0;
        break;
    case DataType::Int64:
        intDigits = 19;
        decimals = 0;
        break;
    case DataType::Decimal:
        if (def.precision > 0) {
            intDigits = def.precision - def.scale;
            decimals = def.scale;
        }
        break;
    case DataType::Double:
        break;
    default:
        return;
    }
    // The new validator is installed before the old one is deleted, so the edit never points at a
    // deleted validator. The old one is deleted only when the edit was its parent; a validator
    // owned elsewhere is left alone.
    const QValidator *old = edit->validator();
    edit->setValidator(new NumberValidator(intDigits, decimals, edit));
    if (old && old->parent() == edit)
        delete old;
}

// Walks the program's short date format in runs of one letter and maps each run with its length
// kept: m or M becomes M (in Qt a lowercase m is minutes), d or D becomes d, y or Y becomes y, '/'
// becomes the program's date separator, and anything else is copied. For example "dd/mm/yyyy" with
// a '.' separator gives "dd.MM.yyyy".
QString qtDateFormat()
{
    const QString program = shortDateFormat();
    QString out;
    for (qsizetype i = 0; i < program.size();) {
        const QChar c = program[i];
        qsizetype run = 1;
        while (i + run < program.size() && program[i + run] == c)
            ++run;
        if (c == u'm' || c == u'M')
            out += QString(run, u'M');
        else if (c == u'd' || c == u'D')
            out += QString(run, u'd');
        else if (c == u'y' || c == u'Y')
            out += QString(run, u'y');
        else if (c == u'/')
            out += QString(run, dateSeparator());
        else
            out += QString(run, c);
        i += run;
    }
    return out;
}

// The UTC time spec keeps Qt from shifting values between zones. Because the minimum is kEmptyDate
// and the special value text is a single space, QDateTimeEdit shows the minimum as a blank box;
// clear() then starts the box in that state. The filter on the inner line edit handles click
// selection.
DateEdit::DateEdit(bool withTime, QWidget *parent) : QDateTimeEdit(parent), withTime_(withTime)
{
    setCalendarPopup(true);
    setTimeSpec(Qt::UTC);
    setDisplayFormat(withTime ? qtDateFormat() + QStringLiteral(" HH:mm:ss") : qtDateFormat());
    setMinimumDateTime(QDateTime(kEmptyDate, QTime(0, 0), Qt::UTC));
    setSpecialValueText(QStringLiteral(" "));
    clear();
    lineEdit()->installEventFilter(this);
}

// When empty is not allowed, the minimum moves to 1900-01-01 and the special text is removed, so
// no blank is shown; a value below the new minimum is raised to it by QDateTimeEdit.
void DateEdit::setEmptyAllowed(bool allowed)
{
    emptyAllowed_ = allowed;
    const QDate first = allowed ? kEmptyDate : QDate(1900, 1, 1);
    setMinimumDateTime(QDateTime(first, QTime(0, 0), Qt::UTC));
    setSpecialValueText(allowed ? QStringLiteral(" ") : QString());
}

void DateEdit::setValue(const QDateTime &value)
{
    // Any date on or before kEmptyDate counts as empty, so such a date cannot be held apart from
    // the blank state.
    if (!value.isValid() || value.date() <= kEmptyDate) {
        clear();
        return;
    }
    // the box keeps the milliseconds it does not show
    setDateTime(QDateTime(value.date(), withTime_ ? value.time() : QTime(0, 0), Qt::UTC));
}

// An empty box gives an invalid QDateTime; a date-only box gives midnight, whatever time the spin
// box holds.
QDateTime DateEdit::value() const
{
    if (isEmpty())
        return {};
    return QDateTime(dateTime().date(), withTime_ ? dateTime().time() : QTime(0, 0), Qt::UTC);
}

bool DateEdit::isEmpty() const
{
    return dateTime().date() <= kEmptyDate;
}

// Replaces QDateTimeEdit::clear, which blanks the text, with a move to the minimum. That minimum
// is the blank state while empty is allowed, and 1900-01-01 when it is not.
void DateEdit::clear()
{
    setDateTime(minimumDateTime());
}

void DateEdit::keyPressEvent(QKeyEvent *event)
{
    // Ctrl+Del is consumed even when empty is not allowed, so the base class never acts on it.
    if (event->key() == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier)) {
        if (emptyAllowed_)
            clear();
        return;
    }
    const QString typed = event->text();
    const bool digit = !typed.isEmpty() && typed[0].isDigit();
    // Typing into an empty box starts from today rather than from the blank,
    // its first part ready to be typed over.
    if (!isReadOnly() && isEmpty() && digit) {
        startFromToday();
        // sectionAt(0) is the first part in display order; it is selected so that the digit about
        // to be handled replaces it.
        setSelectedSection(sectionAt(0));
    }
    // A part typed in full moves on to the next by itself; the separator
    // typed after it, as a date is written, must not move on once more.
    if (advancedByTyping_ && typed.size() == 1 && (typed[0].isPunct() || typed[0].isSpace())) {
        advancedByTyping_ = false;
        return;
    }
    // If the digit moved the box to the next part, advancedByTyping_ is set and the next separator
    // is swallowed once. For example, typing "14" in the day part of dd.MM.yyyy moves to the
    // month, and the "." typed after it does not move on again to the year. Any other key clears
    // the flag.
    const int before = currentSectionIndex();
    QDateTimeEdit::keyPressEvent(event);
    advancedByTyping_ = digit && currentSectionIndex() != before;
}

// Starting from today before the base press makes the calendar open on the current month rather
// than the month of the blank minimum.
void DateEdit::mousePressEvent(QMouseEvent *event)
{
    // The calendar of an empty box opens on the current month.
    if (!isReadOnly() && isEmpty() && calendarPopup())
        startFromToday();
    QDateTimeEdit::mousePressEvent(event);
    advancedByTyping_ = false;
    // a press on the arrow has just made (and shown) the calendar
    followCalendar();
}

// The part is selected in a zero-delay call, after the line edit has handled the release and
// placed its cursor. It is selected only when nothing is selected, so a drag's selection stays;
// the flag is cleared because a click ends any typed run.
bool DateEdit::eventFilter(QObject *watched, QEvent *event)
{
    // A click on the text picks the part under it, to be typed over (a drag
    // keeps what it selected). The box's text takes the click first.
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease && !isReadOnly()) {
        advancedByTyping_ = false;
        QTimer::singleShot(0, this, [this] {
            if (!lineEdit()->hasSelectedText() && currentSection() != NoSection)
                setSelectedSection(currentSection());
        });
    }
    return QDateTimeEdit::eventFilter(watched, event);
}

namespace {

std::function<QDate()> &todaySource()
{
    // One function-local source shared by every DateEdit; it stays empty until setTodaySource
    // installs one.
    static std::function<QDate()> source;
    return source;
}

}  // namespace

void DateEdit::setTodaySource(std::function<QDate()> source)
{
    todaySource() = std::move(source);
}

// An exception from the source is logged and an invalid result is ignored; both fall back to the
// workstation's QDate::currentDate. The box is set to that day at midnight UTC.
void DateEdit::startFromToday()
{
    QDate today;
    if (todaySource()) {
        try {
            today = todaySource()();
        } catch (const std::exception &e) {
            qWarning("today's date for a date box: %s", e.what());
        }
    }
    if (!today.isValid())
        today = QDate::currentDate();
    setDateTime(QDateTime(today, QTime(0, 0), Qt::UTC));
}

void DateEdit::followCalendar()
{
    // QDateTimeEdit creates its calendar only when it first pops up, so the child is looked up
    // after each press. followedCalendar_ is a QPointer: it becomes null if the calendar is
    // destroyed, so a new calendar is connected, while the same calendar is never connected twice.
    if (!calendarPopup())
        return;
    auto *calendar = findChild<QCalendarWidget *>();
    if (!calendar || calendar == followedCalendar_)
        return;
    followedCalendar_ = calendar;
    connect(calendar, &QCalendarWidget::clicked, this, &DateEdit::calendarClicked);
}

void ShownAmount::show(QLineEdit *box, const std::optional<Decimal> &amount, const QString &format)
{
    // The text is read back from the box after setText, so unchanged compares it with the box's
    // own form of the same text.
    amount_ = amount;
    box->setText(amount ? formatNumber(*amount, format) : QString());
    text_ = box->text();
}

std::optional<Decimal> ShownAmount::unchanged(const QLineEdit *box) const
{
    // For example, a stored 12.3456 shown as "12.35" comes back as 12.3456 while the box still
    // reads "12.35"; once it has been edited to "12.36", none is returned and the caller reads the
    // typed text.
    if (amount_ && box->text() == text_)
        return amount_;
    return std::nullopt;
}

int charactersToPixels(const QWidget *widget, int characters)
{
    // a character is a digit's width, so that amounts of the width fit
    const int digit = widget->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // The two extra characters leave room for the margins and frame; with a 7-pixel digit, 10
    // characters give 84 pixels.
    return (characters + 2) * digit;
}

// A check box ignores the width. Date boxes get at least 12 characters, or 21 with a time, so
// their text fits. Every other type gets a line edit, capped at the field's size for sized texts
// and limited by a number validator for numbers. The object name is the field name, so the editor
// can be found by field.
QWidget *createFieldEditor(const FieldDef &def, QWidget *parent, int width)
{
    QWidget *editor = nullptr;
    switch (def.type) {
    case DataType::Bool:
        editor = new QCheckBox(parent);
        width = 0;
        break;
    case DataType::Date:
    case DataType::DateTime: {
        auto *d = new DateEdit(def.type == DataType::DateTime, parent);
        editor = d;
        if (width > 0)
            width = std::max(width, def.type == DataType::DateTime ? 21 : 12);
        break;
    }
    default: {
        auto *e = new QLineEdit(parent);
        if (def.type == DataType::Text && def.size > 0)
            e->setMaxLength(def.size);
        prcLimitNumberEdit(e, def);
        if (isNumber(def.type))
            e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        editor = e;
        break;
    }
    }
    if (width > 0)
        editor->setFixedWidth(charactersToPixels(editor, width));
    editor->setObjectName(def.name);
    return editor;
}

void setEditorValue(QWidget *editor, const FieldDef &def, const Value &value)
{
    // A NULL value gives an unchecked box, an empty date box or empty text.
    if (auto *c = qobject_cast<QCheckBox *>(editor)) {
        c->setChecked(value.toBool());
    } else if (auto *d = qobject_cast<DateEdit *>(editor)) {
        d->setValue(value.isNull() ? QDateTime() : value.toDateTime());
    } else if (auto *e = qobject_cast<QLineEdit *>(editor)) {
        QString text;
        if (!value.isNull()) {
            // Decimals drop trailing zeros and doubles use their shortest exact text, so a stored
            // 1.50 shows as "1.5".
            if (def.type == DataType::Decimal)
                text = value.toDecimal().normalized().toString();
            else if (def.type == DataType::Double)
                text = shortestText(value.toDouble());
            else
                text = value.toString();
        }
        e->setText(text);
        // The cursor goes to position 0 so the start of a long text is what shows.
        e->setCursorPosition(0);
    }
}

Value valueFromText(const QString &text, DataType type, const QString &label)
{
    // Text that is empty or all whitespace is NULL; the error message quotes the text as it was
    // passed, not the trimmed form.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return Value();
    const auto invalid = [&](const QString &what) {
        return ConversionError(QStringLiteral("'%1' is not a valid %2 for %3").arg(text, what, label));
    };
    switch (type) {
    case DataType::Int:
    case DataType::Int64: {
        bool ok = false;
        // Commas are removed and the text is parsed as 64-bit; an Int is then range-checked, so
        // "2,147,483,648" is refused for an Int and accepted for an Int64.
        const qint64 v = QString(t).remove(u',').toLongLong(&ok);
        if (!ok)
            throw invalid(QStringLiteral("whole number"));
        if (type == DataType::Int) {
            if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
                throw invalid(QStringLiteral("whole number"));
            return Value(static_cast<int>(v));
        }
        return Value(v);
    }
    case DataType::Decimal:
    case DataType::Double: {
        Decimal d;
        // Both Decimal and Double are parsed through Decimal, and a Double takes the converted
        // value.
        if (!Decimal::tryParse(QString(t).remove(u',').toStdString(), d))
            throw invalid(QStringLiteral("number"));
        return type == DataType::Decimal ? Value(d) : Value(d.toDouble());
    }
    case DataType::Bool: {
        const QString l = t.toLower();
        // Bool accepts true, yes or 1 and false, no or 0, in any letter case.
        if (l == u"true" || l == u"yes" || l == u"1")
            return Value(true);
        if (l == u"false" || l == u"no" || l == u"0")
            return Value(false);
        throw invalid(QStringLiteral("yes/no value"));
    }
    case DataType::Date:
        try {
            return Value(textToDate(t));
        } catch (const ConversionError &) {
            throw invalid(QStringLiteral("date"));
        }
    case DataType::DateTime:
        try {
            // The date is the first space-separated part, and the time the second, as H:mm:ss or
            // else as H:mm; any further parts are ignored. A date without a time gets midnight
            // UTC.
            const QStringList parts = t.split(u' ', Qt::SkipEmptyParts);
            const QDate date = textToDate(parts.value(0));
            QTime time(0, 0);
            if (parts.size() > 1) {
                time = QTime::fromString(parts[1], QStringLiteral("H:mm:ss"));
                if (!time.isValid())
                    time = QTime::fromString(parts[1], QStringLiteral("H:mm"));
                // This ConversionError is caught by the handler below and raised again with the
                // same message.
                if (!time.isValid())
                    throw invalid(QStringLiteral("date and time"));
            }
            return Value(QDateTime(date, time, Qt::UTC));
        } catch (const ConversionError &) {
            throw invalid(QStringLiteral("date and time"));
        }
    default:
        // Unknown types keep the untrimmed text as it was passed.
        return Value(text);
    }
}

Value editorValue(QWidget *editor, const FieldDef &def)
{
    if (auto *c = qobject_cast<QCheckBox *>(editor))
        return Value(c->isChecked());
    if (auto *d = qobject_cast<DateEdit *>(editor)) {
        const QDateTime v = d->value();
        if (!v.isValid())
            return Value();
        return def.type == DataType::Date ? Value(v.date()) : Value(v);
    }
    if (auto *e = qobject_cast<QLineEdit *>(editor)) {
        // Text and Unknown fields keep the text exactly as typed, spaces included, and only empty
        // text is NULL; every other type goes through valueFromText, which trims.
        if (def.type == DataType::Text || def.type == DataType::Unknown)
            return e->text().isEmpty() ? Value() : Value(e->text());
        return valueFromText(e->text(), def.type, def.displayLabel());
    }
    return Value();
}

// With an empty format, integers and doubles use plain text, while a Decimal still goes through
// formatNumber. The get<> calls read the type that value.type() has just reported.
QString formatValue(const Value &value, const QString &format)
{
    if (value.isNull())
        return QString();
    switch (value.type()) {
    case DataType::Int:
    case DataType::Int64:
        return format.isEmpty() ? QString::number(value.toInt64()) : formatNumber(value.toInt64(), format);
    case DataType::Decimal:
        return formatNumber(*value.get<Decimal>(), format);
    case DataType::Double:
        return format.isEmpty() ? value.toString() : formatNumber(*value.get<double>(), format);
    default:
        return value.toString();
    }
}

}  // namespace qv
