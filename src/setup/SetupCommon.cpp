/*
 * Shared helpers for the setup screens: the working connection, a wrapper that shows a command's
 * error in the error box, a re-run of a query and a button added to a button bar.
 */
#include "setup/SetupCommon.h"

#include "common/Errors.h"
#include "data/Query.h"
#include "data/TdmConnect.h"
#include "widgets/Dialogs.h"

#include <QBoxLayout>
#include <QPushButton>

namespace qv {

Connection *fncConSystem()
{
    return TdmConnect::instance().conSystem();
}

void prcRunCommand(const std::function<void()> &command)
{
    try {
        command();
    } catch (const Error &e) {
        Dialogs::instance().error(e.message());
    } catch (const std::exception &e) {
        Dialogs::instance().error(QString::fromUtf8(e.what()));
    }
}

void prcRerun(Query &query)
{
    if (query.isOpen()) {
        query.requery();
    } else {
        query.open();
    }
}

QPushButton *fncAddBarButton(QWidget *owner, QBoxLayout *bar, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, owner);
    button->setObjectName(QString::fromLatin1(name));
    // Stops the button from turning into the default button when it has focus, so Enter does not
    // press it.
    button->setAutoDefault(false);
    bar->addWidget(button);
    return button;
}

}  // namespace qv
