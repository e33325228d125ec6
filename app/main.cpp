#include "shell/TfrmMain.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tandrel"));
    QApplication::setApplicationName(QStringLiteral("QuorVane"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    qv::TfrmMain main;
    main.showMaximized();
    main.probeDatabase();
    return app.exec();
}
