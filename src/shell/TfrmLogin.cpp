/*
 * Runs the login dialog. FormShow resets the shared static results and restores a remembered user
 * name. The event filter turns Enter releases on the edits and buttons into moving on or clicking.
 * btnLoginClick asks the server through dmLogin_, first about the user and then about the
 * password, with both calls wrapped by fncCallServer, which turns a lost connection into a request
 * to end the program. On success the static fields carry the user's id, name and one-time token to
 * the start-up, and done stores the user name on every close.
 */
#include "shell/TfrmLogin.h"

#include "common/PasswordHash.h"
#include "common/Settings.h"
#include "data/DataErrors.h"
#include "data/TdmLogin.h"
#include "widgets/Dialogs.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace qv {

// These are static, so the start-up can still read them after the dialog object has been
// destroyed.
bool TfrmLogin::bLoginSuccess = false;
int TfrmLogin::iLoginUserID = 0;
QString TfrmLogin::cLoginUserName;
QString TfrmLogin::cLoginPassword;
QString TfrmLogin::cLoginToken;

namespace {

const QString kSettingsUser = QStringLiteral("UserLogin/User");

// A lost or refused connection, as opposed to an error of the call itself.
bool isConnectionFailure(const DbError &e)
{
    // SQLSTATE class 08 is the standard class of connection exceptions, covering a connection that
    // could not be made or was rejected as well as one that dropped.
    return e.connectionLost() || e.sqlState().startsWith(QLatin1String("08"));
}

QPixmap logoPixmap()
{
    // Drawn in code, so the dialog needs no image file; the transparent fill keeps the corners
    // outside the rounded square clear.
    QPixmap pm(72, 72);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1f, 0x3a, 0x5f));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(2, 2, 68, 68), 12, 12);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(28);
    p.setFont(f);
    p.drawText(QRectF(2, 2, 68, 68), Qt::AlignCenter, QStringLiteral("QV"));
    return pm;
}

}  // namespace

// Tool plus CustomizeWindowHint with only the title and close hints gives a small window without
// minimise or maximise buttons.
TfrmLogin::TfrmLogin(TdmLogin &dmLogin, QWidget *owner)
    : QDialog(owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      dmLogin_(dmLogin), imgLogo_(new QLabel(this)), lblTitle_(new QLabel(QStringLiteral("QuorVane"), this)),
      edtUserName_(new QLineEdit(this)), edtPassword_(new QLineEdit(this)),
      btnCancel_(new QPushButton(QStringLiteral("&Cancel"), this)),
      btnLogin_(new QPushButton(QStringLiteral("&Login"), this)),
      cbxRememberMe_(new QCheckBox(QStringLiteral("Remember Me"), this))
{
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("Login - Quorvane"));
    setModal(true);

    imgLogo_->setObjectName(QStringLiteral("imgLogo"));
    imgLogo_->setPixmap(logoPixmap());
    imgLogo_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    lblTitle_->setObjectName(QStringLiteral("lblTitle"));
    lblTitle_->setAlignment(Qt::AlignCenter);
    QFont tf = lblTitle_->font();
    tf.setBold(true);
    // Scaled from the current size rather than set to a fixed size, so the title stays in
    // proportion to the platform font.
    tf.setPointSizeF(tf.pointSizeF() * 1.6);
    lblTitle_->setFont(tf);

    edtUserName_->setObjectName(QStringLiteral("edtUserName"));
    edtUserName_->setMaxLength(100);
    edtPassword_->setObjectName(QStringLiteral("edtPassword"));
    edtPassword_->setEchoMode(QLineEdit::Password);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    btnLogin_->setObjectName(QStringLiteral("btnLogin"));
    QFont bf = btnLogin_->font();
    bf.setBold(true);
    btnLogin_->setFont(bf);
    cbxRememberMe_->setObjectName(QStringLiteral("cbxRememberMe"));
    // Enter is handled by the edits and the buttons themselves (on the key's
    // release, below), never by a default button.
    for (QPushButton *b : {btnCancel_, btnLogin_}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    auto *lblUserName = new QLabel(QStringLiteral("User Name"), this);
    lblUserName->setObjectName(QStringLiteral("lblUserName"));
    lblUserName->setBuddy(edtUserName_);
    auto *lblPassword = new QLabel(QStringLiteral("Password"), this);
    lblPassword->setObjectName(QStringLiteral("lblPassword"));
    lblPassword->setBuddy(edtPassword_);
    auto *lblFooter = new QLabel(QStringLiteral("Tandrel"), this);
    lblFooter->setObjectName(QStringLiteral("lblFooter"));
    lblFooter->setEnabled(false);
    lblFooter->setAlignment(Qt::AlignRight);

    auto *form = new QFormLayout;
    form->addRow(lblUserName, edtUserName_);
    form->addRow(lblPassword, edtPassword_);
    form->addRow(QString(), cbxRememberMe_);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnCancel_);
    buttons->addWidget(btnLogin_);
    auto *right = new QVBoxLayout;
    right->addWidget(lblTitle_);
    right->addLayout(form);
    right->addLayout(buttons);
    right->addWidget(lblFooter);
    auto *main = new QHBoxLayout(this);
    main->addWidget(imgLogo_);
    main->addLayout(right, 1);
    // SetFixedSize holds the dialog at its layout's size hint, so the user cannot resize it.
    main->setSizeConstraint(QLayout::SetFixedSize);
    edtUserName_->setMinimumWidth(220);

    setTabOrder(edtUserName_, edtPassword_);
    setTabOrder(edtPassword_, btnCancel_);
    setTabOrder(btnCancel_, btnLogin_);
    setTabOrder(btnLogin_, cbxRememberMe_);

    // The filter acts on Enter for these four widgets only; the Remember Me box keeps its default
    // key handling.
    edtUserName_->installEventFilter(this);
    edtPassword_->installEventFilter(this);
    btnLogin_->installEventFilter(this);
    btnCancel_->installEventFilter(this);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnLogin_, &QPushButton::clicked, this, &TfrmLogin::btnLoginClick);
}

