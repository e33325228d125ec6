#include "widgets/ReadOnlyLook.h"

#include "widgets/NamedColors.h"

#include <QLineEdit>

namespace qv {

void prcSetReadOnlyLook(QWidget *control, bool on)
{
    auto *edit = qobject_cast<QLineEdit *>(control);
    if (!edit)
        return;
    edit->setReadOnly(on);
    QPalette p = edit->palette();
    const QColor base = namedColor(on ? cl3DLight : clWindow);
    const QColor text = namedColor(on ? clBlue : clWindowText);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::Text, text);
    }
    edit->setPalette(p);
}

}  // namespace qv
