/*
 * Builds and drives the modal dialog that previews one loan or deposit statement. The constructor
 * lays out read-only account fields and two date pickers and wires the buttons. On the first show,
 * FormShow reads the account for idLoan_Load_Param through qryLoanDetails_, fills the fields and
 * bounds both pickers by the account's start date and, when it has one, its closed date. Generate
 * hands the id and the two picked dates to TdmPrint and keeps the dialog open, while Cancel
 * rejects it. The caller must set idLoan_Load_Param and dTodaysDate before exec, because only the
 * first show reads them.
 */
#include "statements/TfrmLoanStatementGenerate.h"

#include "common/DateFormat.h"
#include "data/DataErrors.h"
#include "data/Query.h"
#include "data/TdmConnect.h"
#include "statements/TdmPrint.h"
#include "widgets/CaptionPanel.h"
#include "widgets/Dialogs.h"
#include "widgets/FieldEditors.h"
#include "widgets/NamedColors.h"
#include "widgets/ReadOnlyLook.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

namespace {

// The :idLoan parameter selects a single row of tblLoans; an empty result is handled like a
// missing id.
const QString kQryLoanDetails = QStringLiteral(
    "select idLoan,\n"
    "cLoanNumber,\n"
    "cAccountNumber,\n"
    "dStartDate,\n"
    "dMaturityDate,\n"
    "dClosedDate\n"
    "From tblLoans\n"
    "where idLoan = :idLoan");

// A null column becomes an empty string without being passed to asDate, so an account with no
// closed date shows a blank field.
QString dateCellText(const Row &r, QStringView field)
{
    return r.isNull(field) ? QString() : dateToText(r.asDate(field));
}

}  // namespace

TfrmLoanStatementGenerate::TfrmLoanStatementGenerate(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmLoanStatementGenerate"));
    setWindowTitle(QStringLiteral("Loan/Deposit - Print Statement"));

    // Runs on the system connection; FormShow opens it with the current id and closes it again on
    // every path, including the error path.
    qryLoanDetails_ = new Query(TdmConnect::instance().conSystem(), kQryLoanDetails, this);
    qryLoanDetails_->setObjectName(QStringLiteral("qryLoanDetails"));
    qryLoanDetails_->setReadOnly(true);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new CaptionPanel(QStringLiteral("Generate Statement"), namedColor(clHighlight), this));

    // Each display field is named and given the read-only look; only the two pickers below take
    // input.
    const auto readOnlyEdit = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        prcSetReadOnlyLook(e, true);
        return e;
    };
    edtLoanNumber = readOnlyEdit("edtLoanNumber");
    edtAccountNumber = readOnlyEdit("edtAccountNumber");
    edtStartDate = readOnlyEdit("edtStartDate");
    edtMaturityDate = readOnlyEdit("edtMaturityDate");
    edtClosedDate = readOnlyEdit("edtClosedDate");

    // Both pickers disallow an empty value, and Generate reads their dates without checking for
    // one.
    const auto picker = [this](const char *name) {
        auto *d = new DateEdit(false, this);
        d->setObjectName(QString::fromLatin1(name));
        d->setEmptyAllowed(false);
        return d;
    };
    dtpStartDate = picker("dtpStartDate");
    dtpEndDate = picker("dtpEndDate");

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Loan/Deposit #"), edtLoanNumber);
    form->addRow(QStringLiteral("Account #"), edtAccountNumber);
    form->addRow(QStringLiteral("Start Date"), edtStartDate);
    form->addRow(QStringLiteral("Maturity Date"), edtMaturityDate);
    form->addRow(QStringLiteral("Closed Date"), edtClosedDate);
    form->addRow(QStringLiteral("Statement Start Date"), dtpStartDate);
    form->addRow(QStringLiteral("Statement End Date"), dtpEndDate);
    layout->addLayout(form);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnGenerateStatement = new QPushButton(QStringLiteral("Generate"), this);
    btnGenerateStatement->setObjectName(QStringLiteral("btnGenerateStatement"));
    btnGenerateStatement->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnGenerateStatement);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    // The minimum width is given as 50 characters, so it follows the font. Focus starts on the
    // statement start date.
    setMinimumWidth(charactersToPixels(this, 50));
    dtpStartDate->setFocus();

    connect(btnGenerateStatement, &QPushButton::clicked, this, &TfrmLoanStatementGenerate::btnGenerateStatementClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmLoanStatementGenerate::btnCancelClick);
}