void TfrmLogin::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimised window; only a
    // show requested by the program recentres the dialog and resets it.
    if (event->spontaneous())
        return;
    // availableGeometry excludes task bars and docks, so the dialog is centred on the usable part
    // of its own screen.
    if (const QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
    FormShow();
}

void TfrmLogin::FormShow()
{
    // Clearing the results first means that a dialog closed without a successful login leaves
    // bLoginSuccess false and no token behind.
    bLoginSuccess = false;
    cLoginPassword.clear();
    cLoginToken.clear();
    bEndApplication_ = false;
    const auto settings = openAppSettings();
    // A stored empty name, which FormClose writes when the box was unticked, leaves the edit empty
    // and so unticks the box below.
    if (settings->contains(kSettingsUser))
        edtUserName_->setText(settings->value(kSettingsUser).toString());
    if (!edtUserName_->text().isEmpty()) {
        cbxRememberMe_->setChecked(true);
        // When a name was remembered, focus goes straight to the password.
        edtPassword_->setFocus();
    } else {
        cbxRememberMe_->setChecked(false);
    }
}

void TfrmLogin::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void TfrmLogin::FormClose()
{
    const auto settings = openAppSettings();
    // An unticked box stores an empty name instead of removing the key, and FormShow reads that
    // back as nothing remembered.
    settings->setValue(kSettingsUser, cbxRememberMe_->isChecked() ? edtUserName_->text() : QString());
    // sync writes the setting now rather than whenever the settings object is released.
    settings->sync();
}

