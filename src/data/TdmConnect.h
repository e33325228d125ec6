#pragma once

#include "data/Connection.h"
#include "data/Query.h"
#include "data/StoredProc.h"

#include <QDate>
#include <QObject>
#include <QString>

#include <array>

namespace qv {

// The system module: the working connection conSystem, used by every screen
// once the user has signed in, and the server operations several screens
// share. Each operation runs its procedure or query on conSystem and lets
// any error reach the caller. Nothing connects at creation.
class TdmConnect : public QObject {
    Q_OBJECT
public:
    explicit TdmConnect(QObject *parent = nullptr);
    TdmConnect(const DbSettings &settings, QObject *parent);
    ~TdmConnect() override;

    // The module of the running program (the one created last and still
    // alive); raises qv::Error when there is none.
    static TdmConnect &instance();

    Connection *conSystem() const { return conSystem_; }
    Query *qryUserLoggedIn() const { return qryUserLoggedIn_; }
    Query *qryLogLogin() const { return qryLogLogin_; }
    Query *qryGetDefaultVat() const { return qryGetDefaultVat_; }

    // Number series: with MustIncrement false the number a new record would
    // get (the series stays); with true the number is taken.
    QString fncNewBorrowerAccountNumber(bool MustIncrement);
    QString fncNewLenderAccountNumber(bool MustIncrement);  // the borrowers' series
    QString fncNewMandateContNumber(bool MustIncrement);
    QString fncNewMandateContTraceNumber(bool MustIncrement);
    QString fncNewLoanAccountNumber(bool MustIncrement);
    QString fncNewLoanTraceNumber(bool MustIncrement);
    QString fncNewDepositAccountNumber(bool MustIncrement);
    QString fncNewCollatAccountNumber(bool MustIncrement);
    QString fncNewCollatTraceNumber(bool MustIncrement);
    QString fncNewCollatNumber(bool MustIncrement);

    // Brings the borrower's group links in line with its saved parent.
    bool fncAddEditBorrowerParent(int idBorrower);

    // Approve or decline a mandate-contract trace as the signed-in user; the
    // procedure's refusal, empty when done.
    QString fncMandateContTrace_Approve(qint64 idMandate, qint64 idMCTrace);
    QString fncMandateContTrace_Decline(qint64 idMandate, qint64 idMCTrace);

    // The "VAT" row of tblSysDefaults; 0 when there is none or it is NULL.
    int fncGetDefaultVAT();

    // Recalculations up to the server's date. The two over loans are long
    // calls: they run with the busy waiter shown at once, which can cancel
    // them (DbError, SQLSTATE 57014). The start-of-day run commits per batch
    // of accounts, so a cancelled or failed run leaves every account either
    // recomputed or flagged for recalculation. Each answers its procedure's
    // refusal text (a run already under way, a value out of bounds), empty
    // when done. The recalculation of one account is one transaction.
    QString prcRecalcLoan_Interest_AllOpen();
    QString prcRecalcLoan_Interest_FromBegining(qint64 idLoan);
    void prcRecalcCollat_Totals_AllOpen();
    void prcCreateDailyExchangeRates(const QDate &dExchageDate);

    // Redeems the token of the login (TdmLogin::fncLoginCheckPassword) and
    // binds this connection's database session to its user, who from then
    // on is the one acting in every procedure. Answers the bound user's key,
    // or 0 with the server's reason in refusal.
    int fncLoginBind(const QString &cToken, QString &refusal);
    // Once bound: asks the server for a renewal of the binding, kept in
    // memory only, and has the working connection redeem it whenever its link
    // is made again (a restarted server, a dropped network), so the new
    // session acts for the same user while that user is active. False when
    // the server gave none (the connection is not bound).
    bool fncKeepBindingAcrossReconnects();

    // Sets a user's password (one's own, or anyone's with the users right);
    // the server stores its hash. The refusal, empty when set.
    QString fncSetUserPassword(int idUser, const QString &cPassword);

    // Records a login in tblSysLoginHist with the workstation's environment.
    // Never fails: an error is swallowed.
    void LogApplication_LoginEvent(int id_User);

    // The environment variables recorded with a login, in their order, and
    // the values read by the last LogApplication_LoginEvent.
    static const std::array<const char *, 7> &loginEnvironmentNames();
    const std::array<QString, 7> &loginEnvironmentValues() const { return envValues_; }
    // One variable as recorded: its value, or on a desktop other than
    // Windows its POSIX counterpart when it is missing; empty otherwise.
    static QString fncLoginEnvironmentValue(const char *name);

private:
    void build();
    StoredProc *newProc(const QString &name);
    // Close, clear and fetch the list from the server.
    static void prepare(StoredProc *sp);
    QString fncNewNumber(StoredProc *sp, bool MustIncrement);
    QString fncMandateTraceDecision(StoredProc *sp, qint64 idMandate, qint64 idMCTrace);

    Connection *conSystem_;
    StoredProc *spNewBorrowerAccountNum_;
    StoredProc *spNewMandateContNumber_;
    StoredProc *spNewMandateContTraceNumber_;
    StoredProc *spNewLoanAccountNumber_;
    StoredProc *spNewLoanTraceNumber_;
    StoredProc *spNewDepositAccountNumber_;
    StoredProc *spNewCollatAccountNumber_;
    StoredProc *spNewCollatTraceNumber_;
    StoredProc *spNewCollatNumber_;
    StoredProc *spAddEditBorrowerParent_;
    StoredProc *spMandateContractApproveTrace_;
    StoredProc *spMandateContractDeclineTrace_;
    StoredProc *sysspRecalcLoan_Interest_AllOpen_;
    StoredProc *sysspRecalcLoan_Interest_Release_;
    StoredProc *spRecalcLoan_Interest_FromBegining_;
    StoredProc *sysspRecalcCollat_Totals_AllOpen_;
    StoredProc *sysspCreateDailyExchangeRates_;
    StoredProc *sp_LoginBind_;
    StoredProc *spSysUserSetPassword_;
    Query *qryGetDefaultVat_;
    Query *qryUserLoggedIn_;
    Query *qryLogLogin_;
    std::array<QString, 7> envValues_;
    QByteArray renewal_;  // the binding's renewal; never shown or logged
};

}  // namespace qv
