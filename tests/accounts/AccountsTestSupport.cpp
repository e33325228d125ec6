/*
 * Builds the fixture for the accounts tests: the demo data, three extra users, and the program
 * started and signed in as the first clerk. signIn destroys any running StartUp before creating a
 * new one and resetting the shell state. With probes on, it registers ScreenProbe factories for
 * two screen classes, and each probe's FormShow appends to a process-wide list that SetUp empties.
 * The screen helpers drive the register and issue screens through their named child widgets, and
 * the rest read or write the tables directly through scalar queries.
 */
#include "AccountsTestSupport.h"

#include "shell/TfrmMain.h"
#include "widgets/FieldEditors.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>

namespace qv::test {

// SetUp creates the users, signIn logs in as them and userId looks them up, all by these three
// login names.
const QString AccountsTest::kClerk = QStringLiteral("acc_clerk");
const QString AccountsTest::kSecond = QStringLiteral("acc_second");
const QString AccountsTest::kViewer = QStringLiteral("acc_viewer");

namespace {

// Each test user's password is derived from the login name, so signIn needs only the user:
// passwordOf("acc_clerk") gives "pw-acc_clerk".
QString passwordOf(const QString &user)
{
    return QStringLiteral("pw-") + user;
}

}  // namespace

// The window title is the class name the probe was registered under, and the probe is deleted when
// closed.
ScreenProbe::ScreenProbe(QWidget *owner, const QString &className) : QWidget(owner), className_(className)
{
    setWindowTitle(className);
    setAttribute(Qt::WA_DeleteOnClose);
}

// A function-local static gives one list for the whole process that outlives the probes and every
// restart by signIn; SetUp clears it, so its entries count only the opens of the current test.
std::vector<ScreenProbe::Opened> &ScreenProbe::opened()
{
    static std::vector<Opened> list;
    return list;
}

// Returns the first parameter whose name and type both match; the same name with another type does
// not count, and a miss gives an invalid QVariant.
QVariant ScreenProbe::Opened::param(const QString &name, const QString &type) const
{
    for (const auto &p : params)
        if (p.cParamName == name && p.cParamType == type)
            return p.param;
    return {};
}

// Reads back what the main form stored for this form: the tag from fncFormTag indexes
// IntegratedForms, and that entry's Index_ParamArray indexes IntegratedFormParams.
void ScreenProbe::FormShow()
{
    auto *frm = dynamic_cast<TfrmMain *>(TWorkspace::instance());
    Opened o;
    o.cClassName = className_;
    const int tag = fncFormTag(this);
    const auto &forms = frm->IntegratedForms();
    // A negative or too large tag leaves the caption and parameters empty, and the same holds for
    // the parameter index, but the open is still recorded with its class name.
    if (tag >= 0 && static_cast<std::size_t>(tag) < forms.size()) {
        o.cTabCaption = forms[static_cast<std::size_t>(tag)].sTabCaption;
        const int list = forms[static_cast<std::size_t>(tag)].Index_ParamArray;
        if (list >= 0 && static_cast<std::size_t>(list) < frm->IntegratedFormParams().size())
            o.params = frm->IntegratedFormParams()[static_cast<std::size_t>(list)];
    }
    opened().push_back(o);
}

// The clerks get allRights() and the viewer only b_TrnAccessAccounts, which the command-bar test
// relies on; the probe list is emptied before the first sign-in.
void AccountsTest::SetUp()
{
    dialogs = &freshShellState();
    db.session().script(QStringLiteral("db/seed/demo.sql"));
    for (const QString &u : {kClerk, kSecond})
        addUser(db.session(), TestUser{u, passwordOf(u), true, allRights()});
    addUser(db.session(), TestUser{kViewer, passwordOf(kViewer), true, {QStringLiteral("b_TrnAccessAccounts")}});
    ScreenProbe::opened().clear();
    signIn(kClerk);
}

void AccountsTest::signIn(const QString &user, bool probes)
{
    // The old program is destroyed and settle() processes its pending events before the shell
    // state is reset and the new StartUp begins.
    if (startUp) {
        startUp.reset();
        settle();
    }
    dialogs = &freshShellState();
    startUp = std::make_unique<StartUp>();
    startUp->run({login(user, passwordOf(user))});
    // If the start-up ended, for instance because the login was refused, the failure message
    // carries every box text joined by '|'. The boxes are then cleared so that tests see only
    // their own.
    ASSERT_FALSE(startUp->ended) << boxTexts(*dialogs).join(u'|').toStdString();
    dialogs->clear();
    if (!probes)
        return;
    // Each factory captures its class name by value, so every probe it creates knows its class.
    // With probes false nothing is registered here, which the loan-view test uses to get the real
    // TfrmLoanView.
    for (const char *name : {"TfrmLoanView", "TfrmLoanStatementBatch"}) {
        const QString cls = QString::fromLatin1(name);
        frm().screenRegistry().registerClass(cls, [cls](QWidget *owner) { return new ScreenProbe(owner, cls); });
    }
}

int AccountsTest::userId(const QString &user)
{
    return scalar(QStringLiteral("select idUser from tblSysUsers where cUserLoginName = $1"), {user}).toInt();
}

TfrmLoanDeposits *AccountsTest::openRegister()
{
    // qobject_cast yields null when the button brought up another class; EXPECT rather than ASSERT
    // hands that null back, and openIssue checks for it.
    auto *s = qobject_cast<TfrmLoanDeposits *>(clickNav("btnLoanDepositAccounts"));
    EXPECT_NE(s, nullptr);
    return s;
}

// An empty borrower or lender leaves that lookup as the register has it. Kind 1 presses Issue Loan
// and any other value presses Issue Deposit. The screen is read from currentScreen after the
// click, and a failure reports the boxes shown instead.
TfrmLoanIssueAcc *AccountsTest::openIssue(int kind, const QString &borrower, const QString &lender)
{
    TfrmLoanDeposits *reg = openRegister();
    if (!reg)
        return nullptr;
    if (!borrower.isEmpty())
        pick(child<LookupControl>(reg, "lupBorrower"), borrower);
    if (!lender.isEmpty())
        pick(child<LookupControl>(reg, "lupLender"), lender);
    click(reg, kind == 1 ? "btnIssueLoan" : "btnIssueDeposit");
    auto *s = qobject_cast<TfrmLoanIssueAcc *>(currentScreen());
    EXPECT_NE(s, nullptr) << boxTexts(*dialogs).join(u'|').toStdString();
    return s;
}

// Focusing the box and selecting its inner line edit makes keyClicks replace the whole text
// instead of inserting at the cursor.
void typeDate(QWidget *box, const QString &text)
{
    auto *spin = qobject_cast<QAbstractSpinBox *>(box);
    ASSERT_NE(spin, nullptr);
    spin->setFocus();
    QLineEdit *line = spin->findChild<QLineEdit *>();
    ASSERT_NE(line, nullptr);
    line->selectAll();
    QTest::keyClicks(spin, text);
    settle();
}

// QComboBox emits activated only for user choices, not for setCurrentIndex, so it is emitted by
// hand for handlers that listen to it.
void chooseInterest(QWidget *combo, int index)
{
    auto *c = qobject_cast<QComboBox *>(combo);
    ASSERT_NE(c, nullptr);
    c->setCurrentIndex(index);
    emit c->activated(index);
    settle();
}

// An empty lender or participant skips that lookup. With noMaturity the checkbox is clicked and
// the maturity date is left alone. An interest of -1 or a day of 0 leaves those controls
// untouched, and allIn is typed only when non-empty.
void AccountsTest::fill(TfrmLoanIssueAcc *s, const IssueInput &in)
{
    ASSERT_NE(s, nullptr);
    if (!in.lender.isEmpty())
        pick(child<LookupControl>(s, "lupLender"), in.lender);
    if (!in.participant.isEmpty())
        pick(child<LookupControl>(s, "lupParticipant"), in.participant);
    pick(child<LookupControl>(s, "lupCurrency"), in.currency);
    pick(child<LookupControl>(s, "lupProduct"), in.product);
    typeText(child<QLineEdit>(s, "edtAccountNumber"), in.account);
    child<DateEdit>(s, "dtpStartDate")->setDateValue(in.start);
    if (in.noMaturity)
        QTest::mouseClick(child<QWidget>(s, "cbxNoMaturityDate"), Qt::LeftButton);
    else
        child<DateEdit>(s, "dtpMaturityDate")->setDateValue(in.maturity);
    if (in.interest >= 0)
        chooseInterest(child<QComboBox>(s, "lupInterestSetting"), in.interest);
    if (in.day > 0)
        child<QAbstractSpinBox>(s, "sedCapitaliseOnDay")->setProperty("value", in.day);
    typeText(child<QLineEdit>(s, "edtTrnOurReference"), in.our);
    typeText(child<QLineEdit>(s, "edtTrnYourReference"), in.your);
    typeText(child<QLineEdit>(s, "edtTrnDescription"), in.description);
    typeText(child<QLineEdit>(s, "edtTrnOpeningValue"), in.opening);
    if (!in.method.isEmpty())
        pick(child<LookupControl>(s, "edtBaseRateMethod"), in.method);
    // These six rate boxes are always typed, even when the text is empty.
    const std::pair<const char *, QString> rates[] = {{"edtTrnBase", in.base},
                                                      {"edtTrnMargin", in.margin},
                                                      {"edtTrnPenalty", in.penalty},
                                                      {"edtTrnCOF", in.cof},
                                                      {"edtTrnBrokerage", in.brokerage},
                                                      {"edtTrnComm", in.comm}};
    for (const auto &[name, text] : rates)
        typeText(child<QLineEdit>(s, name), text);
    if (!in.allIn.isEmpty())
        typeText(child<QLineEdit>(s, "edtTrnAllIn"), in.allIn);
    settle();
}

// The boxes are cleared first so that the result holds only what Save raised; an empty list means
// it raised none.
QStringList AccountsTest::save(TfrmLoanIssueAcc *s)
{
    dialogs->clear();
    click(s, "btnSave");
    return dialogs->texts();
}

// Keys are looked up by code. The product is TERM for kind 1 and CALL otherwise, the account
// number is "ACC-" before the loan number (number "L7" gives "ACC-L7"), and nullif stores
// consolidateTo 0 as null. maturitySql is pasted into the text, so it must be an SQL expression.
qint64 AccountsTest::addAccount(const QString &borrower, int kind, int status, const QString &number,
                                const QString &maturitySql, qint64 consolidateTo)
{
    const QString sql = QStringLiteral(
                            "insert into tblLoans (LoanDeposit, idBorrower, idLender, idParticipant, cLoanNumber, "
                            "cAccountNumber, dStartDate, dMaturityDate, iStatus, idProduct, idCurrency, "
                            "iRateBase_Method, idLoan_ConsolidateTo) "
                            "select $1::int, b.idBorrower, l.idLender, l.idLender, $2::varchar, 'ACC-' || $2::varchar, "
                            "date '2026-01-05', %1, $3::int, p.idProduct, c.idCurrency, 1, nullif($4::bigint, 0) "
                            "from mtblBorrower b, mtblLender l, mtblProduct p, tblSysCurrency c "
                            "where b.cBorrowerCode = $5 and l.cLenderCode = 'NORTHCAPE' and c.cCurrCode = 'ZAR' "
                            "and p.cProductCode = case when $1::int = 1 then 'TERM' else 'CALL' end "
                            "returning idLoan")
                            .arg(maturitySql);
    // The list order binds $1 to kind, $2 to the number, $3 to the status, $4 to consolidateTo and
    // $5 to the borrower code.
    return scalar(sql, {QString::number(kind), number, QString::number(status), QString::number(consolidateTo),
                        borrower})
        .toLongLong();
}

QString AccountsTest::seriesNext(const QString &series)
{
    return scalar(QStringLiteral("select fnNextNumber($1, false)"), {series});
}

// The table name is formatted into the text because identifiers cannot be bound as parameters.
int AccountsTest::countRows(const QString &table)
{
    return scalar(QStringLiteral("select count(*) from %1").arg(table)).toInt();
}

}  // namespace qv::test
