/*
 * The system module: it owns the system connection, one StoredProc per server routine and three
 * fixed queries, all parented to it, and registers itself as the instance returned by instance().
 * Most wrappers follow one order: prepare() re-reads the procedure's arguments from the server,
 * inputs and output slots are set by name, execProc() runs it, outputs are read with typed
 * getters, and close() follows. It also records login history, keeps a renewal token so the user
 * is bound again after a reconnection, and releases the start-of-day run's lock when that run
 * fails.
 */
#include "data/TdmConnect.h"

#include "common/Errors.h"
#include "common/LoginGlobals.h"
#include "data/DataErrors.h"
#include "data/DataRoutines.h"

#include <QSysInfo>
#include <QtGlobal>

namespace qv {

namespace {

// Holds the most recently built module; a destructor clears it only if it still points at that
// object.
TdmConnect *gCurrent = nullptr;

// Closes a dataset when the operation ends, however it ends.
struct CloseOnExit {
    Dataset *ds;
    // Runs on normal return and while an exception unwinds alike.
    ~CloseOnExit() { ds->close(); }
};

const QString kQryUserLoggedIn = QStringLiteral("select *\n"
                                                "From tblSysUsers u\n"
                                                "where idUser = :idUser");

// Its parameter names match loginEnvironmentNames(), so the login event can set them by the same
// strings; dtStamp comes from the server clock.
const QString kQryLogLogin = QStringLiteral("insert into tblSysLoginHist(idUser,\n"
                                            "\tdtStamp,\n"
                                            "\tCLIENTNAME,\n"
                                            "\tCOMPUTERNAME,\n"
                                            "\tHOMEPATH,\n"
                                            "\tLOGONSERVER,\n"
                                            "\tUSERDOMAIN,\n"
                                            "\tUSERNAME,\n"
                                            "\tUSERPROFILE)\n"
                                            "\tselect\n"
                                            "\t:idUser as idUser,\n"
                                            "\tlocaltimestamp as dtStamp,\n"
                                            "\t:CLIENTNAME as CLIENTNAME,\n"
                                            "\t:COMPUTERNAME as COMPUTERNAME,\n"
                                            "\t:HOMEPATH as HOMEPATH,\n"
                                            "\t:LOGONSERVER as LOGONSERVER,\n"
                                            "\t:USERDOMAIN as USERDOMAIN,\n"
                                            "\t:USERNAME as USERNAME,\n"
                                            "\t:USERPROFILE as USERPROFILE");

const QString kQryGetDefaultVat = QStringLiteral("select *\n"
                                                 "From tblSysDefaults\n"
                                                 "where cName = 'VAT'");

}  // namespace

TdmConnect::TdmConnect(QObject *parent) : TdmConnect(DbSettings::load(), parent) {}

TdmConnect::TdmConnect(const DbSettings &settings, QObject *parent)
    : QObject(parent), conSystem_(new Connection(settings, this))
{
    conSystem_->setLockTimeoutSeconds(settings.lockTimeoutSeconds);
    build();
    // Registered only after build() finishes, so a failed construction is never reachable through
    // instance().
    gCurrent = this;
}

TdmConnect::~TdmConnect()
{
    if (gCurrent == this)
        gCurrent = nullptr;
}

TdmConnect &TdmConnect::instance()
{
    // Raises before the first module is built and after the current one is destroyed.
    if (!gCurrent)
        throw Error(QStringLiteral("The system module has not been created"));
    return *gCurrent;
}

StoredProc *TdmConnect::newProc(const QString &name)
{
    // Parented to the module and bound to conSystem_, so it shares that connection and is deleted
    // with the module.
    auto *sp = new StoredProc(conSystem_, name, this);
    sp->setObjectName(name);
    return sp;
}

void TdmConnect::build()
{
    setObjectName(QStringLiteral("dmConnect"));
    conSystem_->setObjectName(QStringLiteral("conSystem"));

    spNewBorrowerAccountNum_ = newProc(QStringLiteral("spNewBorrowerAccountNum"));
    spNewMandateContNumber_ = newProc(QStringLiteral("spNewMandateContNumber"));
    spNewMandateContTraceNumber_ = newProc(QStringLiteral("spNewMandateContTraceNumber"));
    spNewLoanAccountNumber_ = newProc(QStringLiteral("spNewLoanAccountNumber"));
    spNewLoanTraceNumber_ = newProc(QStringLiteral("spNewLoanTraceNumber"));
    spNewDepositAccountNumber_ = newProc(QStringLiteral("spNewDepositAccountNumber"));
    spNewCollatAccountNumber_ = newProc(QStringLiteral("spNewCollatAccountNumber"));
    spNewCollatTraceNumber_ = newProc(QStringLiteral("spNewCollatTraceNumber"));
    spNewCollatNumber_ = newProc(QStringLiteral("spNewCollatNumber"));
    spAddEditBorrowerParent_ = newProc(QStringLiteral("spAddEditBorrowerParent"));
    spMandateContractApproveTrace_ = newProc(QStringLiteral("spMandateContractApproveTrace"));
    spMandateContractDeclineTrace_ = newProc(QStringLiteral("spMandateContractDeclineTrace"));
    sysspRecalcLoan_Interest_AllOpen_ = newProc(QStringLiteral("sysspRecalcLoan_Interest_AllOpen"));
    sysspRecalcLoan_Interest_Release_ = newProc(QStringLiteral("sysspRecalcLoan_Interest_Release"));
    spRecalcLoan_Interest_FromBegining_ = newProc(QStringLiteral("spRecalcLoan_Interest_FromBegining"));
    sysspRecalcCollat_Totals_AllOpen_ = newProc(QStringLiteral("sysspRecalcCollat_Totals_AllOpen"));
    sysspCreateDailyExchangeRates_ = newProc(QStringLiteral("sysspCreateDailyExchangeRates"));
    sp_LoginBind_ = newProc(QStringLiteral("sp_LoginBind"));
    spSysUserSetPassword_ = newProc(QStringLiteral("spSysUserSetPassword"));

    qryGetDefaultVat_ = new Query(conSystem_, kQryGetDefaultVat, this);
    qryGetDefaultVat_->setObjectName(QStringLiteral("qryGetDefaultVat"));
    qryGetDefaultVat_->setReadOnly(true);

    qryUserLoggedIn_ = new Query(conSystem_, kQryUserLoggedIn, this);
    qryUserLoggedIn_->setObjectName(QStringLiteral("qryUserLoggedIn"));
    qryUserLoggedIn_->setReadOnly(true);

    qryLogLogin_ = new Query(conSystem_, kQryLogLogin, this);
    qryLogLogin_->setObjectName(QStringLiteral("qryLogLogin"));
}

// The argument list is fetched again on every use (two catalog queries), which also drops any
// values left from the previous call.
void TdmConnect::prepare(StoredProc *sp)
{
    sp->close();
    sp->clearParams();
    sp->refreshParams();
}

// --- number series

QString TdmConnect::fncNewNumber(StoredProc *sp, bool MustIncrement)
{
    QString result;
    prepare(sp);
    // Names must match the server's argument names; an unknown one raises UnknownNameError from
    // byName().
    sp->param(u"@MustIncrement").setBool(MustIncrement);
    // Gives the output slot a value before the call; asString() below raises ConversionError if
    // the procedure answers NULL.
    sp->param(u"@Result").setString(QString());
    sp->execProc();
    result = sp->param(u"@Result").asString();
    sp->close();
    return result;
}

QString TdmConnect::fncNewBorrowerAccountNumber(bool MustIncrement)
{
    return fncNewNumber(spNewBorrowerAccountNum_, MustIncrement);
}

QString TdmConnect::fncNewLenderAccountNumber(bool MustIncrement)
{
    return fncNewNumber(spNewBorrowerAccountNum_, MustIncrement);
}

QString TdmConnect::fncNewMandateContNumber(bool MustIncrement)
{
    return fncNewNumber(spNewMandateContNumber_, MustIncrement);
}

QString TdmConnect::fncNewMandateContTraceNumber(bool MustIncrement)
{
    return fncNewNumber(spNewMandateContTraceNumber_, MustIncrement);
}

QString TdmConnect::fncNewLoanAccountNumber(bool MustIncrement)
{
    return fncNewNumber(spNewLoanAccountNumber_, MustIncrement);
}

QString TdmConnect::fncNewLoanTraceNumber(bool MustIncrement)
{
    return fncNewNumber(spNewLoanTraceNumber_, MustIncrement);
}

QString TdmConnect::fncNewDepositAccountNumber(bool MustIncrement)
{
    return fncNewNumber(spNewDepositAccountNumber_, MustIncrement);
}

QString TdmConnect::fncNewCollatAccountNumber(bool MustIncrement)
{
    return fncNewNumber(spNewCollatAccountNumber_, MustIncrement);
}

QString TdmConnect::fncNewCollatTraceNumber(bool MustIncrement)
{
    return fncNewNumber(spNewCollatTraceNumber_, MustIncrement);
}

QString TdmConnect::fncNewCollatNumber(bool MustIncrement)
{
    return fncNewNumber(spNewCollatNumber_, MustIncrement);
}

// --- borrowers and mandate traces

bool TdmConnect::fncAddEditBorrowerParent(int idBorrower)
{
    prepare(spAddEditBorrowerParent_);
    spAddEditBorrowerParent_->param(u"@idCoBorrower").setInt(idBorrower);
    spAddEditBorrowerParent_->execProc();
    spAddEditBorrowerParent_->close();
    // Always true; failures arrive as exceptions from prepare() or execProc().
    return true;
}

QString TdmConnect::fncMandateTraceDecision(StoredProc *sp, qint64 idMandate, qint64 idMCTrace)
{
    QString result;
    prepare(sp);
    // Uses the process-wide iCurrentUserID.
    sp->param(u"@idUser").setInt(iCurrentUserID);
    sp->param(u"@idMandateContract").setInt64(idMandate);
    sp->param(u"@idMandateTraceContract").setInt64(idMCTrace);
    sp->param(u"@Out_ErrorMessage").setString(QString());
    sp->execProc();
    result = sp->param(u"@Out_ErrorMessage").asString();
    sp->close();
    return result;
}

int TdmConnect::fncLoginBind(const QString &cToken, QString &refusal)
{
    prepare(sp_LoginBind_);
    sp_LoginBind_->param(u"@cToken").setString(cToken);
    sp_LoginBind_->param(u"@idUser").setInt(0);
    sp_LoginBind_->param(u"@Out_ErrorMessage").setString(QString());
    sp_LoginBind_->execProc();
    // Raises ConversionError if the procedure leaves @idUser NULL.
    const int idUser = sp_LoginBind_->param(u"@idUser").asInt();
    refusal = sp_LoginBind_->param(u"@Out_ErrorMessage").asString();
    sp_LoginBind_->close();
    return idUser;
}

bool TdmConnect::fncKeepBindingAcrossReconnects()
{
    const ResultPtr issued = conSystem_->exec("call sp_LoginRenewalIssue('')");
    // Reads column 0 of the first row as the token; an empty token removes any earlier hook, so
    // nothing is rebound.
    renewal_ = QByteArray(PQgetvalue(issued.get(), 0, 0));
    if (renewal_.isEmpty()) {
        conSystem_->setAfterReconnect(nullptr);
        return false;
    }
    conSystem_->setAfterReconnect([this](Connection &con) {
        // Captures this and reads renewal_ when it runs, so the hook uses the latest token issued;
        // it must not outlive the module.
        const ResultPtr r = con.exec("call sp_LoginRebind($1, 0, '')", {{0, renewal_}});
        // A 0 in column 0 counts as a refusal, and column 1 carries the reason, which is only
        // logged.
        if (std::atoi(PQgetvalue(r.get(), 0, 0)) == 0)
            qWarning("the new link could not act for the signed-in user: %s", PQgetvalue(r.get(), 0, 1));
    });
    return true;
}

QString TdmConnect::fncSetUserPassword(int idUser, const QString &cPassword)
{
    prepare(spSysUserSetPassword_);
    spSysUserSetPassword_->param(u"@idUser").setInt(idUser);
    spSysUserSetPassword_->param(u"@cPassword").setString(cPassword);
    spSysUserSetPassword_->param(u"@Out_ErrorMessage").setString(QString());
    spSysUserSetPassword_->execProc();
    const QString refusal = spSysUserSetPassword_->param(u"@Out_ErrorMessage").asString();
    spSysUserSetPassword_->close();
    return refusal;
}

QString TdmConnect::fncMandateContTrace_Approve(qint64 idMandate, qint64 idMCTrace)
{
    return fncMandateTraceDecision(spMandateContractApproveTrace_, idMandate, idMCTrace);
}

QString TdmConnect::fncMandateContTrace_Decline(qint64 idMandate, qint64 idMCTrace)
{
    return fncMandateTraceDecision(spMandateContractDeclineTrace_, idMandate, idMCTrace);
}

// --- defaults and recalculations

int TdmConnect::fncGetDefaultVAT()
{
    qryGetDefaultVat_->close();
    qryGetDefaultVat_->open();
    const CloseOnExit closer{qryGetDefaultVat_};
    // No defaults row yields a VAT of 0.
    if (qryGetDefaultVat_->isEmpty())
        return 0;
    return qryGetDefaultVat_->field(u"iValue").asInt();
}

QString TdmConnect::prcRecalcLoan_Interest_AllOpen()
{
    StoredProc *sp = sysspRecalcLoan_Interest_AllOpen_;
    prepare(sp);
    // The date is taken from the server, not from this machine.
    sp->param(u"@toDate").setDateTime(fncGetServerDate(*conSystem_, true));
    // inside the caller's transaction the run cannot commit per batch
    sp->param(u"@bOneTransaction").setBool(conSystem_->inTransaction());
    sp->param(u"@Out_ErrorMessage").setString(QString());
    try {
        // The busy notice spans only the call itself.
        const LongCall busy(*conSystem_, QStringLiteral("Start-of-day run: recalculating the open accounts…"));
        sp->execProc();
    } catch (const DbError &e) {
        // a stopped run leaves the run's lock with this session; let go of it
        if (!e.connectionLost() && !conSystem_->inTransaction()) {
            try {
                prepare(sysspRecalcLoan_Interest_Release_);
                sysspRecalcLoan_Interest_Release_->execProc();
            } catch (const DbError &release) {
                qWarning("the start-of-day run's lock was not released: %s", qPrintable(release.message()));
            }
        }
        throw;
    }
    const QString refusal = sp->param(u"@Out_ErrorMessage").asString();
    sp->close();
    return refusal;
}

QString TdmConnect::prcRecalcLoan_Interest_FromBegining(qint64 idLoan)
{
    prepare(spRecalcLoan_Interest_FromBegining_);
    spRecalcLoan_Interest_FromBegining_->param(u"@idLoan").setInt64(idLoan);
    spRecalcLoan_Interest_FromBegining_->param(u"@toDate").setDateTime(fncGetServerDate(*conSystem_, true));
    spRecalcLoan_Interest_FromBegining_->param(u"@Out_ErrorMessage").setString(QString());
    const LongCall busy(*conSystem_, QStringLiteral("Recalculating the account from the beginning…"));
    spRecalcLoan_Interest_FromBegining_->execProc();
    const QString refusal = spRecalcLoan_Interest_FromBegining_->param(u"@Out_ErrorMessage").asString();
    spRecalcLoan_Interest_FromBegining_->close();
    return refusal;
}

void TdmConnect::prcRecalcCollat_Totals_AllOpen()
{
    prepare(sysspRecalcCollat_Totals_AllOpen_);
    sysspRecalcCollat_Totals_AllOpen_->param(u"@toDate").setDateTime(fncGetServerDate(*conSystem_, true));
    sysspRecalcCollat_Totals_AllOpen_->execProc();
    sysspRecalcCollat_Totals_AllOpen_->close();
}

void TdmConnect::prcCreateDailyExchangeRates(const QDate &dExchageDate)
{
    prepare(sysspCreateDailyExchangeRates_);
    sysspCreateDailyExchangeRates_->param(u"@dExchageDate").setDate(dExchageDate);
    sysspCreateDailyExchangeRates_->execProc();
    sysspCreateDailyExchangeRates_->close();
}

// --- login history

const std::array<const char *, 7> &TdmConnect::loginEnvironmentNames()
{
    // Order fixes the index into envValues_ and the parameter names of the login-history insert.
    static const std::array<const char *, 7> names{"CLIENTNAME", "COMPUTERNAME", "HOMEPATH",   "LOGONSERVER",
                                                   "USERDOMAIN", "USERNAME",     "USERPROFILE"};
    return names;
}

QString TdmConnect::fncLoginEnvironmentValue(const char *name)
{
    const QString value = qEnvironmentVariable(name);
#ifndef Q_OS_WIN
    // Outside Windows, an empty variable falls back to the nearest local equivalent: USER for
    // USERNAME, the host name for COMPUTERNAME, HOME for both path entries.
    if (value.isEmpty()) {
        const QByteArray n(name);
        if (n == "USERNAME")
            return qEnvironmentVariable("USER");
        if (n == "COMPUTERNAME")
            return QSysInfo::machineHostName();
        if (n == "HOMEPATH" || n == "USERPROFILE")
            return qEnvironmentVariable("HOME");
    }
#endif
    return value;
}

void TdmConnect::LogApplication_LoginEvent(int id_User)
{
    const auto &names = loginEnvironmentNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        try {
            // Each lookup is guarded on its own; a failure leaves that entry empty rather than
            // stopping the others.
            envValues_[i] = fncLoginEnvironmentValue(names[i]);
        } catch (...) {
            envValues_[i].clear();
        }
    }
    try {
        qryLogLogin_->close();
        qryLogLogin_->param(u"idUser").setInt(id_User);
        for (std::size_t i = 0; i < names.size(); ++i)
            qryLogLogin_->param(QString::fromLatin1(names[i])).setString(envValues_[i]);
        qryLogLogin_->execSql();
    } catch (const std::exception &) {
        // a login is never refused because it could not be recorded
    }
    // Reached on success and after a swallowed error alike.
    qryLogLogin_->close();
}

}  // namespace qv
