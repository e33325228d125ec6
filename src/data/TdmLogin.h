#pragma once

#include "data/Connection.h"
#include "data/StoredProc.h"

#include <QObject>
#include <QString>

namespace qv {

// What sp_LoginAuth answered for a user name.
struct TLoginAuthResult {
    QString cResult;    // "User is Good", "User is Bad", "User Not Active", or what else it said
    // The setting of the stored password (its form and salt, never the
    // hash itself); empty when the user has none.
    QString cPassword;
    int idUser = 0;
};

// The authentication module: conLoginAuth with sp_AppVersion and
// sp_LoginAuth, used only until the login has succeeded. Nothing connects
// at creation.
class TdmLogin : public QObject {
    Q_OBJECT
public:
    explicit TdmLogin(QObject *parent = nullptr);
    TdmLogin(const DbSettings &settings, QObject *parent);

    Connection *conLoginAuth() const { return conLoginAuth_; }
    StoredProc *sp_LoginAuth() const { return sp_LoginAuth_; }
    StoredProc *sp_AppVersion() const { return sp_AppVersion_; }

    // Fills cMinAppVersion, cUpdateFolder_Lan and cUpdateFolder_FTP from
    // sp_AppVersion. A failure stops the reading silently: what was read
    // stays, the rest stays empty. Always true.
    bool fncGetAppVersion();

    // Runs sp_LoginAuth (its declared list) for the user name as typed and
    // reads its three outputs. Errors propagate: a NULL output raises
    // ConversionError, a lost or refused connection DbError.
    TLoginAuthResult fncLoginAuth(const QString &cUserName);

    // Has the server check the typed password (with its proof for a stored
    // form only the client computes, fncPasswordProof) and answers the
    // one-time token that binds the working connection to the user
    // (TdmConnect::fncLoginBind); empty when the password is wrong. Errors
    // propagate as for fncLoginAuth.
    QString fncLoginCheckPassword(const QString &cUserName, const QString &cPassword, const QString &cProof);

private:
    void build();

    Connection *conLoginAuth_;
    StoredProc *sp_LoginAuth_;
    StoredProc *sp_AppVersion_;
    StoredProc *sp_LoginCheckPassword_;
};

}  // namespace qv
