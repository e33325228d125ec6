/*
 * Records input the date box refused. Date changes made outside a key press clear the record,
 * keyPressEvent notes a refused digit and focusOutEvent notes unfinished text. untakenInput
 * reports the record or, when there is none, text the box cannot accept.
 */
#include "accounts/TypedDateEdit.h"

#include <QKeyEvent>

namespace qv {

TypedDateEdit::TypedDateEdit(QWidget *parent) : DateEdit(false, parent)
{
    // a date set by the program or picked in the calendar is what the box holds
    connect(this, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (!inKey_)
            untaken_.clear();
    });
}

void TypedDateEdit::keyPressEvent(QKeyEvent *event)
{
    const QString before = text();
    const QString typed = event->text();
    inKey_ = true;
    DateEdit::keyPressEvent(event);
    inKey_ = false;
    // A text that stays the same after a single digit is taken as the base box refusing that key.
    if (typed.size() == 1 && typed[0].isDigit() && text() == before && !isReadOnly())
        untaken_ = QStringLiteral("typing \"%1\" into \"%2\" makes no date").arg(typed, before);
    else if (text() != before)
        untaken_.clear();
}

QString TypedDateEdit::untakenInput() const
{
    if (untaken_.isEmpty() && !isReadOnly() && !hasAcceptableInput())
        return unfinished();
    return untaken_;
}

QString TypedDateEdit::unfinished() const
{
    return QStringLiteral("\"%1\" is not a date").arg(text().trimmed());
}

void TypedDateEdit::focusOutEvent(QFocusEvent *event)
{
    // Captured before the base handler runs, while text() still shows what was typed.
    if (!isReadOnly() && !hasAcceptableInput())
        untaken_ = unfinished();
    DateEdit::focusOutEvent(event);
}

}  // namespace qv
