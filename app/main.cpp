/*
 * Starts the desktop program: names the application, installs its style, builds the connect, login
 * and print modules and the main window over the first two, then shows it maximized and returns
 * the event loop's exit code.
 */
#include "data/TdmConnect.h"
#include "data/TdmLogin.h"
#include "shell/TApplication.h"
#include "shell/TfrmMain.h"
#include "statements/TdmPrint.h"
#include "widgets/AppStyle.h"

int main(int argc, char *argv[])
{
    qv::TApplication app(argc, argv);
    qv::TApplication::setOrganizationName(QStringLiteral("Tandrel"));
    qv::TApplication::setApplicationName(QStringLiteral("QuorVane"));
    qv::installAppStyle();

    // Nothing connects here: the main window's first show runs the start-up.
    qv::TdmConnect dmConnect;
    qv::TdmLogin dmLogin;
    qv::TfrmMain frmMain(dmConnect, dmLogin);
    qv::TdmPrint dmPrint;

    frmMain.showMaximized();
    return app.exec();
}
