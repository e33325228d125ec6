/*
 * Switches a line, plain-text or spin box between editable and read-only, and recolours its Base
 * and Text palette entries to match.
 */
#include "widgets/ReadOnlyLook.h"

#include "widgets/NamedColors.h"

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace qv {

void prcSetReadOnlyLook(QWidget *control, bool on)
{
    QWidget *edit = control;
    if (auto *line = qobject_cast<QLineEdit *>(control))
        line->setReadOnly(on);
    else if (auto *text = qobject_cast<QPlainTextEdit *>(control))
        text->setReadOnly(on);
    else if (auto *box = qobject_cast<QAbstractSpinBox *>(control))
        box->setReadOnly(on);
    else
        return;
    QPalette p = edit->palette();
    const QColor base = namedColor(on ? cl3DLight : clWindow);
    const QColor text = namedColor(on ? clBlue : clWindowText);
    // Only the Active and Inactive groups are recoloured, so a disabled box keeps the style's
    // Disabled colours.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::Text, text);
    }
    edit->setPalette(p);
}

}  // namespace qv
