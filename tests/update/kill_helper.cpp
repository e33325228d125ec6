// Runs the update screen in a process of its own and kills that process at a
// chosen point, as a power cut or the task manager would: no rollback, no
// destructor runs.
//
//   test_update_kill_helper INSTALL LANFOLDER (status TEXT | copies N)

#include "common/LoginGlobals.h"
#include "update/TfrmSysUpdateProgram.h"
#include "update/UpdateInstall.h"

#include <QApplication>
#include <QPushButton>

#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 5)
        return 2;
    qv::cAppVersion = QStringLiteral("1.0");
    qv::cMinAppVersion = QStringLiteral("1.1");
    qv::cUpdateFolder_Lan = args.at(2);
    const QString point = args.at(3);
    const QString at = args.at(4);

    qv::TfrmSysUpdateProgram frm;
    frm.setInstallFolder(args.at(1));
    frm.setDelayScale(0);
    if (point == u"status") {
        frm.setStatusHook([at](const QString &text) {
            if (text == at)
                std::raise(SIGKILL);
        });
    } else {
        const int copies = at.toInt();
        frm.setInstallHook([copies](qv::InstallTransaction &t) {
            t.setInterruptHook([copies](int n) {
                if (n == copies)
                    std::raise(SIGKILL);
                return false;
            });
        });
    }
    frm.FormShow();
    frm.findChild<QPushButton *>(QStringLiteral("btnUpdate"))->click();
    std::fprintf(stderr, "the update ran to its end: %s\n",
                 qPrintable(frm.findChild<QWidget *>(QStringLiteral("lblStatus"))->property("text").toString()));
    return 1;
}
