// Pictures of the program's main screens for the README: the program's own
// modules and main window, signed in on the demo book by a scripted user who
// types into the login dialog, clicks the navigation pane, picks a borrower
// and follows the register's links, as a clerk would. Each picture is the
// main window as painted, saved as PNG.
//   qv_screenshots OUTDIR [WIDTH HEIGHT]
// The database comes from the settings (QUORVANE_DB_*); scripts/screenshots
// runs it under a virtual display.
#include "data/TdmConnect.h"
#include "data/TdmLogin.h"
#include "shell/TApplication.h"
#include "shell/TNavigationPane.h"
#include "shell/TfrmLogin.h"
#include "shell/TfrmMain.h"
#if __has_include("statements/TdmPrint.h")
#include "statements/TdmPrint.h"
#include "statements/TfrmLoanStatementGenerate.h"

#include <QPrintPreviewDialog>
#else
#include "shell/TdmPrint.h"
#endif
#include "widgets/DataGrid.h"
#include "widgets/Dialogs.h"
#include "widgets/Lookup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <stdexcept>

using namespace qv;

namespace {

// Runs the event loop for ms milliseconds in slices of at most 20 ms, so clicks, timers and
// repaints are handled before the script goes on; it waits for the full time even when nothing is
// pending.
void settle(int ms = 150)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Looks a child up by type and object name; a null parent or a missing child throws, and step in
// main turns that throw into a logged failure with exit status 1.
template <typename T> T *need(QObject *parent, const QString &name)
{
    T *w = parent ? parent->findChild<T *>(name) : nullptr;
    if (!w)
        throw std::runtime_error("no control " + name.toStdString());
    return w;
}

// No box may stop an unattended run: each is written to the error output and
// answered OK (a question Cancel, an input box cancelled).
class LoggedDialogs : public Dialogs {
public:
    BoxAnswer message(BoxKind, const QString &, const QString &text, BoxButtons buttons) override
    {
        std::fprintf(stderr, "qv_screenshots: box: %s\n", qPrintable(text));
        // Only a box whose buttons are exactly Ok gets Ok; any other set of buttons counts as a
        // question and gets Cancel.
        return buttons == BoxButtons::Ok ? BoxAnswer::Ok : BoxAnswer::Cancel;
    }
    std::optional<QString> input(const QString &, const QString &prompt, const QString &, bool) override
    {
        std::fprintf(stderr, "qv_screenshots: input box: %s\n", qPrintable(prompt));
        return std::nullopt;
    }
};

// Drives the main window like a user and writes its pictures; every method reaches screens through
// the main window's tab bar, so the open tab decides what the next call sees.
class Shooter {
public:
    Shooter(TfrmMain &frm, const QString &dir) : frm_(frm), dir_(dir) {}

    void save(QWidget *w, const QString &name)
    {
        // Settles first so that pending repaints are in the grab; the file is OUTDIR/name.png, and
        // its path goes to standard output only when writing it worked.
        settle();
        const QString path = QDir(dir_).filePath(name + QStringLiteral(".png"));
        if (!w->grab().save(path))
            throw std::runtime_error("could not write " + path.toStdString());
        std::printf("%s\n", qPrintable(path));
    }
    void shoot(const QString &name) { save(&frm_, name); }

    QWidget *currentScreen()
    {
        const int i = frm_.tabBar()->currentIndex();
        if (i < 0)
            return nullptr;
        // The tab's data, not its position, is the index into IntegratedForms, so tab order and
        // form order may differ.
        const int tag = frm_.tabBar()->tabData(i).toInt();
        return frm_.IntegratedForms().at(static_cast<std::size_t>(tag)).tSubForm.data();
    }

    // The page's header, then the item; the screen it opened, or null when
    // the item is not shown or did not open a screen of this class.
    QWidget *nav(const char *page, const char *item, const char *className)
    {
        // The header button's name is the page name plus "_Header", e.g. "pnlSetup_Header"; it is
        // clicked before the item is looked up.
        QTest::mouseClick(need<QPushButton>(&frm_, QString::fromLatin1(page) + QStringLiteral("_Header")),
                          Qt::LeftButton);
        settle();
        auto *b = need<QPushButton>(&frm_, QString::fromLatin1(item));
        // A hidden item is skipped without a click, and the caller decides whether that is a
        // failure.
        if (b->isHidden())
            return nullptr;
        QTest::mouseClick(b, Qt::LeftButton);
        settle(400);
        QWidget *screen = currentScreen();
        // Only the part after the last ':' is compared, so a qualified class name such as
        // "qv::TfrmBorrower" matches "TfrmBorrower".
        if (!screen || QString::fromLatin1(screen->metaObject()->className()).section(u':', -1) !=
                           QLatin1String(className)) {
            std::fprintf(stderr, "qv_screenshots: %s did not open %s\n", item, className);
            return nullptr;
        }
        return screen;
    }

