#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qv {

class TdmLogin;

// The login dialog: user name and password checked against the database
// through TdmLogin; the user name is remembered on the workstation when
// "Remember Me" is ticked.
class TfrmLogin : public QDialog {
    Q_OBJECT
public:
    TfrmLogin(TdmLogin &dmLogin, QWidget *owner);

    // What the dialog leaves for the start-up, which reads it once. Reset
    // (success false, password empty) whenever the dialog is shown.
    static bool bLoginSuccess;
    static int iLoginUserID;
    static QString cLoginUserName;
    static QString cLoginPassword;  // never kept: the server checks the password
    // The one-time token of the server's check, which binds the working
    // connection to the user at start-up.
    static QString cLoginToken;

    // True when the dialog closed because the authentication connection was
    // lost or refused: the program is to end.
    bool endApplicationRequested() const { return bEndApplication_; }

    // The Login command.
    void btnLoginClick();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    // Every way of closing ends here: the remembered user name is written.
    void done(int result) override;

private:
    // Runs a call of the login on conLoginAuth; on an error shows its box
    // (a lost or refused connection also ends the dialog) and answers false.
    bool fncCallServer(const std::function<void()> &call);

    void FormShow();
    void FormClose();

    TdmLogin &dmLogin_;
    QLabel *imgLogo_;
    QLabel *lblTitle_;
    QLineEdit *edtUserName_;
    QLineEdit *edtPassword_;
    QPushButton *btnCancel_;
    QPushButton *btnLogin_;
    QCheckBox *cbxRememberMe_;
    QObject *enterPressedOn_ = nullptr;  // the box that saw the Enter key go down
    bool bEndApplication_ = false;
};

}  // namespace qv