bool TfrmLogin::eventFilter(QObject *watched, QEvent *event)
{
    const bool keyEvent = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    const auto *key = keyEvent ? static_cast<QKeyEvent *>(event) : nullptr;
    // Auto-repeats are ignored, so holding Enter acts once; a press is only recorded and passed
    // on, and the action happens on the release.
    if (key && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat()) {
        if (event->type() == QEvent::KeyPress) {
            enterPressedOn_ = watched;
            return QDialog::eventFilter(watched, event);
        }
        // Only a release whose press this same box saw counts: the release
        // of the Enter that closed a message box lands here too.
        const bool pressedHere = enterPressedOn_ == watched;
        enterPressedOn_ = nullptr;
        // A release without a matching press on the same widget is swallowed, so it triggers
        // nothing.
        if (!pressedHere)
            return true;
        if (watched == edtUserName_) {
            edtPassword_->setFocus();
            // The whole password is selected so that typing replaces a password entered earlier.
            edtPassword_->selectAll();
            return true;
        }
        if (watched == edtPassword_) {
            btnLogin_->setFocus();
            // Focus moves to the Login button before the login runs, the same place a mouse click
            // would leave it.
            btnLoginClick();
            return true;
        }
        if (watched == btnLogin_ || watched == btnCancel_) {
            // click() emits clicked, so Cancel reaches reject and Login reaches btnLoginClick
            // through the connections made in the constructor.
            static_cast<QPushButton *>(watched)->click();
            return true;
        }
    }
    // Keys other than Enter, and auto-repeated Enter, pass on to the normal handling.
    return QDialog::eventFilter(watched, event);
}

bool TfrmLogin::fncCallServer(const std::function<void()> &call)
{
    Dialogs &dlg = Dialogs::instance();
    try {
        call();
        return true;
    } catch (const DbError &e) {
        // Only a connection failure ends the dialog; bEndApplication_ is set before reject so the
        // start-up sees the request once exec returns.
        if (isConnectionFailure(e)) {
            dlg.error(QStringLiteral("Could not connect to Cloud Authentication"));
            bEndApplication_ = true;
            reject();
            return false;
        }
    } catch (const std::exception &) {
    }
    dlg.error(QStringLiteral("Problem Occured while trying to log you in"));
    return false;
}

void TfrmLogin::btnLoginClick()
{
    Dialogs &dlg = Dialogs::instance();
    // Empty fields are caught here, so no server call is made for them.
    if (edtUserName_->text().isEmpty()) {
        dlg.info(QStringLiteral("Please enter your User Name"));
        edtUserName_->setFocus();
        return;
    }
    if (edtPassword_->text().isEmpty()) {
        dlg.info(QStringLiteral("Please enter your Password"));
        edtPassword_->setFocus();
        return;
    }

    TLoginAuthResult auth;
    if (!fncCallServer([&] { auth = dmLogin_.fncLoginAuth(edtUserName_->text()); }))
        return;

    // An empty result counts as an unknown user, the same as the explicit bad-user answer.
    if (auth.cResult.isEmpty() || auth.cResult == QLatin1String("User is Bad")) {
        dlg.error(QStringLiteral("Invalid user name"));
        return;
    }
    if (auth.cResult == QLatin1String("User Not Active")) {
        dlg.error(QStringLiteral("Sorry, you don't have access anymore"));
        return;
    }
    // Any other result text ends the attempt without a message box.
    if (auth.cResult != QLatin1String("User is Good"))
        return;

    // A good user without an id or without a stored password form cannot be checked, so the
    // attempt stops here.
    if (auth.idUser == 0 || auth.cPassword.isEmpty()) {
        dlg.error(QStringLiteral("Oops, Could not extract user information. Please contact Administrator"));
        return;
    }

    // The server checks the password; a password still stored in a form
    // only this program computes (Argon2id, the old scrambled form) goes
    // with its proof in that form, and the server stores it in its own
    // form from now on.
    const QString typed = edtPassword_->text();
    QString token;
    if (!fncCallServer([&] {
            // The typed password and its proof, computed from the stored form in auth.cPassword,
            // both go to the server, which answers with a token or with an empty string.
            token = dmLogin_.fncLoginCheckPassword(edtUserName_->text(), typed,
                                                   fncPasswordProof(auth.cPassword, typed));
        }))
        return;
    // An empty token means the server refused the password; a failed call never gets this far,
    // because fncCallServer has already returned false.
    if (token.isEmpty()) {
        dlg.error(QStringLiteral("The Password you entered is Invalid"));
        return;
    }

    // The results are set only here, just before accept, so bLoginSuccess true always comes with a
    // nonzero user id and a non-empty token.
    bLoginSuccess = true;
    iLoginUserID = auth.idUser;
    cLoginUserName = edtUserName_->text();
    cLoginToken = token;
    accept();
}

}  // namespace qv