    // Types the code into a lookup and takes it from the pick dialog.
    static void pick(LookupEdit *box, const QString &code)
    {
        box->setFocus();
        box->selectAll();
        // Typing the first character into the lookup opens its pick dialog, and the rest goes into
        // the dialog's search field: "KHGROUP" sends "K" here and "HGROUP" there. The code must
        // not be empty.
        QTest::keyClick(box, code.at(0).toLatin1());
        settle();
        PickDialog *dialog = box->pickDialog();
        if (!dialog)
            throw std::runtime_error("no pick dialog");
        QTest::keyClicks(dialog->searchEdit(), code.mid(1));
        // Accepting takes whatever row the search left current.
        dialog->accept();
        settle(400);
    }

    // Clicks a link of a grid's row.
    QWidget *followLink(DataGrid *grid, const QString &keyField, const QString &key, const QString &linkField)
    {
        // locate makes the matching row the dataset's current record, so recNo then gives that row
        // to linkRect; the click lands at the centre of the link cell in viewport coordinates.
        if (!grid->dataset()->locate(keyField, Value(key)))
            throw std::runtime_error("no row " + key.toStdString());
        const QRect r = grid->linkRect(grid->dataset()->recNo(), linkField);
        QTest::mouseClick(grid->view()->viewport(), Qt::LeftButton, {}, r.center());
        settle(600);
        // The result is whatever tab is current after 600 ms, which is not checked against the
        // expected screen.
        return currentScreen();
    }

private:
    TfrmMain &frm_;
    QString dir_;
};

}  // namespace

int main(int argc, char *argv[])
{
    TApplication app(argc, argv);
    TApplication::setOrganizationName(QStringLiteral("Tandrel"));
    TApplication::setApplicationName(QStringLiteral("QuorVane"));
    TApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (argc < 2) {
        std::fprintf(stderr, "usage: qv_screenshots OUTDIR [WIDTH HEIGHT]\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // The size is read only when both WIDTH and HEIGHT are given; with WIDTH alone the default
    // 1600x1000 is kept, and text that is not a number gives 0.
    const int width = argc > 3 ? std::atoi(argv[2]) : 1600;
    const int height = argc > 3 ? std::atoi(argv[3]) : 1000;
    // The result of mkpath is not checked; a directory that cannot be written shows up later as a
    // failed save.
    QDir().mkpath(dir);
    // The logging dialogs are installed before any window exists, so no box can wait for a person.
    Dialogs::install(std::make_unique<LoggedDialogs>());

    TdmConnect dmConnect;
    TdmLogin dmLogin;
    TfrmMain frm(dmConnect, dmLogin);
    TdmPrint dmPrint;
    Shooter shots(frm, dir);
    int status = 0;

    // The login: its picture, then the administrator's demo login typed in.
    bool loginShot = false;
    // The login dialog runs its own modal loop during start-up, so this timer polls every 50 ms
    // for it and acts once, then stops.
    QTimer driver;
    driver.setInterval(50);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto *dlg = qobject_cast<TfrmLogin *>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible())
            return;
        driver.stop();
        auto *user = need<QLineEdit>(dlg, QStringLiteral("edtUserName"));
        // selectAll makes the typed name replace any name already in the field.
        user->selectAll();
        QTest::keyClicks(user, QStringLiteral("admin"));
        if (!loginShot) {
            loginShot = true;
            // The login picture is taken after the user name is typed and before the password.
            shots.save(dlg, QStringLiteral("login"));
        }
        QTest::keyClicks(need<QLineEdit>(dlg, QStringLiteral("edtPassword")), QStringLiteral("admin123"));
        QTest::mouseClick(need<QPushButton>(dlg, QStringLiteral("btnLogin")), Qt::LeftButton);
    });
    driver.start();
    frm.setGeometry(0, 0, width, height);
    frm.show();
    QElapsedTimer clock;
    clock.start();
    // Waits up to 60 s for the start-up, which includes the login, to finish.
    while (!frm.startUpRan() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The timer is stopped even if the login dialog never appeared, so it cannot act later.
    driver.stop();
    if (!frm.startUpRan()) {
        std::fprintf(stderr, "qv_screenshots: the start-up did not finish\n");
        return 1;
    }
    // The size is applied again after the start-up so the pictures have the requested size
    // whatever the start-up did to the window.
    frm.setGeometry(0, 0, width, height);
    settle(500);

    // Each step catches its own exception, so one failed screen is logged and sets status 1 while
    // the later steps still run.
    const auto step = [&](const char *what, const std::function<void()> &work) {
        try {
            work();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "qv_screenshots: %s: %s\n", what, e.what());
            status = 1;
        }
    };

    // Leaves the loan view of LN000001 as the current screen, and the statement step relies on
    // that.
    step("register and loan view", [&] {
        QWidget *reg = shots.nav("pnlTransactions", "btnLoanDepositAccounts", "TfrmLoanDeposits");
        if (!reg)
            throw std::runtime_error("no account register");
        Shooter::pick(need<LookupEdit>(reg, QStringLiteral("lupBorrower")), QStringLiteral("KHGROUP"));
        shots.shoot(QStringLiteral("register"));
        shots.followLink(need<DataGrid>(reg, QStringLiteral("grdLoanAccounts")), QStringLiteral("cLoanNumber"),
                         QStringLiteral("LN000001"), QStringLiteral("cLoanNumber"));
        shots.shoot(QStringLiteral("loan-view"));
    });
