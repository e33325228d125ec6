#include <QApplication>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <memory>

// Runs the tests inside a Qt application: a widget one (on the offscreen
// platform unless another is set) for widget tests, a plain one otherwise. The program's settings go to
// a throwaway file, so tests never touch the user's own.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir settingsDir;
    qputenv("QUORVANE_SETTINGS", (settingsDir.path() + QStringLiteral("/QuorVane.conf")).toUtf8());
    std::unique_ptr<QCoreApplication> app;
#ifdef QV_TEST_GUI
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tandrel"));
    QCoreApplication::setApplicationName(QStringLiteral("QuorVane"));
    return RUN_ALL_TESTS();
}
