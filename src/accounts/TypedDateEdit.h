#pragma once

#include "widgets/FieldEditors.h"

namespace qv {

// A date box that remembers what the user typed but the box did not take:
// a digit that would make no date (the box refuses the key and keeps the
// date it shows), or a date left unfinished when the focus moved on (the
// box goes back to its last date). The save refuses such a box by name
// instead of going on with a date the user did not mean.
class TypedDateEdit : public DateEdit {
    Q_OBJECT
public:
    explicit TypedDateEdit(QWidget *parent = nullptr);

    // Why the box does not hold what was typed; empty when it does.
    QString untakenInput() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QString unfinished() const;

    QString untaken_;
    bool inKey_ = false;
};

}  // namespace qv