#if __has_include("statements/TfrmLoanStatementGenerate.h")
    step("statement preview", [&] {
        // If the register step failed, this may be some other screen, and the need for
        // btnStatement then throws.
        QWidget *view = shots.currentScreen();
        // "Statement" asks for the period; "Generate" previews it
        bool asked = false, shown = false;
        QObject::connect(&dmPrint, &TdmPrint::previewOpened, &dmPrint, [&](QPrintPreviewDialog *preview) {
            // The picture is taken from a zero-time single shot so that it runs inside the
            // preview's own modal loop; reject then closes the preview.
            QTimer::singleShot(0, preview, [&, preview] {
                preview->setGeometry(0, 0, width, height);
                settle(1500);
                shots.save(preview, QStringLiteral("statement-preview"));
                shown = true;
                preview->reject();
            });
        });
        QTimer asker;
        asker.setInterval(50);
        // The period dialog is modal, so this timer fires inside its loop: it clicks Generate,
        // which opens the preview nested within it, and then queues Cancel so the dialog closes
        // after the preview returns.
        QObject::connect(&asker, &QTimer::timeout, [&] {
            auto *dlg = qobject_cast<TfrmLoanStatementGenerate *>(QApplication::activeModalWidget());
            if (!dlg || !dlg->isVisible() || asked)
                return;
            asked = true;
            QTest::mouseClick(need<QPushButton>(dlg, QStringLiteral("btnGenerateStatement")), Qt::LeftButton);
            QTimer::singleShot(0, dlg, [dlg] {
                QTest::mouseClick(need<QPushButton>(dlg, QStringLiteral("btnCancel")), Qt::LeftButton);
            });
        });
        asker.start();
        // The click returns only once the modal dialogs it opened have closed, so shown is already
        // final on the next lines.
        QTest::mouseClick(need<QPushButton>(view, QStringLiteral("btnStatement")), Qt::LeftButton);
        asker.stop();
        if (!shown)
            throw std::runtime_error("no statement preview came up");
    });
#endif
    step("mandate contracts", [&] {
        if (shots.nav("pnlMasterFiles", "btnMandateContracts", "TfrmMandateContract"))
            shots.shoot(QStringLiteral("mandate-contracts"));
    });
    step("borrowers", [&] {
        if (shots.nav("pnlMasterFiles", "btnBorrowers", "TfrmBorrower"))
            shots.shoot(QStringLiteral("borrowers"));
    });
    step("exchange rates", [&] {
        QWidget *rates = shots.nav("pnlSetup", "btnSysCurrencyExchRates", "TfrmSysCurrencyExchRates");
        if (!rates)
            return;
        // every day's rates, not only today's
        QTest::mouseClick(need<QWidget>(rates, QStringLiteral("cbxDate")), Qt::LeftButton);
        QTest::mouseClick(need<QWidget>(rates, QStringLiteral("btnRefresh")), Qt::LeftButton);
        shots.shoot(QStringLiteral("exchange-rates"));
    });
    frm.close();
    // The status is 0 only when every step succeeded; a failed start-up returned 1 and a wrong
    // command line returned 2 earlier.
    return status;
}
