#pragma once

#include "TestDatabase.h"

#include "data/TdmConnect.h"
#include "data/TdmLogin.h"
#include "shell/TfrmLogin.h"
#include "shell/TfrmMain.h"
#include "widgets/Dialogs.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace qv::test {

// Sets environment variables for a test and puts them back afterwards.
class EnvGuard {
public:
    EnvGuard() = default;
    ~EnvGuard();
    EnvGuard(const EnvGuard &) = delete;
    EnvGuard &operator=(const EnvGuard &) = delete;
    void set(const char *name, const QString &value);
    void unset(const char *name);

private:
    void remember(const char *name);
    std::map<QByteArray, std::optional<QByteArray>> saved_;
};

// The Argon2id hash of a password, computed once per process.
QString cachedHash(const QString &password);

// A user row; rights as a list of column names that are true. The password
// is stored as the server keeps it (bcrypt, at a low cost for quick tests),
// or in an older form the login accepts once (Argon2id, the legacy
// scrambled form), or not at all, or as it stands (never accepted).
struct TestUser {
    QString name;
    QString password;
    bool active = true;
    QStringList rights;
    enum class Stored { Hash, Legacy, Null, Plain, Argon2id } stored = Stored::Hash;
};
int addUser(PgSession &s, const TestUser &u);

// The user's stored password (the server's credential), empty when none.
QString storedPassword(PgSession &s, int idUser);
// Whether the server's bcrypt credential of the user is this password.
bool storedPasswordIs(PgSession &s, int idUser, const QString &password);

// The program's settings as it runs by default: the application role.
DbSettings appSettings();

const QStringList &allRights();

// The start-up of the program, driven as a user would: the modules and the
// main window, the login dialog answered by steps run one at a time while
// it is up. Ending the application is recorded, not done.
using LoginStep = std::function<void(TfrmLogin &)>;

class StartUp {
public:
    // Both modules with the settings of the environment, signing in to the
    // database as the application role, as the program does by default.
    StartUp();
    // Modules with settings of their own.
    StartUp(const DbSettings &authSettings, const DbSettings &systemSettings);
    ~StartUp();

    // Shows the main window and waits for the start-up to finish.
    void run(std::vector<LoginStep> steps = {});

    TdmConnect &dmConnect() { return *dmConnect_; }
    TdmLogin &dmLogin() { return *dmLogin_; }
    TfrmMain &frmMain() { return *frmMain_; }

    bool ended = false;
    bool dialogShown = false;     // the login dialog came up
    bool dialogLeftOpen = false;  // steps ran out with the dialog still up (it was cancelled)
    bool updateScreenShown = false;  // the update screen came up (and was closed)
    QString updateScreenStatus;      // the status it showed

private:
    std::unique_ptr<TdmConnect> dmConnect_;
    std::unique_ptr<TdmLogin> dmLogin_;
    std::unique_ptr<TfrmMain> frmMain_;
};

// Controls of the login dialog.
QLineEdit *edtUserName(TfrmLogin &d);
QLineEdit *edtPassword(TfrmLogin &d);
QPushButton *btnLogin(TfrmLogin &d);
QPushButton *btnCancel(TfrmLogin &d);
QCheckBox *cbxRememberMe(TfrmLogin &d);

// Types into an edit as a user would.
void typeText(QLineEdit *edit, const QString &text);

// Steps: type both texts and click Login; click Cancel; anything else.
LoginStep login(const QString &user, const QString &password);
LoginStep cancel();
LoginStep setRemember(bool on);

// A screen for the workspace's tests: records its show and close, and in
// its show handler reads the parameters a screen of its kind knows.
class TestScreen : public QWidget {
    Q_OBJECT
public:
    TestScreen(QWidget *owner, const QString &caption);

    int shows = 0;  // FormShow calls
    bool visibleAtShow = false;
    int closes = 0;
    int tagAtShow = -2;
    int paramListAtShow = -2;
    // defaults, kept when a parameter is missing or typed otherwise
    int iAction = -1;
    int idBorrower = 0;
    qint64 idLoan_Load_Param = 0;
    QString sFilter_Param = QStringLiteral("<none>");

    static std::vector<QPointer<TestScreen>> &created();
    // Registers TestScreen under these class names and captions.
    static void registerAll(TScreenRegistry &registry);

public slots:
    void FormShow();

protected:
    void closeEvent(QCloseEvent *event) override;
};

// Fresh boxes, globals and workstation settings for a test.
ScriptedDialogs &freshShellState();

// Texts of the boxes shown, with their kinds.
QStringList boxTexts(const ScriptedDialogs &d);
QStringList errorTexts(const ScriptedDialogs &d);

}  // namespace qv::test
