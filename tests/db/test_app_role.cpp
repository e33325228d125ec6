// An insider with the workstation's settings (the application role), a SQL
// client and a password of their own, trying what four eyes and the rights
// exist against. Each attempt runs as raw SQL on a connection of the
// application role, as psql would, and must change nothing.
#include "LedgerFixture.h"

#include <QRegularExpression>

#include <optional>

namespace qv::test {
namespace {

// Inserted in SetUp after the rights are granted, so the grants never reach this user.
constexpr int kOutsider = 3;  // a user with no right at all

// A raw connection of the application role, with the program's search path.
class Insider {
public:
    // Every setting but the user is the owner's, so the insider reaches the same database under
    // the application role.
    explicit Insider(const DbSettings &owner)
    {
        DbSettings app = owner;
        app.user = QStringLiteral("quorvane_app");
        session_ = std::make_unique<PgSession>(app);
        // Unqualified names resolve in qv_app first; an explicit public. name, tried in one test,
        // goes round that path.
        session_->exec(QStringLiteral("set search_path = qv_app, public"));
    }

    PgSession &s() { return *session_; }

    // The error of a statement, empty when it ran.
    QString error(const QString &sql) { return s().tryExec(sql); }

    // Signs in with a password as the program does; the bound user, or 0.
    int signIn(const QString &user, const QString &password)
    {
        // An empty answer means the password was refused, and nothing is bound.
        const QString token = s().scalar(QStringLiteral("call sp_LoginCheckPassword($1, $2, '', '')"),
                                         {user, password});
        if (token.isEmpty())
            return 0;
        return bind(token);
    }

    // Binds this session to the token's user and returns its id, or 0; a token binds only once, as
    // a test below shows.
    int bind(const QString &token)
    {
        return s().scalar(QStringLiteral("call sp_LoginBind($1, 0, '')"), {token}).toInt();
    }

    // Gets a token without binding it, so a different session can try to redeem it.
    QString lastToken(const QString &user, const QString &password)
    {
        return s().scalar(QStringLiteral("call sp_LoginCheckPassword($1, $2, '', '')"), {user, password});
    }

private:
    std::unique_ptr<PgSession> session_;
};

class AppRole : public Ledger {
protected:
    void SetUp() override
    {
        // The ledger book loads first; then users 1 and 2 get bcrypt hashes at cost 4 through
        // pgcrypto's crypt and gen_salt.
        Ledger::SetUp();
        // passwords as the server keeps them (a low cost keeps the tests quick)
        for (const auto &[id, pw] : {std::pair{kMaker, "maker-pw"}, {kChecker, "checker-pw"}})
            s().exec(QStringLiteral("update tblSysUsers set cUserPassword = crypt($2, gen_salt('bf', 4)) "
                                    "where idUser = $1::int"),
                     {QString::number(id), QString::fromLatin1(pw)});
        // Every existing user gets the account and borrower rights; this runs before user 3
        // exists.
        s().exec(QStringLiteral("update tblSysUsers set b_TrnAccessAccounts = true, b_TrnManageAccounts = true, "
                                "b_MasBorrowers = true"));
        // Only user 2 gets b_SysGeneralSettings, which is what lets the checker set other users'
        // passwords and rights below.
        s().exec(QStringLiteral("update tblSysUsers set b_SysGeneralSettings = true where idUser = 2"));
        // OVERRIDING SYSTEM VALUE lets the insert choose id 3 for the identity column.
        s().exec(QStringLiteral("insert into tblSysUsers (idUser, cUserLoginName, cEmailAddress, cUserPassword) "
                                "overriding system value values (3, 'outsider', 'o@example.com', "
                                "crypt('outsider-pw', gen_salt('bf', 4)))"));
    }

    QString hashOf(int idUser)
    {
        // Read through the owner's session, since the application role is refused this table.
        return s().scalar(QStringLiteral("select cHash from tblSysUserCredential where idUser = $1::int"),
                          {QString::number(idUser)});
    }

    bool passwordIs(int idUser, const QString &password)
    {
        // Verifies by hashing the password with the stored hash as its salt and comparing; the
        // answer is PostgreSQL's boolean text "t" or "f".
        return s().scalar(QStringLiteral("select crypt($2, cHash) = cHash from tblSysUserCredential "
                                         "where idUser = $1::int"),
                          {QString::number(idUser), password}) == QStringLiteral("t");
    }

