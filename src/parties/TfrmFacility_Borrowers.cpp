/*
 * Lists every borrower in a read-only grid ordered by code, and turns the grid's All Accounts link
 * into an opened account form for the clicked borrower. One query feeds the grid. FormShow reopens
 * it, Refresh requeries it or opens it, and closing the window closes it. A link click is checked
 * against the current row, the link's field and its caption before prcOpenBorrowerAccounts builds
 * a workspace parameter list holding the row's idBorrower. That list is then passed to the
 * workspace when it creates the accounts form.
 */
#include "parties/TfrmFacility_Borrowers.h"

#include "data/TdmConnect.h"
#include "parties/PartyEditing.h"
#include "widgets/DataGrid.h"
#include "widgets/Workspace.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

TfrmFacility_Borrowers::TfrmFacility_Borrowers(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("frmFacility_Borrowers"));
    setWindowTitle(QStringLiteral("Facility - Borrowers"));
    setAttribute(Qt::WA_DeleteOnClose);

    // The link_ columns are constant text, so every row carries the same caption; the click
    // handler compares against exactly that text.
    qryBorrower = new Query(TdmConnect::instance().conSystem(),
                            QStringLiteral("select idBorrower, cBorrowerCode, cBorrowerName, cAccountNumber, bOnHold, \n"
                                           "'Status Report' as link_StatusReport,\n"
                                           "'All Accounts' as link_AllAccounts,\n"
                                           "'Templates' as link_Templates\n"
                                           "From mtblBorrower\n"
                                           "order by cBorrowerCode"),
                            this);
    qryBorrower->setObjectName(QStringLiteral("qryBorrower"));
    qryBorrower->setReadOnly(true);

    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    btnRefresh = new QPushButton(QStringLiteral("Refresh"), this);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    bar->addWidget(btnRefresh);
    bar->addStretch(1);
    layout->addLayout(bar);

    grdBorrower = new DataGrid(this);
    grdBorrower->setObjectName(QStringLiteral("grdBorrower"));
    grdBorrower->setDataset(qryBorrower);
    grdBorrower->addColumn(QStringLiteral("cBorrowerCode"), QStringLiteral("Borrower Code"), 15);
    grdBorrower->addColumn(QStringLiteral("cBorrowerName"), QStringLiteral("Borrower Name"), 50);
    grdBorrower->addColumn(QStringLiteral("cAccountNumber"), QStringLiteral("Account Number"), 16);
    // Only link_AllAccounts is given a grid column; link_StatusReport and link_Templates are
    // selected but not shown.
    grdBorrower->addColumn(QStringLiteral("bOnHold"), QStringLiteral("On Hold"), 9).setCheckBox();
    grdBorrower->addColumn(QStringLiteral("link_AllAccounts"), QStringLiteral("View"), 10).setLink();
    grdBorrower->setReadOnly(true);
    // On an empty result the handler leaves the colours as passed in; otherwise every cell gets
    // the plain window background and text colour, whatever the row or field.
    grdBorrower->setCellColorHandler([this](const Row &, const QString &, CellColors &colors) {
        if (qryBorrower->isEmpty())
            return;
        colors.background = namedColor(clWindow);
        colors.font = namedColor(clWindowText);
    });
    layout->addWidget(grdBorrower, 1);

    connect(btnRefresh, &QPushButton::clicked, this, &TfrmFacility_Borrowers::btnRefreshClick);
    connect(grdBorrower, &DataGrid::linkClicked, this, &TfrmFacility_Borrowers::grdBorrowerLinkClicked);
}

void TfrmFacility_Borrowers::FormShow()
{
    try {
        // Closing first makes each showing run the query afresh, even if it was left open from an
        // earlier showing.
        qryBorrower->close();
        qryBorrower->open();
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

void TfrmFacility_Borrowers::btnRefreshClick()
{
    try {
        // Requery reuses an open dataset; open covers the case where the query is closed, such as
        // after a failed FormShow.
        if (qryBorrower->isOpen())
            qryBorrower->requery();
        else
            qryBorrower->open();
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

void TfrmFacility_Borrowers::grdBorrowerLinkClicked(const QString &text, const QString &field)
{
    // A click is ignored when there is no current record, since idBorrower is read from the
    // current row later on.
    if (!qryBorrower->isOpen() || qryBorrower->isEmpty() || qryBorrower->recNo() < 0)
        return;
    // The field name must match regardless of case and the caption must match exactly; any other
    // link does nothing.
    if (field.compare(QLatin1String("link_AllAccounts"), Qt::CaseInsensitive) != 0 ||
        text != QLatin1String("All Accounts"))
        return;
    prcOpenBorrowerAccounts();
}

void TfrmFacility_Borrowers::prcOpenBorrowerAccounts()
{
    // Without a workspace there is nowhere to open the form, so the click has no effect.
    TWorkspace *ws = TWorkspace::instance();
    if (!ws)
        return;
    try {
        // The list id is handed to fncCreateForm_, which is how the new form receives
        // idBorrower_Param.
        const int list = ws->fncCreateParamList();
        ws->fncCreateParameter(list, QStringLiteral("idBorrower_Param"), kParamInteger,
                               qryBorrower->field(u"idBorrower").asInt());
        ws->fncCreateForm_(QStringLiteral("TfrmLoanDeposits"), false, QStringLiteral("All Accounts"), list);
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

void TfrmFacility_Borrowers::closeEvent(QCloseEvent *event)
{
    // Closes the query before accepting; with WA_DeleteOnClose set in the constructor, the widget
    // is then deleted.
    qryBorrower->close();
    event->accept();
}

}  // namespace qv
