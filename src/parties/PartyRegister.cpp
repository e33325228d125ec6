/*
 * Shows a read-only list of one party table and opens that party's editor form for adding, editing
 * or viewing a row. The constructor builds the list query from the Config names, a grid over it,
 * and the Add, Edit, View and Refresh buttons. FormShow and Refresh reload the list. Edit and View
 * pass the chosen row's key and an action code to the workspace, which creates the configured
 * editor form. Closing the form closes the query.
 */
#include "parties/PartyRegister.h"

#include "data/TdmConnect.h"
#include "parties/PartyEditing.h"
#include "widgets/DataGrid.h"
#include "widgets/Dialogs.h"
#include "widgets/Workspace.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace qv {

TPartyRegister::TPartyRegister(QWidget *owner, const Config &config) : QWidget(owner), cfg_(config)
{
    setWindowTitle(cfg_.caption);
    // With WA_DeleteOnClose the register is deleted once closeEvent accepts the close.
    setAttribute(Qt::WA_DeleteOnClose);

    Connection *con = TdmConnect::instance().conSystem();
    // With the borrower Config this selects key, code, name, account number and hold flag from
    // mtblBorrower, ordered by borrower code.
    qryList_ = new Query(con,
                         QStringLiteral("select %1, %2, %3, cAccountNumber, bOnHold\n"
                                        "From %4\n"
                                        "order by %2")
                             .arg(cfg_.keyField, cfg_.codeField, cfg_.nameField, cfg_.table),
                         this);
    qryList_->setObjectName(cfg_.queryName);
    qryList_->setReadOnly(true);
    // The labels and widths follow the grid columns added below.
    qryList_->defineField(cfg_.codeField).setLabel(cfg_.codeTitle).setDisplayWidth(15);
    qryList_->defineField(cfg_.nameField).setLabel(cfg_.nameTitle).setDisplayWidth(50);
    qryList_->defineField(QStringLiteral("cAccountNumber")).setLabel(QStringLiteral("Account Number")).setDisplayWidth(16);
    qryList_->defineField(QStringLiteral("bOnHold")).setLabel(QStringLiteral("On Hold")).setDisplayWidth(9);

    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    const auto button = [this, bar](const char *name, const char *caption) {
        auto *b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        bar->addWidget(b);
        return b;
    };
    btnAdd_ = button("btnAdd", "Add");
    btnEdit_ = button("btnEdit", "Edit");
    btnView_ = button("btnView", "View");
    btnRefresh_ = button("btnRefresh", "Refresh");
    bar->addStretch(1);
    layout->addLayout(bar);

    grdList_ = new DataGrid(this);
    grdList_->setObjectName(cfg_.gridName);
    grdList_->setDataset(qryList_);
    grdList_->addColumn(cfg_.codeField, cfg_.codeTitle, 15);
    grdList_->addColumn(cfg_.nameField, cfg_.nameTitle, 50);
    grdList_->addColumn(QStringLiteral("cAccountNumber"), QStringLiteral("Account Number"), 16);
    // The hold flag is drawn as a check box, not as text.
    grdList_->addColumn(QStringLiteral("bOnHold"), QStringLiteral("On Hold"), 9).setCheckBox();
    grdList_->setReadOnly(true);
    layout->addWidget(grdList_, 1);

    auto *searchBar = new QHBoxLayout;
    auto *lblSearch = new QLabel(QStringLiteral("Search:"), this);
    lblSearch->setObjectName(QStringLiteral("lblSearch"));
    edtSearch_ = new QLineEdit(this);
    edtSearch_->setObjectName(QStringLiteral("edtSearch"));
    // The search edit and its label are created disabled.
    edtSearch_->setEnabled(false);
    lblSearch->setEnabled(false);
    searchBar->addWidget(lblSearch);
    searchBar->addWidget(edtSearch_, 1);
    layout->addLayout(searchBar);

    connect(btnAdd_, &QPushButton::clicked, this, &TPartyRegister::btnAddClick);
    connect(btnEdit_, &QPushButton::clicked, this, &TPartyRegister::btnEditClick);
    connect(btnView_, &QPushButton::clicked, this, &TPartyRegister::btnViewClick);
    connect(btnRefresh_, &QPushButton::clicked, this, &TPartyRegister::btnRefreshClick);
}

void TPartyRegister::FormShow()
{
    try {
        // Closing first makes each show read the table again, even when the query is already open.
        qryList_->close();
        qryList_->open();
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

void TPartyRegister::btnRefreshClick()
{
    try {
        // An open list is requeried in place; a closed one, for example after a failed open, is
        // opened fresh.
        if (qryList_->isOpen())
            qryList_->requery();
        else
            qryList_->open();
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

void TPartyRegister::btnAddClick()
{
    TWorkspace *ws = TWorkspace::instance();
    if (!ws)
        return;
    try {
        // Add passes -1 where Edit and View pass a parameter list, so the editor gets no iAction
        // or key. The caption is "Add " plus the letter, for example "Add B".
        ws->fncCreateForm_(cfg_.editorClass, false, QStringLiteral("Add ") + cfg_.letter, -1);
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

void TPartyRegister::btnEditClick()
{
    prcOpenEditor(1, QStringLiteral("Edit"),
                  QStringLiteral("There is no records to Edit. Please Refresh then select a %1").arg(cfg_.partyWord));
}

void TPartyRegister::btnViewClick()
{
    prcOpenEditor(2, QStringLiteral("View"),
                  QStringLiteral("There is no records to View. Please Refresh then select a %1").arg(cfg_.partyWord));
}

void TPartyRegister::prcOpenEditor(int iAction, const QString &captionWord, const QString &noRowsMessage)
{
    // Without a selected row there is no key to pass. The user is told, and the list is refreshed
    // through the button's own slot.
    if (!qryList_->isOpen() || qryList_->isEmpty() || qryList_->recNo() < 0) {
        Dialogs::instance().info(noRowsMessage);
        btnRefresh_->click();
        return;
    }
    TWorkspace *ws = TWorkspace::instance();
    if (!ws)
        return;
    try {
        // The key and code are read from the grid's current row before any workspace call.
        const int id = qryList_->field(cfg_.keyField).asInt();
        const QString code = qryList_->field(cfg_.codeField).asString();
        const int list = ws->fncCreateParamList();
        // iAction 1 means edit and 2 means view; these are the values the editor form tests.
        ws->fncCreateParameter(list, QStringLiteral("iAction"), kParamInteger, iAction);
        ws->fncCreateParameter(list, cfg_.keyParam, kParamInteger, id);
        // For example, "Edit B " followed by the row's code becomes the tab caption.
        ws->fncCreateForm_(cfg_.editorClass, false, captionWord + QStringLiteral(" ") + cfg_.letter +
                                                        QStringLiteral(" ") + code,
                           list);
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

void TPartyRegister::closeEvent(QCloseEvent *event)
{
    // The list query is closed before the widget is deleted through WA_DeleteOnClose.
    qryList_->close();
    event->accept();
}

}  // namespace qv
