/*
 * Turns any exception that escapes an event handler into an error box, so the failing command ends
 * while the event loop keeps running.
 */
#include "shell/TApplication.h"

#include "common/Errors.h"
#include "widgets/Dialogs.h"

namespace qv {

QString fncErrorText(const std::exception &e)
{
    // A qv::Error shows its own message; any other std::exception shows its what() text, decoded
    // as UTF-8.
    if (const auto *own = dynamic_cast<const Error *>(&e))
        return own->message();
    return QString::fromUtf8(e.what());
}

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        Dialogs::instance().error(fncErrorText(e));
    } catch (...) {
        Dialogs::instance().error(QStringLiteral("An unknown error occurred"));
    }
    return false;
}

}  // namespace qv
