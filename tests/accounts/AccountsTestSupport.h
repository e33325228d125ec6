#pragma once

#include "PartiesTestSupport.h"

#include "accounts/TfrmLoanDeposits.h"
#include "accounts/TfrmLoanIssueAcc.h"
#include "widgets/Workspace.h"

#include <QDate>

#include <vector>

namespace qv::test {

// Stands in for a screen this build does not have yet (the loan view, the
// statement batch): records the class, tab caption and parameters it was
// opened with.
class ScreenProbe : public QWidget {
    Q_OBJECT
public:
    ScreenProbe(QWidget *owner, const QString &className);

    struct Opened {
        QString cClassName;
        QString cTabCaption;
        std::vector<TIntegratedForm_Params> params;
        // the value of a parameter of this name and type; invalid when missing
        QVariant param(const QString &name, const QString &type) const;
    };
    static std::vector<Opened> &opened();

public slots:
    void FormShow();

private:
    QString className_;
};

// What the user types into the issue screen.
struct IssueInput {
    QString lender = QStringLiteral("NORTHCAPE");
    QString participant;  // empty: left for the lender
    QString currency = QStringLiteral("ZAR");
    QString product = QStringLiteral("TERM");
    QString account = QStringLiteral("KM-ACC-001");
    QString our = QStringLiteral("OUR-REF-1");
    QString your = QStringLiteral("YOUR-REF-1");
    QString description = QStringLiteral("WORKING CAPITAL");
    QDate start = QDate(2026, 12, 1);
    QDate maturity = QDate(2027, 11, 30);
    bool noMaturity = false;
    int interest = 0;  // 0 Accrue, 1 Capitalise Monthly, -1 none
    int day = 0;       // with Capitalise Monthly, 0 keeps the day chosen
    QString method = QStringLiteral("Prime Linked");
    QString opening = QStringLiteral("1,250,000.50");
    QString base = QStringLiteral("6.9");
    QString margin = QStringLiteral("4.5");
    QString penalty = QStringLiteral("0.2");
    QString allIn;  // typed only under "Manual All-In"
    QString cof = QStringLiteral("5.1");
    QString brokerage = QStringLiteral("0.25");
    QString comm = QStringLiteral("0.1");
};

// The demo book, three users of its own (two clerks with every right and a
// viewer with access to accounts only), and the program signed in as the
// first clerk. Screens of later builds are replaced by probes.
class AccountsTest : public PartiesTest {
public:
    static const QString kClerk, kSecond, kViewer;

    void SetUp() override;
    // Ends the running program and starts it afresh, signed in as this user;
    // with probes, the screens of later builds are stood in for.
    void signIn(const QString &user, bool probes = true);
    int userId(const QString &user);

    TfrmLoanDeposits *openRegister();
    // The register's borrower (and lender) picked, then "Issue Loan" (1) or
    // "Issue Deposit" (2).
    TfrmLoanIssueAcc *openIssue(int kind, const QString &borrower = QStringLiteral("KHMINING"),
                                const QString &lender = {});
    void fill(TfrmLoanIssueAcc *s, const IssueInput &in);
    // "Save", and the boxes it showed.
    QStringList save(TfrmLoanIssueAcc *s);

    // An account written straight into the tables (for the register's
    // tables of cases): its key.
    qint64 addAccount(const QString &borrower, int kind, int status, const QString &number,
                      const QString &maturitySql, qint64 consolidateTo = 0);
    QString seriesNext(const QString &series);
    int countRows(const QString &table);
};

// Types a date into a date box as a user would: the whole text replaced.
void typeDate(QWidget *box, const QString &text);
void chooseInterest(QWidget *combo, int index);

}  // namespace qv::test
