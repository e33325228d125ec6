/*
 * Drives the program for the setup tests. SetUp starts from fresh shell state, adds an admin
 * holding every right and signs in through the real login via StartUp. The helpers then open
 * screens from the navigation pane and find the screen of the current tab. They also feed keys,
 * clicks and modal dialogs through the event loop. signIn and TearDown first destroy the running
 * StartUp and flush deferred deletes, so no widget from an earlier run is left when the next
 * begins.
 */
#include "SetupTestSupport.h"

#include "widgets/DataGrid.h"
#include "widgets/Lookup.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace qv::test {

void SetupTest::SetUp()
{
    dialogs = &freshShellState();
    addUser(sql(), TestUser{QStringLiteral("admin"), kAdminPassword, true, allRights()});
    ASSERT_TRUE(signIn(QStringLiteral("admin"), kAdminPassword));
}

void SetupTest::TearDown()
{
    su.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool SetupTest::signIn(const QString &user, const QString &password)
{
    su.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    dialogs = &freshShellState();
    su = std::make_unique<StartUp>();
    su->run({login(user, password)});
    // The sign-in counts only when the main window got configured and the program did not end, for
    // example on a refused login.
    const bool in = su->frmMain().isConfigured() && !su->ended;
    dialogs->clear();
    return in;
}

QWidget *SetupTest::currentScreen()
{
    // The tab's tag indexes IntegratedForms. A negative tag means no form belongs to the tab, and
    // null is answered.
    const int tag = frm().tabTag(frm().tabBar()->currentIndex());
    if (tag < 0)
        return nullptr;
    return frm().IntegratedForms()[static_cast<std::size_t>(tag)].tSubForm.data();
}

int SetupTest::tabCount()
{
    return frm().tabBar()->count();
}

QWidget *SetupTest::openFromNav(const char *item, bool accessCode)
{
    auto *button = frm().findChild<QPushButton *>(QString::fromLatin1(item));
    EXPECT_NE(button, nullptr) << item;
    if (!button)
        return nullptr;
    EXPECT_FALSE(button->isHidden()) << item << " is not offered to the user";
    // The access code is queued before the click because its prompt opens inside the click.
    if (accessCode)
        dialogs->answerInput(fncSystemSettingAccessCode());
    button->click();
    settle();
    return currentScreen();
}

bool withModal(const std::function<void()> &action, const std::function<void(QDialog &)> &step)
{
    bool came = false;
    // Polls every 5 ms while action runs, which also covers the time a dialog's own event loop is
    // running. The first visible modal QDialog goes to step once, and came keeps later ticks away
    // from it.
    QTimer driver;
    driver.setInterval(5);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (came || !d || !d->isVisible())
            return;
        came = true;
        driver.stop();
        step(*d);
        // A dialog left open would keep action from returning, so it is failed and rejected.
        if (d->isVisible()) {
            ADD_FAILURE() << "the dialog was left open";
            d->done(QDialog::Rejected);
        }
    });
    driver.start();
    action();
    driver.stop();
    return came;
}

void settle()
{
    // Three passes also run the events posted while handling the earlier ones.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void typeInto(QWidget *editor, const QString &text)
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    ASSERT_NE(line, nullptr);
    line->setFocus();
    line->selectAll();
    // With the text selected, Backspace clears it.
    if (text.isEmpty())
        QTest::keyClick(line, Qt::Key_Backspace);
    else
        QTest::keyClicks(line, text);
}

void pick(LookupCombo *lookup, const QString &typed)
{
    ASSERT_NE(lookup, nullptr);
    lookup->setFocus();
    lookup->selectAll();
    QTest::keyClicks(lookup, typed);
    ASSERT_TRUE(lookup->isDroppedDown()) << typed.toStdString();
    QTest::keyClick(lookup->dropDownGrid()->view(), Qt::Key_Return);
}

void press(QDialog &dialog, const char *button)
{
    auto *b = dialog.findChild<QPushButton *>(QString::fromLatin1(button));
    ASSERT_NE(b, nullptr) << button;
    QTest::mouseClick(b, Qt::LeftButton);
}

}  // namespace qv::test