// Qt sends a show event each time the dialog is shown, so shown_ limits FormShow to the first one.
// The base handling runs first.
void TfrmLoanStatementGenerate::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    FormShow();
}

void TfrmLoanStatementGenerate::FormShow()
{
    // Sets the short date format before any date below is turned into text.
    setShortDateFormat(QStringLiteral("yyyy-mm-dd"), u'-');
    // Zero means the caller never set an account, so there is nothing to read.
    if (idLoan_Load_Param == 0) {
        Dialogs::instance().error(QStringLiteral("Loan ID Parameter not passed to From"));
        // closing from inside the show would leave a modal loop waiting
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
        return;
    }
    try {
        qryLoanDetails_->close();
        qryLoanDetails_->param(u"idLoan").setInt64(idLoan_Load_Param);
        qryLoanDetails_->open();
        // An id with no row gets the same message and the same deferred reject as a missing id.
        if (qryLoanDetails_->isEmpty()) {
            qryLoanDetails_->close();
            Dialogs::instance().error(QStringLiteral("Loan ID Parameter not passed to From"));
            QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
            return;
        }
        const Row r = qryLoanDetails_->currentRow();
        edtLoanNumber->setText(r.asString(u"cLoanNumber"));
        edtAccountNumber->setText(r.asString(u"cAccountNumber"));
        edtStartDate->setText(dateCellText(r, u"dStartDate"));
        edtMaturityDate->setText(dateCellText(r, u"dMaturityDate"));
        edtClosedDate->setText(dateCellText(r, u"dClosedDate"));

        const QDate start = r.asDate(u"dStartDate");
        // When the caller gave no valid dTodaysDate, the end picker starts at the account's start
        // date, which makes a one-day period.
        const QDate today = dTodaysDate.isValid() ? dTodaysDate : start;
        // The old maximum is cleared first, so a bound left by an earlier call of this public slot
        // does not carry over to this account.
        for (DateEdit *d : {dtpStartDate, dtpEndDate}) {
            d->clearMaximumDate();
            d->setMinimumDate(start);
        }
        // Example: start 2020-01-15 and closed 2023-06-30 means both pickers accept only
        // 2020-01-15 to 2023-06-30. An open account gets only the lower bound.
        if (!r.isNull(u"dClosedDate")) {
            const QDate closed = r.asDate(u"dClosedDate");
            dtpStartDate->setMaximumDate(closed);
            dtpEndDate->setMaximumDate(closed);
        }
        dtpStartDate->setDateValue(start);
        dtpEndDate->setDateValue(today);
        qryLoanDetails_->close();
    } catch (const DbError &e) {
        qryLoanDetails_->close();
        Dialogs::instance().error(e.message());
    }
}

void TfrmLoanStatementGenerate::btnGenerateStatementClick()
{
    try {
        // The period goes to TdmPrint exactly as picked. Any Error it throws is shown, and the
        // dialog stays open so another period can be tried.
        TdmPrint::instance().fncPrint_LoanStatement(idLoan_Load_Param, dtpStartDate->value().date(),
                                                    dtpEndDate->value().date());
    } catch (const Error &e) {
        Dialogs::instance().error(e.message());
    }
}

void TfrmLoanStatementGenerate::btnCancelClick()
{
    reject();
}

void prcShowLoanStatementGenerate(QWidget *owner, qint64 idLoan, const QDate &dTodaysDate)
{
    // Created on the stack, so the dialog is destroyed when exec returns; both fields are set
    // before exec because the first show reads them.
    TfrmLoanStatementGenerate dlg(owner);
    dlg.idLoan_Load_Param = idLoan;
    dlg.dTodaysDate = dTodaysDate;
    dlg.exec();
}

}  // namespace qv
