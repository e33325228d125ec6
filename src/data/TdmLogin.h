#pragma once

#include "data/Connection.h"
#include "data/StoredProc.h"

#include <QObject>
#include <QString>

namespace qv {

// What sp_LoginAuth answered for a user name.
struct TLoginAuthResult {
    QString cResult;    // "User is Good", "User is Bad", "User Not Active", or what else it said
    QString cPassword;  // the stored password (hash, or the legacy scrambled form)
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

    // Replaces a password verified in its legacy scrambled form by the
    // hash; answers the procedure's refusal, empty when it was replaced.
    QString fncUpgradeLegacyPassword(int idUser, const QString &cOldScrambled, const QString &cNewHash);

private:
    void build();

    Connection *conLoginAuth_;
    StoredProc *sp_LoginAuth_;
    StoredProc *sp_AppVersion_;
    StoredProc *sp_LoginUpgradePassword_;
};

}  // namespace qv
