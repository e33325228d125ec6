// The busy dialog of a connection's calls: shown for a long call, the window
// kept alive while the server works, and "Cancel" stopping the call.
#include "WidgetTestSupport.h"

#include "data/CallWaiter.h"
#include "data/DataErrors.h"
#include "widgets/BusyDialog.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

using namespace qv;
using namespace qv::test;

namespace {

class BusyDialogTest : public WidgetTest {
protected:
    // Clicks the dialog's Cancel once it has been showing for a while, and
    // notes what it showed and how often the program's own timer ran.
    void cancelWhenShown(BusyDialog *dlg)
    {
        auto *watch = new QTimer(dlg);
        watch->setInterval(20);
        QObject::connect(watch, &QTimer::timeout, dlg, [this, dlg, watch] {
            if (!dlg->isVisible())
                return;
            ++ticksWhileShown;
            shownText = dlg->findChild<QLabel *>(QStringLiteral("lblBusyText"))->text();
            if (ticksWhileShown == 10) {
                dlg->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
                watch->stop();
            }
        });
        watch->start();
    }

    int ticksWhileShown = 0;
    QString shownText;
};

}  // namespace

TEST_F(BusyDialogTest, ALongCallShowsTheDialogAndCancelStopsItWithNothingKept)
{
    QWidget window;
    showAt(&window, 300, 200);
    BusyDialog *dlg = BusyDialog::attach(*con, &window);
    EXPECT_EQ(con->callWaiter(), dlg);
    exec(QStringLiteral("create table t (v int)"));
    cancelWhenShown(dlg);

    QString state;
    try {
        const LongCall busy(*con, QStringLiteral("Start-of-day run…"));
        con->exec("insert into t select 1 from pg_sleep(60)");
    } catch (const DbError &e) {
        state = e.sqlState();
    }
    EXPECT_EQ(state, QStringLiteral("57014"));
    EXPECT_EQ(shownText, QStringLiteral("Start-of-day run…"));
    EXPECT_GE(ticksWhileShown, 10) << "the program's events did not run while it waited";
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from t")), QStringLiteral("0"));
    // the connection is ready for the next call
    EXPECT_TRUE(con->connected());
    con->exec("insert into t values (1)");
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from t")), QStringLiteral("1"));
}

TEST_F(BusyDialogTest, AQuickCallShowsNothingAndTheDialogLeavesWithItsOwner)
{
    auto *window = new QWidget;
    BusyDialog *dlg = BusyDialog::attach(*con, window);
    bool everShown = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { everShown = everShown || dlg->isVisible(); });
    watch.start(5);
    con->exec("select 1");
    EXPECT_FALSE(everShown);
    delete window;
    EXPECT_EQ(con->callWaiter(), nullptr);
    EXPECT_NO_THROW(con->exec("select pg_sleep(0.1)"));
}
