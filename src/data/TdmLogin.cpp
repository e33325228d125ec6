/*
 * Wraps the login-time connection conLoginAuth and three procedures on it. build names the objects
 * and fixes the parameter lists of sp_LoginAuth and sp_AppVersion. fncGetAppVersion reads the
 * minimum version and the update folders, and fncLoginAuth then fncLoginCheckPassword carry the
 * two steps of a sign-in. Each method closes its procedure before setting inputs, so each run
 * starts from a closed procedure.
 */
#include "data/TdmLogin.h"

#include "common/LoginGlobals.h"

namespace qv {

// Delegates with the settings from DbSettings::load().
TdmLogin::TdmLogin(QObject *parent) : TdmLogin(DbSettings::load(), parent) {}

// Members are built in declaration order, conLoginAuth_ first, so the procedures receive a
// connection that already exists; all are children of this module and are deleted with it.
TdmLogin::TdmLogin(const DbSettings &settings, QObject *parent)
    : QObject(parent), conLoginAuth_(new Connection(settings, this)),
      sp_LoginAuth_(new StoredProc(conLoginAuth_, QStringLiteral("sp_LoginAuth"), this)),
      sp_AppVersion_(new StoredProc(conLoginAuth_, QStringLiteral("sp_AppVersion"), this)),
      sp_LoginCheckPassword_(new StoredProc(conLoginAuth_, QStringLiteral("sp_LoginCheckPassword"), this))
{
    build();
}

void TdmLogin::build()
{
    setObjectName(QStringLiteral("dmLogin"));
    conLoginAuth_->setObjectName(QStringLiteral("conLoginAuth"));
    sp_LoginAuth_->setObjectName(QStringLiteral("sp_LoginAuth"));
    sp_AppVersion_->setObjectName(QStringLiteral("sp_AppVersion"));
    sp_LoginCheckPassword_->setObjectName(QStringLiteral("sp_LoginCheckPassword"));

    // sp_LoginAuth keeps its declared list; the others are fetched at each call.
    sp_LoginAuth_->clearParams();
    // The three in/out parameters are the outputs fncLoginAuth reads after execProc; the numbers
    // are the text lengths declared for them.
    sp_LoginAuth_->addParam(QStringLiteral("@cUserName"), DataType::Text, ParamDirection::Input, 100);
    sp_LoginAuth_->addParam(QStringLiteral("@Result"), DataType::Text, ParamDirection::InputOutput, 20);
    sp_LoginAuth_->addParam(QStringLiteral("@cPassword"), DataType::Text, ParamDirection::InputOutput, 255);
    sp_LoginAuth_->addParam(QStringLiteral("@idUser"), DataType::Int, ParamDirection::InputOutput);

    sp_AppVersion_->clearParams();
    sp_AppVersion_->addParam(QStringLiteral("@cMinAppVersion"), DataType::Text, ParamDirection::InputOutput,
                             10);
    sp_AppVersion_->addParam(QStringLiteral("@cUpdateFolder_Lan"), DataType::Text,
                             ParamDirection::InputOutput, 1024);
    sp_AppVersion_->addParam(QStringLiteral("@cUpdateFolder_FTP"), DataType::Text,
                             ParamDirection::InputOutput, 1024);
}

bool TdmLogin::fncGetAppVersion()
{
    // Cleared first, so a failed call leaves empty fields rather than those of an earlier run.
    cMinAppVersion.clear();
    cUpdateFolder_Lan.clear();
    cUpdateFolder_FTP.clear();
    try {
        sp_AppVersion_->close();
        sp_AppVersion_->clearParams();
        // The server's list replaces the one declared in build, and the outputs are seeded with
        // empty strings before execProc.
        sp_AppVersion_->refreshParams();
        sp_AppVersion_->param(u"@cMinAppVersion").setString(QString());
        sp_AppVersion_->param(u"@cUpdateFolder_Lan").setString(QString());
        sp_AppVersion_->param(u"@cUpdateFolder_FTP").setString(QString());
        sp_AppVersion_->execProc();
        cMinAppVersion = sp_AppVersion_->param(u"@cMinAppVersion").asString();
        cUpdateFolder_Lan = sp_AppVersion_->param(u"@cUpdateFolder_Lan").asString();
        cUpdateFolder_FTP = sp_AppVersion_->param(u"@cUpdateFolder_FTP").asString();
    } catch (const std::exception &) {
        // what was read stays; the rest stays empty
    }
    return true;
}

TLoginAuthResult TdmLogin::fncLoginAuth(const QString &cUserName)
{
    sp_LoginAuth_->close();
    // Only the user name is set; the list is not cleared, so it stays as build declared it.
    sp_LoginAuth_->param(u"@cUserName").setString(cUserName);
    sp_LoginAuth_->execProc();
    TLoginAuthResult r;
    r.cResult = sp_LoginAuth_->param(u"@Result").asString();
    r.cPassword = sp_LoginAuth_->param(u"@cPassword").asString();
    r.idUser = sp_LoginAuth_->param(u"@idUser").asInt();
    // Closed again once the outputs are copied into r.
    sp_LoginAuth_->close();
    return r;
}

QString TdmLogin::fncLoginCheckPassword(const QString &cUserName, const QString &cPassword, const QString &cProof)
{
    sp_LoginCheckPassword_->close();
    sp_LoginCheckPassword_->clearParams();
    sp_LoginCheckPassword_->refreshParams();
    sp_LoginCheckPassword_->param(u"@cUserName").setString(cUserName);
    sp_LoginCheckPassword_->param(u"@cPassword").setString(cPassword);
    sp_LoginCheckPassword_->param(u"@cProof").setString(cProof);
    // @cToken is seeded empty; the procedure fills it, and it stays empty when the password does
    // not match.
    sp_LoginCheckPassword_->param(u"@cToken").setString(QString());
    sp_LoginCheckPassword_->execProc();
    const QString token = sp_LoginCheckPassword_->param(u"@cToken").asString();
    sp_LoginCheckPassword_->close();
    return token;
}

}  // namespace qv
