#include "ShellTestSupport.h"

#include "common/LoginGlobals.h"
#include "common/PasswordHash.h"
#include "common/Scrambler.h"
#include "common/Settings.h"
#include "update/TfrmSysUpdateProgram.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>

namespace qv::test {

// Restoring removes again any variable that was unset before its first change, and gives every
// other one back the value it had then.
EnvGuard::~EnvGuard()
{
    for (const auto &[name, value] : saved_) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

void EnvGuard::remember(const char *name)
{
    const QByteArray key(name);
    // Only the first call for a name records anything. After set("A","1") and then set("A","2"),
    // the destructor still restores the value A had before "1".
    if (saved_.count(key))
        return;
    // nullopt keeps "was unset" apart from "was set to empty", which qgetenv alone cannot do
    // because it returns an empty array in both cases.
    saved_[key] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
}

void EnvGuard::set(const char *name, const QString &value)
{
    remember(name);
    qputenv(name, value.toUtf8());
}

void EnvGuard::unset(const char *name)
{
    remember(name);
    qunsetenv(name);
}

QString cachedHash(const QString &password)
{
    // The map lives for the whole process, so every TestUser with the same Argon2id password
    // reuses the first hash instead of hashing again.
    static std::map<QString, QString> cache;
    auto it = cache.find(password);
    if (it == cache.end())
        it = cache.emplace(password, fncHashPassword(password)).first;
    return it->second;
}

const QStringList &allRights()
{
    // This order sets the order of the rights columns, and so of their placeholders, in addUser's
    // insert.
    static const QStringList rights{
        QStringLiteral("b_SysSystemSettings"),  QStringLiteral("b_SysGeneralSettings"),
        QStringLiteral("b_SetBorrowerLookups"), QStringLiteral("b_SetGeneralSettings"),
        QStringLiteral("b_MasBorrowers"),       QStringLiteral("b_MasLenders"),
        QStringLiteral("b_MasMandates"),        QStringLiteral("b_TrnAccessAccounts"),
        QStringLiteral("b_TrnManageAccounts")};
    return rights;
}

int addUser(PgSession &s, const TestUser &u)
{
    QString stored;
    switch (u.stored) {
    case TestUser::Stored::Hash:
        // The server does the bcrypt hashing with pgcrypto, at cost 4 so that each seeded user
        // stays quick.
        stored = s.scalar(QStringLiteral("select crypt($1, gen_salt('bf', 4))"), {u.password});
        break;
    case TestUser::Stored::Argon2id:
        stored = cachedHash(u.password);
        break;
    case TestUser::Stored::Legacy:
        stored = fncScrambleText(u.password);
        break;
    case TestUser::Stored::Null:
        stored = QString();
        break;
    case TestUser::Stored::Plain:
        stored = u.password;
        break;
    }
    // Columns and values are built in step, so values[i] binds to placeholder $(i+1).
    QStringList columns{QStringLiteral("cUserLoginName"), QStringLiteral("cEmailAddress"),
                        QStringLiteral("bActive"), QStringLiteral("cUserPassword")};
    QStringList values{u.name, u.name + QStringLiteral("@example.com"),
                       u.active ? QStringLiteral("true") : QStringLiteral("false"), stored};
    // Every right gets an explicit true or false, so a right missing from u.rights is written
    // false rather than left to the column default. With four base columns plus nine rights, this
    // gives placeholders $1 to $13.
    for (const QString &r : allRights()) {
        columns << r;
        values << (u.rights.contains(r) ? QStringLiteral("true") : QStringLiteral("false"));
    }
    QStringList placeholders;
    for (int i = 1; i <= values.size(); ++i)
        placeholders << QStringLiteral("$%1").arg(i);
    // All values go in as bound parameters, so quotes in names or passwords need no escaping.
    // toInt gives 0 if the returned text is not a number.
    return s
        .scalar(QStringLiteral("insert into tblSysUsers (%1) values (%2) returning idUser")
                    .arg(columns.join(u','), placeholders.join(u',')),
                values)
        .toInt();
}

QString storedPassword(PgSession &s, int idUser)
{
    // Reads the server's credential table, not the cUserPassword column that addUser writes. The
    // coalesce over a scalar subquery turns "no credential row" into an empty string.
    return s.scalar(QStringLiteral("select coalesce((select cHash from tblSysUserCredential where idUser = $1::int), '')"),
                    {QString::number(idUser)});
}

bool storedPasswordIs(PgSession &s, int idUser, const QString &password)
{
    // crypt(candidate, hash) = hash is the bcrypt check. A missing row or a null hash comes out as
    // false through coalesce, and true arrives as PostgreSQL's text form "t".
    return s.scalar(QStringLiteral("select coalesce((select crypt($2, cHash) = cHash from tblSysUserCredential "
                                   "where idUser = $1::int), false)"),
                    {QString::number(idUser), password}) == QStringLiteral("t");
}

DbSettings appSettings()
{
    // Takes the environment's settings and swaps only the user, so host and database stay as
    // loaded.
    DbSettings settings = DbSettings::load();
    settings.user = QStringLiteral("quorvane_app");
    return settings;
}

// Each module gets its own copy of the same application-role settings.
StartUp::StartUp() : StartUp(appSettings(), appSettings()) {}

StartUp::StartUp(const DbSettings &authSettings, const DbSettings &systemSettings)
    : dmConnect_(std::make_unique<TdmConnect>(systemSettings, nullptr)),
      dmLogin_(std::make_unique<TdmLogin>(authSettings, nullptr)),
      frmMain_(std::make_unique<TfrmMain>(*dmConnect_, *dmLogin_))
{
    // Ending the application is only recorded. The lambda keeps this, which is why the destructor
    // drops the window before anything else.
    frmMain_->setEndApplicationHandler([this] { ended = true; });
}

StartUp::~StartUp()
{
    // The window goes before the modules it was built on, and deleteLater requests from its
    // teardown run now rather than inside a later test's event loop.
    frmMain_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void StartUp::run(std::vector<LoginStep> steps)
{
    std::deque<LoginStep> pending(steps.begin(), steps.end());
    QTimer driver;
    // A modal dialog runs its own event loop and the timer keeps firing inside it, which is how
    // steps reach a dialog that blocks the code that opened it.
    driver.setInterval(5);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (auto *upd = qobject_cast<TfrmSysUpdateProgram *>(QApplication::activeModalWidget())) {
            const QString status = upd->findChild<QLabel *>(QStringLiteral("lblStatus"))->text();
            // The status label fills in when the screen's show handler runs. Until it is visible
            // and non-empty, this tick does nothing and the next tick tries again.
            if (!upd->isVisible() || status.isEmpty())
                return;  // its show handler is still to run
            updateScreenShown = true;
            updateScreenStatus = status;
            upd->findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
            return;
        }
        auto *dlg = qobject_cast<TfrmLogin *>(QApplication::activeModalWidget());
        // Ticks with no login dialog up, or one not yet visible, do nothing.
        if (!dlg || !dlg->isVisible())
            return;
        dialogShown = true;
        // When the steps run out while the dialog is still up, it is cancelled and flagged instead
        // of leaving start-up stuck until the 60 s limit.
        if (pending.empty()) {
            dialogLeftOpen = true;
            btnCancel(*dlg)->click();
            return;
        }
        // The step is popped before it runs, so a step that opens a nested modal loop is not run a
        // second time when the timer fires inside that loop.
        const LoginStep step = std::move(pending.front());
        pending.pop_front();
        step(*dlg);
    });
    driver.start();
    frmMain_->show();
    QElapsedTimer clock;
    clock.start();
    // Events are pumped in slices of at most 20 ms until start-up reports that it ran, or until 60
    // s have passed.
    while (!frmMain_->startUpRan() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    driver.stop();
    // EXPECT rather than ASSERT, so both failures are reported and the count of unused steps still
    // shows.
    EXPECT_TRUE(frmMain_->startUpRan()) << "the start-up did not run";
    EXPECT_TRUE(pending.empty()) << pending.size() << " login steps were not used";
}

QLineEdit *edtUserName(TfrmLogin &d)
{
    return d.findChild<QLineEdit *>(QStringLiteral("edtUserName"));
}

QLineEdit *edtPassword(TfrmLogin &d)
{
    return d.findChild<QLineEdit *>(QStringLiteral("edtPassword"));
}

QPushButton *btnLogin(TfrmLogin &d)
{
    return d.findChild<QPushButton *>(QStringLiteral("btnLogin"));
}

QPushButton *btnCancel(TfrmLogin &d)
{
    return d.findChild<QPushButton *>(QStringLiteral("btnCancel"));
}

QCheckBox *cbxRememberMe(TfrmLogin &d)
{
    return d.findChild<QCheckBox *>(QStringLiteral("cbxRememberMe"));
}

void typeText(QLineEdit *edit, const QString &text)
{
    // Clearing first makes a repeated step replace the earlier text instead of appending to it.
    edit->clear();
    for (const QChar c : text) {
        // Only ASCII goes through as real key events. A character such as é is inserted directly,
        // which skips the key handlers.
        if (c.unicode() < 128)
            QTest::keyClick(edit, static_cast<char>(c.unicode()));
        else
            edit->insert(QString(c));  // the test keyboard knows ASCII only
    }
}

LoginStep login(const QString &user, const QString &password)
{
    // The strings are copied into the closure, so the step stays valid after the caller's
    // arguments are gone.
    return [user, password](TfrmLogin &d) {
        typeText(edtUserName(d), user);
        typeText(edtPassword(d), password);
        QTest::mouseClick(btnLogin(d), Qt::LeftButton);
    };
}

LoginStep cancel()
{
    return [](TfrmLogin &d) { QTest::mouseClick(btnCancel(d), Qt::LeftButton); };
}

LoginStep setRemember(bool on)
{
    // setChecked changes the state without a click, so toggled fires but clicked does not.
    return [on](TfrmLogin &d) { cbxRememberMe(d)->setChecked(on); };
}

TestScreen::TestScreen(QWidget *owner, const QString &caption) : QWidget(owner)
{
    setWindowTitle(caption);
    // With this attribute an accepted close deletes the screen. The QPointer entries in created()
    // then read null, so tests can tell which screens were closed and destroyed.
    setAttribute(Qt::WA_DeleteOnClose);
    created().emplace_back(this);
}

std::vector<QPointer<TestScreen>> &TestScreen::created()
{
    // This list is never cleared here, so it keeps entries from earlier tests in the same process.
    static std::vector<QPointer<TestScreen>> list;
    return list;
}

void TestScreen::registerAll(TScreenRegistry &registry)
{
    const struct {
        const char *cls;
        const char *caption;
    } screens[] = {
        {"TfrmLupMarketSegment", "Market Segment"},
        {"TfrmLupSectorCode", "Sector Code"},
        {"TfrmBorrower", "Borrowers"},
        {"TfrmBorrowerAddEdit", "Borrower Add/Edit"},
        {"TfrmSysUsers", "User Management"},
        {"TfrmLoanDeposits", "Loan - & Deposit Accounts"},
        {"TfrmLoanView", "Loan/Deposit View"},
        {"TfrmLoanStatementBatch", "Statement Batch"},
        {"TfrmSysDefaults", "System Defaults"},
        {"TfrmSysTrnTypes", "System Transaction Types"},
        {"TfrmProduct", "Products"},
        {"TfrmFacility_Borrowers", "Facility - Borrowers"},
        {"TfrmSysCurrencyConvFactors", "Currency Conversion"},
    };
    for (const auto &sc : screens) {
        const QString caption = QString::fromLatin1(sc.caption);
        // Each factory holds its own caption copy and makes a fresh TestScreen parented to the
        // owner the registry passes in.
        registry.registerClass(QString::fromLatin1(sc.cls),
                               [caption](QWidget *owner) { return new TestScreen(owner, caption); });
    }
}

void TestScreen::FormShow()
{
    ++shows;
    // Recording visibility at call time shows whether the show handler ran before or after the
    // window became visible.
    visibleAtShow = isVisible();
    const TWorkspace *ws = TWorkspace::instance();
    tagAtShow = fncFormTag(this);
    paramListAtShow = ws->fncFormParamList(tagAtShow);
    // -1 means no parameter list for this tag, so every parameter field keeps its default.
    if (paramListAtShow == -1)
        return;
    prcReadParameter(*ws, paramListAtShow, QStringLiteral("iAction"), iAction);
    prcReadParameter(*ws, paramListAtShow, QStringLiteral("idBorrower"), idBorrower);
    prcReadParameter(*ws, paramListAtShow, QStringLiteral("idLoan_Load_Param"), idLoan_Load_Param);
    prcReadParameter(*ws, paramListAtShow, QStringLiteral("sFilter_Param"), sFilter_Param);
}

void TestScreen::closeEvent(QCloseEvent *event)
{
    // Counts every close event, including ones the base handler then refuses.
    ++closes;
    QWidget::closeEvent(event);
}

ScriptedDialogs &freshShellState()
{
    // Resets both the shared login globals and TfrmLogin's static results, so no sign-in carries
    // over from a previous test.
    prcResetLoginGlobals();
    TfrmLogin::bLoginSuccess = false;
    TfrmLogin::iLoginUserID = 0;
    TfrmLogin::cLoginUserName.clear();
    TfrmLogin::cLoginPassword.clear();
    TfrmLogin::cLoginToken.clear();
    const auto settings = openAppSettings();
    settings->remove(QStringLiteral("UserLogin"));
    settings->remove(QStringLiteral("Security"));
    // Writes the removals to storage before the next test's code reads the settings.
    settings->sync();
    return ScriptedDialogs::installNew();
}

QStringList boxTexts(const ScriptedDialogs &d)
{
    return d.texts();
}

QStringList errorTexts(const ScriptedDialogs &d)
{
    QStringList out;
    // Keeps only Error boxes that are not input prompts, so an Error-kind input box is left out.
    for (const auto &s : d.shown())
        if (s.kind == BoxKind::Error && !s.isInput)
            out << s.text;
    return out;
}

}  // namespace qv::test