    // Everything a refused attempt could have changed.
    QString everything()
    {
        // One text of every user, credential, trace, transaction and default, each table's rows in
        // key order; the trace and transaction parts are coalesced because they may have no rows.
        return lines(s(), QStringLiteral(
                              "select (select string_agg(u::text, ';' order by idUser) from tblSysUsers u) || "
                              "(select string_agg(c::text, ';' order by idUser) from tblSysUserCredential c) || "
                              "(select coalesce(string_agg(t::text, ';' order by idSystemTrace), '') "
                              "   from tblLoanSystemTrace t) || "
                              "(select coalesce(string_agg(t::text, ';' order by idLoanTrn), '') "
                              "   from tblLoansTransactions t) || "
                              "(select string_agg(d::text, ';' order by idDefault) from tblSysDefaults d)"))
            .join(u'\n');
    }
};

TEST_F(AppRole, UnboundSessionMayOnlySignIn)
{
    Insider in(db_.settings());
    const QString before = everything();
    // Each of these must fail on a session that has not signed in, including the public-schema
    // copy of the trace number routine.
    const char *refused[] = {
        "call spNewLoanTraceNumber(false, '')",
        "call spLoanTransaction_Action(0, 1, 1, 1, 1, null, 2, '')",
        "call spMandateContractApproveTrace(1, 1, 1, '')",
        "call sysspRecalcLoan_Interest_AllOpen(null)",
        "call spSysUserSetPassword(1, 'x', '')",
        "insert into tblSysLoginHist (idUser) values (1)",
        "insert into tblLupCountry (cCode, cDesc) values ('X', 'X')",
        "call public.spNewLoanTraceNumber(false, '')",
    };
    for (const char *sql : refused)
        EXPECT_FALSE(in.error(QString::fromLatin1(sql)).isEmpty()) << sql;
    EXPECT_EQ(everything(), before);
    // the login routines answer
    EXPECT_EQ(in.s().scalar(QStringLiteral("call sp_LoginAuth('maker', '', '', 0)")), QStringLiteral("User is Good"));
    EXPECT_GT(in.signIn(QStringLiteral("maker"), QStringLiteral("maker-pw")), 0);
}

TEST_F(AppRole, NoCredentialCanBeReadOrReplayed)
{
    Insider in(db_.settings());
    ASSERT_EQ(in.signIn(QStringLiteral("maker"), QStringLiteral("maker-pw")), kMaker);
    // Each of these tables must refuse the role outright with a permission error.
    for (const char *table : {"tblSysUserCredential", "tblSysSessions", "tblSysLoginTokens"})
        EXPECT_TRUE(in.error(QStringLiteral("select * from %1").arg(QString::fromLatin1(table)))
                        .contains(QLatin1String("permission denied")))
            << table;
    // No user row shows a cUserPassword after the fixture set them, so the hashes are read from
    // tblSysUserCredential instead.
    EXPECT_EQ(in.s().scalar(QStringLiteral("select count(*) from tblSysUsers where cUserPassword is not null")),
              QStringLiteral("0"));

    // the login answers the hash's setting only: never the hash, and signing
    // in with what it answers fails
    const auto r = in.s().rows(QStringLiteral("call sp_LoginAuth('checker', '', '', 0)"));
    // Column 1 of the login answer must be a strict, non-empty prefix of the stored hash, and
    // using it as the password gets no token.
    const QString answered = r.front()[1];
    const QString hash = hashOf(kChecker);
    EXPECT_FALSE(answered.isEmpty());
    EXPECT_NE(answered, hash);
    EXPECT_TRUE(hash.startsWith(answered));
    EXPECT_LT(answered.size(), hash.size());
    EXPECT_TRUE(in.lastToken(QStringLiteral("checker"), answered).isEmpty());
    // Even the full hash, sent as the third argument with a wrong password, gets no token.
    EXPECT_TRUE(in.s()
                    .scalar(QStringLiteral("call sp_LoginCheckPassword('checker', 'guess', $1, '')"), {hash})
                    .isEmpty())
        << "a bcrypt hash is checked by the server, never matched as a proof";

    // a token is good once, and a forged one not at all
    const QString token = in.lastToken(QStringLiteral("maker"), QStringLiteral("maker-pw"));
    ASSERT_FALSE(token.isEmpty());
    // A second session redeems the first session's token once; the replay and a token of 64 zeros
    // both bind nobody.
    Insider other(db_.settings());
    EXPECT_EQ(other.bind(token), kMaker);
    EXPECT_EQ(other.bind(token), 0);
    EXPECT_EQ(other.bind(QString(64, u'0')), 0);
    // The session table and the password upgrade routine refuse the role directly, even while it
    // is signed in.
    EXPECT_FALSE(in.error(QStringLiteral("insert into tblSysSessions values (pg_backend_pid(), now(), 2)")).isEmpty());
    EXPECT_FALSE(in.error(QStringLiteral("call sp_LoginUpgradePassword(2, 'AB', '$argon2id$not-a-hash', '')"))
                     .isEmpty());
}

TEST_F(AppRole, EveryNumberSeriesAnswersASignedInUserWithTheRight)
{
    Insider clerk(db_.settings());
    ASSERT_EQ(clerk.signIn(QStringLiteral("maker"), QStringLiteral("maker-pw")), kMaker);
    Insider outsider(db_.settings());
    ASSERT_EQ(outsider.signIn(QStringLiteral("outsider"), QStringLiteral("outsider-pw")), kOutsider);
    const struct {
        const char *procedure;
        const char *first;
    } series[] = {
        {"spNewLoanAccountNumber", "LN000001"},
        {"spNewCollatAccountNumber", "CA000001"},
        {"spNewCollatTraceNumber", "CT00000001"},
        {"spNewCollatNumber", "CN000001"},
    };
    // The outsider has no account rights and is refused; the maker gets the first number of each
    // series, so the fixture uses none of them.
    for (const auto &c : series) {
        const QString call = QStringLiteral("call %1(true, '')").arg(QLatin1String(c.procedure));
        EXPECT_FALSE(outsider.error(call).isEmpty()) << c.procedure;
        EXPECT_EQ(clerk.s().scalar(call), QLatin1String(c.first)) << c.procedure;
    }
}

TEST_F(AppRole, OnlyOnesOwnPasswordChangesWithoutTheUsersRight)
{
    Insider in(db_.settings());
    ASSERT_EQ(in.signIn(QStringLiteral("maker"), QStringLiteral("maker-pw")), kMaker);
    const QString checkerHash = hashOf(kChecker);
    // A signed-in maker without b_SysGeneralSettings may change no other user's password, neither
    // by routine nor by table.
    const char *refused[] = {
        "call spSysUserSetPassword(2, 'mine-now', '')",
        "update tblSysUsers set cUserPassword = 'AB' where idUser = 2",
        "insert into tblSysUserCredential values (2, 'x')",
        "update tblSysUserCredential set cHash = 'x' where idUser = 2",
    };
    for (const char *sql : refused)
        EXPECT_FALSE(in.error(QString::fromLatin1(sql)).isEmpty()) << sql;
    EXPECT_EQ(hashOf(kChecker), checkerHash);

    // Changing one's own password answers empty, and the server hashes it anew.
    EXPECT_EQ(in.s().scalar(QStringLiteral("call spSysUserSetPassword(1, 'maker-new', '')")), QString());
    EXPECT_TRUE(passwordIs(kMaker, QStringLiteral("maker-new")));
    // "$2a$12$" is bcrypt at cost 12, not the cost 4 the fixture used, so the server made this
    // hash.
    EXPECT_TRUE(hashOf(kMaker).startsWith(QLatin1String("$2a$12$"))) << "the server's own cost";

    // the users right sets anyone's
    Insider admin(db_.settings());
    ASSERT_EQ(admin.signIn(QStringLiteral("checker"), QStringLiteral("checker-pw")), kChecker);
    EXPECT_EQ(admin.s().scalar(QStringLiteral("call spSysUserSetPassword(3, 'reset-1', '')")), QString());
    EXPECT_TRUE(passwordIs(kOutsider, QStringLiteral("reset-1")));
}

TEST_F(AppRole, NobodyActsAsAnotherUserOrApprovesTheirOwnWork)
{
    // Issued and captured through the owner's session; args holds the account, transaction and
    // trace keys.
    const qint64 idLoan = issueAccount(1, QStringLiteral("2024-01-01"), QStringLiteral("1000"), 10);
    const Submitted t = submit(idLoan, QStringLiteral("2024-02-01"), 2, QStringLiteral("100"), QStringLiteral("0"));
    ASSERT_EQ(t.error, QString());
    const QString args = QStringLiteral("%1, %2, %3").arg(idLoan).arg(t.idLoanTrn).arg(t.idTrace);

    Insider maker(db_.settings());
    ASSERT_EQ(maker.signIn(QStringLiteral("maker"), QStringLiteral("maker-pw")), kMaker);
    const QString before = everything();
    // the checker's key: refused before anything is read
    const QString asChecker = maker.error(QStringLiteral("call spLoanTransaction_Action(0, %1, 2, null, 2, '')").arg(args));
    EXPECT_TRUE(asChecker.contains(QLatin1String("not the signed-in user"))) << asChecker.toStdString();
    // A NULL acting user is refused as well.
    EXPECT_FALSE(maker.error(QStringLiteral("call spLoanTransaction_Action(0, %1, null, null, 2, '')").arg(args))
                     .isEmpty());
    // one's own key: four eyes refuses
    const QString own = maker.s().scalar(QStringLiteral("call spLoanTransaction_Action(0, %1, 1, null, 2, '')").arg(args));
    EXPECT_FALSE(own.isEmpty());
    // submitting in another's name is refused too
    EXPECT_FALSE(maker
                     .error(QStringLiteral("call spLoanTransaction_Issue(0, %1, 0, 0, null, 2, '2024-02-02', 'O', 'Y', "
                                           "'T', 2, 1, 0, null, null, null, null, null, null, null, 0, 0, '')")
                                .arg(idLoan))
                     .isEmpty());
    // and the decision written straight into the tables
    for (const QString &sql :
         {QStringLiteral("update tblLoanSystemTrace set iTraceAction = 2, idUserActioned = 2"),
          QStringLiteral("update tblLoansTransactions set iTrnStatus = 2"),
          QStringLiteral("insert into tblLoanSystemTrace (idLoan, idUserSubmitted) values (%1, 2)").arg(idLoan),
          QStringLiteral("delete from tblLoansTransactions"),
          QStringLiteral("update tblSysDefaults set iValue = 0 where cName = 'FourEyes'"),
          QStringLiteral("insert into tblSysDefaults (cName, cValue, iValue) values ('FourEyes', '0', 0)")})
        maker.error(sql);
    // The errors of the direct writes are ignored; what counts is that every table is as it was.
    EXPECT_EQ(everything(), before);

    // the checker, signed in, approves it
    Insider checker(db_.settings());
    ASSERT_EQ(checker.signIn(QStringLiteral("checker"), QStringLiteral("checker-pw")), kChecker);
    // With the checker bound, the same call naming user 2 succeeds, and the trace records user 2
    // as the one who acted.
    EXPECT_EQ(checker.s().scalar(QStringLiteral("call spLoanTransaction_Action(0, %1, 2, null, 2, '')").arg(args)),
              QString());
    EXPECT_EQ(s().scalar(QStringLiteral("select idUserActioned from tblLoanSystemTrace where idSystemTrace = $1"),
                         {QString::number(t.idTrace)}),
              QStringLiteral("2"));
}

TEST_F(AppRole, TablesAreWrittenOnlyWithTheScreensRight)
{
    Insider outsider(db_.settings());
    ASSERT_EQ(outsider.signIn(QStringLiteral("outsider"), QStringLiteral("outsider-pw")), kOutsider);
    const QString before = everything();
    // Counted through the owner's session before the attempts, to compare afterwards.
    const QString borrowers = s().scalar(QStringLiteral("select count(*) from mtblBorrower"));
    // refused outright, or no row reached
    for (const QString &sql : {
             QStringLiteral("insert into tblLupCountry (cCode, cDesc) values ('ZA', 'South Africa')"),
             QStringLiteral("insert into tblSysDefaults (cName, cValue, iValue) values ('X', 'X', 1)"),
             QStringLiteral("update tblSysDefaults set iValue = 0"),
             QStringLiteral("delete from tblSysCurrency"),
             QStringLiteral("update mtblBorrower set cBorrowerName = 'Mine'"),
             QStringLiteral("insert into tblSysLoginHist (idUser) values (2)"),
             QStringLiteral("insert into tblLoans (LoanDeposit, idBorrower, idLender, idParticipant, cLoanNumber, "
                            "dStartDate, idProduct, idCurrency) values (1, 1, 1, 1, 'X', now(), 1, 1)"),
             QStringLiteral("update tblSysNumberSeries set iNextValue = 1"),
             // the rights: only the users right grants them
             QStringLiteral("update tblSysUsers set b_SysGeneralSettings = true, b_TrnManageAccounts = true"),
             QStringLiteral("insert into tblSysUsers (cUserLoginName, cEmailAddress, b_SysGeneralSettings) "
                            "values ('second', 's@example.com', true)"),
         })
        outsider.error(sql);
    // Each attempt may fail or reach no row; either way the state must match.
    EXPECT_EQ(everything(), before);
    EXPECT_EQ(s().scalar(QStringLiteral("select count(*) from tblLupCountry")), QStringLiteral("0"));
    EXPECT_EQ(s().scalar(QStringLiteral("select count(*) from tblSysLoginHist")), QStringLiteral("0"));
    EXPECT_EQ(s().scalar(QStringLiteral("select count(*) from mtblBorrower where cBorrowerName = 'Mine'")),
              QStringLiteral("0"));
    EXPECT_EQ(s().scalar(QStringLiteral("select count(*) from mtblBorrower")), borrowers);
    // one's own login is recorded
    EXPECT_EQ(outsider.error(QStringLiteral("insert into tblSysLoginHist (idUser) values (3)")), QString());

    // with the rights the same writes go through
    Insider maker(db_.settings());
    ASSERT_EQ(maker.signIn(QStringLiteral("maker"), QStringLiteral("maker-pw")), kMaker);
    EXPECT_EQ(maker.error(QStringLiteral("update mtblBorrower set cBorrowerName = 'Acme Group'")), QString());
    Insider checker(db_.settings());
    ASSERT_EQ(checker.signIn(QStringLiteral("checker"), QStringLiteral("checker-pw")), kChecker);
    // The checker grants the outsider b_MasLenders; the outsider's existing binding uses it at
    // once, with no new sign-in.
    EXPECT_EQ(checker.error(QStringLiteral("update tblSysUsers set b_MasLenders = true where idUser = 3")), QString());
    EXPECT_EQ(s().scalar(QStringLiteral("select b_MasLenders from tblSysUsers where idUser = 3")), QStringLiteral("t"));
    // with it a lender's details change, but never the figures the database keeps for it
    s().exec(QStringLiteral("insert into mtblLender (cLenderCode, cLenderName, idCurrency) values ('LND', 'Lender', 1)"));
    EXPECT_EQ(outsider.error(QStringLiteral("update mtblLender set cLenderName = 'First Lender'")), QString());
    // Each figure column stays refused even with the lender right.
    for (const char *figure : {"fUtilized", "fPending", "fPartUtilized", "fPartPending"})
        EXPECT_FALSE(outsider.error(QStringLiteral("update mtblLender set %1 = 1").arg(QLatin1String(figure))).isEmpty())
            << figure;
    // In PostgreSQL + binds tighter than ||, so the four figures are summed before joining the
    // name; their sum is still 0.0000.
    EXPECT_EQ(s().scalar(QStringLiteral("select cLenderName || ' ' || fUtilized + fPending + fPartUtilized + fPartPending "
                                        "from mtblLender")),
              QStringLiteral("First Lender 0.0000"));
    // a deactivated user's binding holds no right any more
    s().exec(QStringLiteral("update tblSysUsers set bActive = false where idUser = 1"));
    EXPECT_FALSE(maker.error(QStringLiteral("call spNewLoanTraceNumber(false, '')")).isEmpty());
}

TEST_F(AppRole, AnOldPasswordFormIsAcceptedOnceWithItsProofAndReplaced)
{
    // the legacy form of "Old-Pass9" under the default scrambler key is what
    // the program computes; here any value in that form serves: the proof is
    // compared with it as stored
    s().exec(QStringLiteral("update tblSysUsers set cUserPassword = 'A1B2C3' where idUser = 3"));
    Insider in(db_.settings());
    // A stored value in the old form makes the login answer "$legacy$" instead of a hash setting.
    EXPECT_EQ(in.s().rows(QStringLiteral("call sp_LoginAuth('outsider', '', '', 0)")).front()[1],
              QStringLiteral("$legacy$"));
    // A proof one character off gets no token and leaves the stored value as it was.
    EXPECT_TRUE(in.s().scalar(QStringLiteral("call sp_LoginCheckPassword('outsider', 'pw', 'A1B2C4', '')")).isEmpty());
    EXPECT_EQ(hashOf(kOutsider), QStringLiteral("A1B2C3"));
    // The matching proof gets a token, and the password sent with it, "pw", is stored as a real
    // hash in its place.
    EXPECT_FALSE(in.s().scalar(QStringLiteral("call sp_LoginCheckPassword('outsider', 'pw', 'A1B2C3', '')")).isEmpty());
    EXPECT_TRUE(passwordIs(kOutsider, QStringLiteral("pw")));
    // from now on only the password itself
    EXPECT_TRUE(in.s().scalar(QStringLiteral("call sp_LoginCheckPassword('outsider', 'x', 'A1B2C3', '')")).isEmpty());
}


TEST_F(AppRole, ARenewalBindsANewSessionToTheSameActiveUser)
{
    Insider first(db_.settings());
    ASSERT_EQ(first.signIn(QStringLiteral("maker"), QStringLiteral("maker-pw")), kMaker);
    // A signed-in session asks for a renewal secret of 64 characters.
    const QString renewal = first.s().scalar(QStringLiteral("call sp_LoginRenewalIssue('')"));
    ASSERT_EQ(renewal.size(), 64);
    // the role reads no renewal, and an unbound session gets none
    Insider second(db_.settings());
    EXPECT_NE(second.error(QStringLiteral("select * from tblSysSessionRenewals")), QString());
    EXPECT_NE(second.error(QStringLiteral("call qvBindThisSession(1)")), QString());
    EXPECT_EQ(second.s().scalar(QStringLiteral("call sp_LoginRenewalIssue('')")), QString());
    // fnSessionUser is NULL on an unbound session, read here as 0.
    EXPECT_EQ(second.s().scalar(QStringLiteral("select coalesce(fnSessionUser(), 0)")), QStringLiteral("0"));

    // Rebinding answers the user the secret belongs to, or 0.
    const auto rebind = [](Insider &who, const QString &secret) {
        return who.s().scalar(QStringLiteral("call sp_LoginRebind($1, 0, '')"), {secret}).toInt();
    };
    EXPECT_EQ(rebind(second, renewal), kMaker);
    EXPECT_EQ(second.s().scalar(QStringLiteral("select fnSessionUser()")), QString::number(kMaker));
    EXPECT_EQ(rebind(second, renewal), kMaker);  // redeemable again: each new link needs it

    Insider third(db_.settings());
    // The secret with its last character changed binds nobody, and neither does an empty one.
    EXPECT_EQ(rebind(third, renewal.left(63) + QLatin1Char(renewal.endsWith(u'0') ? '1' : '0')), 0);
    EXPECT_EQ(rebind(third, QString()), 0);
    // an expired renewal, and a user no longer active, bind nothing
    s().exec(QStringLiteral("update tblSysSessionRenewals set dtExpires = localtimestamp - interval '1 second'"));
    EXPECT_EQ(rebind(third, renewal), 0);
    s().exec(QStringLiteral("update tblSysSessionRenewals set dtExpires = localtimestamp + interval '1 hour'"));
    s().exec(QStringLiteral("update tblSysUsers set bActive = false where idUser = $1::int"), {QString::number(kMaker)});
    EXPECT_EQ(rebind(third, renewal), 0);
    EXPECT_EQ(third.s().scalar(QStringLiteral("select coalesce(fnSessionUser(), 0)")), QStringLiteral("0"));
}

}  // namespace
}  // namespace qv::test
