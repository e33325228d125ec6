/*
 * Hosts the main window: a navigation pane beside a tabbed workspace whose screens are created by
 * name through registry_, each inside a caption panel. FormShow runs the start-up once, queued
 * after the first show: the authentication connection, the version gate, the login dialog, the
 * working connection bound to the user by the login token, then the user's rights, which hide the
 * navigation items whose Rule fails. IntegratedForms_ is indexed by a screen's tag, which is kept
 * in its tab's data. Closed entries stay in place with a FREE_ prefix so later tags keep their
 * positions, and the list empties when the last tab closes.
 */
#include "shell/TfrmMain.h"

#include "common/AppVersion.h"
#include "common/DateFormat.h"
#include "common/LoginGlobals.h"
#include "common/Settings.h"
#include "data/DataRoutines.h"
#include "data/TdmConnect.h"
#include "data/TdmLogin.h"
#include "shell/TApplication.h"
#include "widgets/CaptionPanel.h"
#include "shell/TNavigationPane.h"
#include "shell/TfrmLogin.h"
#include "update/TfrmSysUpdateProgram.h"
#include "widgets/BusyDialog.h"
#include "widgets/Dialogs.h"
#include "widgets/FieldEditors.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMetaMethod>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabBar>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace qv {

namespace {

// Used when the settings hold no access code, or an empty one.
const QString kDefaultAccessCode = QStringLiteral("tandrel");
const QString kFreePrefix = QStringLiteral("FREE_");

// Upper case of the letters a to z only, as the user check compares names.
QString upperAsciiLetters(const QString &text)
{
    // Only a to z are changed; other letters, accented ones included, pass through unchanged, for
    // example "Jané" becomes "JANé".
    QString out = text;
    for (QChar &c : out)
        if (c.unicode() >= u'a' && c.unicode() <= u'z')
            c = QChar(static_cast<char16_t>(c.unicode() - (u'a' - u'A')));
    return out;
}

}  // namespace

QString fncSystemSettingAccessCode()
{
    const QString code = openAppSettings()->value(QStringLiteral("Security/AccessCode")).toString();
    // An absent key reads as an empty string, so a missing setting and an empty one both give the
    // default code.
    return code.isEmpty() ? kDefaultAccessCode : code;
}

TfrmMain::TfrmMain(TdmConnect &dmConnect, TdmLogin &dmLogin, QWidget *parent)
    : QMainWindow(parent), dmConnect_(dmConnect), dmLogin_(dmLogin), navPane_(new TNavigationPane),
      tabForms_(new QTabBar), pnlForms_(new QWidget), formsLayout_(new QGridLayout(pnlForms_)),
      pmnTabs_(new QMenu(this)), CloseAllTabs1_(new QAction(QStringLiteral("Close All Tabs"), this)),
      fileVersion_(&fncGetFileVersion)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("QuorVane"));
    // Registers this window as the TWorkspace instance; the destructor clears the registration
    // only while it still points here.
    setInstance(this);
    BusyDialog::attach(*dmConnect_.conSystem(), this);

    navPane_->setObjectName(QStringLiteral("navPane"));
    auto *navScroll = new QScrollArea;
    navScroll->setObjectName(QStringLiteral("navScroll"));
    navScroll->setWidget(navPane_);
    navScroll->setWidgetResizable(true);
    navScroll->setFixedWidth(230);
    navScroll->setFrameShape(QFrame::StyledPanel);
    buildNavigation();

    tabForms_->setObjectName(QStringLiteral("tabForms"));
    tabForms_->setMovable(true);
    tabForms_->setTabsClosable(true);
    tabForms_->setExpanding(false);
    tabForms_->setDocumentMode(true);
    tabForms_->setContextMenuPolicy(Qt::CustomContextMenu);
    pnlForms_->setObjectName(QStringLiteral("pnlForms"));
    formsLayout_->setContentsMargins(0, 0, 0, 0);
    pmnTabs_->setObjectName(QStringLiteral("pmnTabs"));
    CloseAllTabs1_->setObjectName(QStringLiteral("CloseAllTabs1"));
    pmnTabs_->addAction(CloseAllTabs1_);

    auto *workspace = new QWidget;
    workspace->setObjectName(QStringLiteral("pnlWorkspace"));
    auto *wsLayout = new QVBoxLayout(workspace);
    wsLayout->setContentsMargins(0, 0, 0, 0);
    wsLayout->setSpacing(0);
    wsLayout->addWidget(tabForms_);
    wsLayout->addWidget(pnlForms_, 1);

    auto *central = new QWidget;
    central->setObjectName(QStringLiteral("pnlCentral"));
    auto *centralLayout = new QHBoxLayout(central);
    centralLayout->setContentsMargins(2, 2, 2, 2);
    centralLayout->addWidget(navScroll);
    centralLayout->addWidget(workspace, 1);
    setCentralWidget(central);

    statusBar()->setObjectName(QStringLiteral("stbMain"));
    const char *names[] = {"stbVersion", "stbServer", "stbDatabase", "stbUser", "stbDate"};
    const char *texts[] = {"Version:", "Server:", "Database:", "User:", "Date:"};
    for (std::size_t i = 0; i < statusPanels_.size(); ++i) {
        auto *panel = new QLabel(QString::fromLatin1(texts[i]));
        panel->setObjectName(QString::fromLatin1(names[i]));
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setContentsMargins(4, 0, 4, 0);
        // Only the Server panel, index 1, gets a stretch factor, so it takes the spare width of
        // the status bar.
        statusBar()->addWidget(panel, i == 1 ? 1 : 0);
        statusPanels_[i] = panel;
    }

    // currentChanged shows the selected tab's panel, and tabCloseRequested comes from each tab's
    // close button.
    connect(tabForms_, &QTabBar::currentChanged, this, &TfrmMain::prcTabSelected);
    connect(tabForms_, &QTabBar::tabCloseRequested, this, &TfrmMain::prcCloseTab);
    connect(tabForms_, &QTabBar::customContextMenuRequested, this, &TfrmMain::prcTabBarMenu);
    connect(CloseAllTabs1_, &QAction::triggered, this, &TfrmMain::CloseAllTabs1Click);

    resize(1200, 800);
}

TfrmMain::~TfrmMain()
{
    // Another main window may have registered itself since; only this window's own registration is
    // cleared.
    if (TWorkspace::instance() == this)
        setInstance(nullptr);
}

// ---------------------------------------------------------------------------
// Navigation pane
// ---------------------------------------------------------------------------

QPushButton *TfrmMain::navItem(QWidget *page, const char *name, const char *caption, Rule rule, Action action,
                               const char *opens, bool reactivate, const char *tabCaption)
{
    QPushButton *item = navPane_->addItem(page, QString::fromLatin1(name), QString::fromLatin1(caption));
    // Each item is recorded with its rule, so prcApplyRights can set its visibility once the
    // user's rights are known; until then only Hidden items start hidden.
    navEntries_.push_back({item, rule});
    item->setHidden(rule == Rule::Hidden);
    // A null opens or tabCaption becomes an empty string; an empty tab caption makes fncOpenScreen
    // use the screen's own title.
    const QString cClassName = QString::fromLatin1(opens ? opens : "");
    const QString sTabCaption = QString::fromLatin1(tabCaption ? tabCaption : "");
    switch (action) {
    case Action::None:
        break;
    case Action::Open:
        // The lambda holds its own copies of the class name, flag and caption, so the button keeps
        // them after this call returns.
        connect(item, &QPushButton::clicked, this, [this, cClassName, reactivate, sTabCaption] {
            fncOpenScreen(cClassName, reactivate, sTabCaption, -1);
        });
        break;
    case Action::AccessCodeThenOpen:
        connect(item, &QPushButton::clicked, this, [this, cClassName, reactivate, sTabCaption] {
            // The entry must equal the access code exactly, case included; any other entry opens
            // nothing and shows no message.
            const QString entered = fncInputPassword(
                QStringLiteral("System Setting"),
                QStringLiteral("This is a system setting, please enter password"), QString());
            if (entered == fncSystemSettingAccessCode())
                fncOpenScreen(cClassName, reactivate, sTabCaption, -1);
        });
        break;
    case Action::Message:
        connect(item, &QPushButton::clicked, this, [] {
            Dialogs::instance().info(QStringLiteral(
                "This will be a place to add/link/manage Template Documents; users will click a "
                "link to open its file"));
        });
        break;
    }
    return item;
}

void TfrmMain::navHeading(QWidget *page, const char *name, const char *caption, Rule rule)
{
    QLabel *heading = navPane_->addHeading(page, QString::fromLatin1(name), QString::fromLatin1(caption));
    navEntries_.push_back({heading, rule});
    heading->setHidden(rule == Rule::Hidden);
}

void TfrmMain::buildNavigation()
{
    using R = Rule;
    using A = Action;

    // The page pointers are kept in fields because prcApplyRights shows and hides whole pages.
    pnlTransactions_ =
        navPane_->addPage(QStringLiteral("pnlTransactions"), QStringLiteral("Facility Overview"));
    navItem(pnlTransactions_, "btnFacility_Borrowers", "Borrowers", R::TrnAccessAccounts, A::Open,
            "TfrmFacility_Borrowers", true);
    navItem(pnlTransactions_, "btnLoanDepositAccounts", "All Accounts", R::TrnAccessAccounts, A::Open,
            "TfrmLoanDeposits", false, "All Accounts");
    navItem(pnlTransactions_, "btnCollateralIssue", "Collateral Issue", R::Hidden, A::Open,
            "TfrmCollateralIssue");
    navItem(pnlTransactions_, "btnCollateralView", "Collateral View", R::Hidden, A::Open,
            "TfrmCollateralView", false, "Issue Collat");
    navItem(pnlTransactions_, "btnCollateral", "Collateral", R::Hidden, A::Open, "TfrmCollateral");
    navItem(pnlTransactions_, "btnOPSTemplates", "OPS Templates", R::Hidden, A::None);
    navItem(pnlTransactions_, "btnStatusReport", "Status Report", R::Hidden, A::None);

    pnlReports_ = navPane_->addPage(QStringLiteral("pnlReports"), QStringLiteral("Reports"));
    // Reports gets no items and starts hidden, and prcApplyRights keeps it hidden.
    pnlReports_->hide();

    pnlMasterFiles_ = navPane_->addPage(QStringLiteral("pnlMasterFiles"), QStringLiteral("Master Files"));
    navItem(pnlMasterFiles_, "btnBorrowers", "Borrowers", R::MasBorrowers, A::Open, "TfrmBorrower");
    navItem(pnlMasterFiles_, "btnLenders", "Lenders", R::MasLenders, A::Open, "TfrmLender");
    navItem(pnlMasterFiles_, "btnMandateContracts", "Mandate Contracts", R::MasMandates, A::Open,
            "TfrmMandateContract");
    navItem(pnlMasterFiles_, "btnITTemplates", "IT Templates", R::Hidden, A::Message);
    navItem(pnlMasterFiles_, "btnCRDTemplates", "CRD Templates", R::Hidden, A::None);
    navItem(pnlMasterFiles_, "btnMKGTemplates", "MKG Templates", R::Hidden, A::None);
    navItem(pnlMasterFiles_, "btnRAHTemplates", "RAH Templates", R::Hidden, A::None);
    navItem(pnlMasterFiles_, "btnDebtors", "Debtors", R::Hidden, A::Open, "TfrmDebtor");
    navItem(pnlMasterFiles_, "btnWarehouses", "Warehouses", R::Hidden, A::Open, "TfrmWarehouses");
    navItem(pnlMasterFiles_, "btnWarehouseBorrowers", "Warehouse (Borrower)", R::Hidden, A::Open,
            "TfrmWarehouseBorrower");
    navItem(pnlMasterFiles_, "btnCreditors", "Creditors", R::Hidden, A::Open, "TfrmCreditors");
    navItem(pnlMasterFiles_, "btnServiceProviders", "Service Providers", R::Hidden, A::Open,
            "TfrmServiceProviders");
    navItem(pnlMasterFiles_, "btnCommodities", "Commodities", R::Hidden, A::Open, "TfrmCommodity");

    pnlSetup_ = navPane_->addPage(QStringLiteral("pnlSetup"), QStringLiteral("Setup"));
    navHeading(pnlSetup_, "lblSet_BorrowerLUP", "Borrower Lookups", R::SetBorrowerLookups);
    navItem(pnlSetup_, "btnLupMarketSegment", "Market Segment", R::SetBorrowerLookups, A::Open,
            "TfrmLupMarketSegment", true);
    navItem(pnlSetup_, "btnLupSectorCode", "Sector Code", R::SetBorrowerLookups, A::Open, "TfrmLupSectorCode",
            true);
    navItem(pnlSetup_, "btnLupAdministrator", "Administrator", R::SetBorrowerLookups, A::Open,
            "TfrmLupAdministrator", true);
    navItem(pnlSetup_, "btnLupMarketer", "Marketer", R::SetBorrowerLookups, A::Open, "TfrmLupMarketer", true);
    navItem(pnlSetup_, "btnLupBorrowerType", "Borrower Type", R::SetBorrowerLookups, A::Open,
            "TfrmLupBorrowerType", true);
    navItem(pnlSetup_, "btnLupExcoMember", "Exco Member", R::SetBorrowerLookups, A::Open, "TfrmLupExcoMember",
            true);
    navItem(pnlSetup_, "btnLupCountry", "Country", R::SetBorrowerLookups, A::Open, "TfrmLupCountry", true);
    navHeading(pnlSetup_, "lblSet_CommodityLUP", "Commodity Lookups", R::Hidden);
    navItem(pnlSetup_, "btnLupDebtorInsurers", "Debtor Insurers", R::Hidden, A::Open, "TfrmLupDebtorInsurers",
            true);
    navItem(pnlSetup_, "btnLupCommoditySource", "Commodity Source", R::Hidden, A::Open,
            "TfrmLupCommoditySource", true);
    navItem(pnlSetup_, "btnSysUOMCat", "UOM Category", R::Hidden, A::Open, "TfrmSysUOMCat", true);
    navItem(pnlSetup_, "btnSysUOM", "UOM Codes", R::Hidden, A::Open, "TfrmSysUOM", true);
    // The General heading uses Always while Exchange Rates needs b_SetGeneralSettings, so without
    // that right the heading shows above the conversion rates item alone.
    navHeading(pnlSetup_, "lblSet_General", "General", R::Always);
    navItem(pnlSetup_, "btnSysCurrencyExchRates", "Exchange Rates", R::SetGeneralSettings, A::Open,
            "TfrmSysCurrencyExchRates", true);
    navItem(pnlSetup_, "btnSysCurrencyConvRates", "Conversion Rates (Currency)", R::Always, A::Open,
            "TfrmSysCurrencyConvFactors", true);

    pnlSystem_ = navPane_->addPage(QStringLiteral("pnlSystem"), QStringLiteral("System"));
    navHeading(pnlSystem_, "lblSys_GenSettings", "General Settings", R::SysGeneralSettings);
    navItem(pnlSystem_, "btnUsers", "Users", R::SysGeneralSettings, A::Open, "TfrmSysUsers");
    navItem(pnlSystem_, "btnCurrencyCodes", "Currency Codes", R::SysGeneralSettings, A::Open,
            "TfrmSysCurrencyCodes", true);
    navHeading(pnlSystem_, "lblSys_SysSettings", "System Settings", R::SysSystemSettings);
    navItem(pnlSystem_, "btnSystemDefaults", "System Defaults", R::SysSystemSettings, A::AccessCodeThenOpen,
            "TfrmSysDefaults", true);
    navItem(pnlSystem_, "btnSysTrnTypes", "System Transaction Types", R::SysSystemSettings,
            A::AccessCodeThenOpen, "TfrmSysTrnTypes", true);
    navItem(pnlSystem_, "btnProducts", "Products", R::SysSystemSettings, A::AccessCodeThenOpen, "TfrmProduct",
            true);

    // addPage already made Facility Overview active as the first page; this sets it again once
    // every page exists.
    navPane_->setActivePage(pnlTransactions_);
}

bool TfrmMain::fncRuleAllows(Rule rule)
{
    switch (rule) {
    case Rule::Hidden:
        return false;
    case Rule::Always:
        return true;
    case Rule::SysSystemSettings:
        return b_SysSystemSettings;
    case Rule::SysGeneralSettings:
        return b_SysGeneralSettings;
    case Rule::SetBorrowerLookups:
        return b_SetBorrowerLookups;
    case Rule::SetGeneralSettings:
        return b_SetGeneralSettings;
    case Rule::MasBorrowers:
        return b_MasBorrowers;
    case Rule::MasLenders:
        return b_MasLenders;
    case Rule::MasMandates:
        return b_MasMandates;
    case Rule::TrnAccessAccounts:
        return b_TrnAccessAccounts;
    }
    // Reached only by a value outside the enum, which counts as denied.
    return false;
}

void TfrmMain::prcApplyRights()
{
    // Every item and heading is reset from its rule, so a second call both hides and shows again
    // as the rights require.
    for (const NavEntry &e : navEntries_)
        e.control->setHidden(!fncRuleAllows(e.shownWhen));
    pnlTransactions_->setHidden(false);
    pnlReports_->setHidden(true);
    // Master Files shows when at least one of its three rights is granted; for example, with only
    // b_MasLenders true the page shows with just Lenders.
    pnlMasterFiles_->setHidden(!b_MasBorrowers && !b_MasLenders && !b_MasMandates);
    pnlSetup_->setHidden(false);
    pnlSystem_->setHidden(!b_SysSystemSettings && !b_SysGeneralSettings);
    // Facility Overview is the first page and is always shown just above, so it is the page this
    // makes active.
    navPane_->setActivePage(navPane_->firstVisiblePage());
}

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

void TfrmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // bStartUpQueued_ stops later shows from queueing the start-up again; the queued call runs
    // after this show event has been handled, not inside it.
    if (bStartUpOnShow_ && !bStartUpQueued_) {
        bStartUpQueued_ = true;
        QMetaObject::invokeMethod(this, &TfrmMain::FormShow, Qt::QueuedConnection);
    }
}

void TfrmMain::prcEndApplication()
{
    // The hook endApplication_, when set, replaces QCoreApplication::exit; exit only stops the
    // event loop, so every caller returns straight after this call.
    bApplicationEnded_ = true;
    if (endApplication_)
        endApplication_();
    else
        QCoreApplication::exit(0);
}

void TfrmMain::FormShow()
{
    // bStartUpRan_ lets the sequence run only once, even when that run failed.
    if (bStartUpRan_)
        return;
    bStartUpRan_ = true;
    try {
        // bConfigured_ stays false on every path that ends the program, since each of those paths
        // returns false.
        bConfigured_ = prcStartUp();
    } catch (const std::exception &e) {
        // Anything the sequence does not handle itself ends the program as
        // well: the main window is usable only once configured.
        dmLogin_.conLoginAuth()->close();
        dmConnect_.conSystem()->close();
        Dialogs::instance().error(fncErrorText(e));
        prcEndApplication();
    }
}

bool TfrmMain::prcStartUp()
{
    Dialogs &dlg = Dialogs::instance();

    // the process-wide date format
    setShortDateFormat(QStringLiteral("yyyy-mm-dd"), u'-');

    // the authentication connection
    Connection *conLoginAuth = dmLogin_.conLoginAuth();
    try {
        // Closing first gives a fresh connection even if one was left open; an open error is
        // swallowed and read back from connected() below, so every failure shows the same box.
        conLoginAuth->close();
        conLoginAuth->open();
    } catch (const std::exception &) {
    }
    if (!conLoginAuth->connected()) {
        dlg.error(QStringLiteral("Could not connect to Cloud Authentication"));
        prcEndApplication();
        return false;
    }

    // what an earlier self-update left behind
    const QString leftover = fncAppFolder() + QStringLiteral("QuorVane_Renamed");
    if (QFile::exists(leftover))
        QFile::remove(leftover);

    // the versions
    cAppVersion = fileVersion_();
    dmLogin_.fncGetAppVersion();

    // the version gate
    if (!fncVersionAtLeast(cAppVersion, cMinAppVersion)) {
        // The update screen runs modally, and the program then ends whatever happened in it.
        prcShowUpdateScreen();
        prcEndApplication();
        return false;
    }

    // the login dialog
    QString loginToken;
    bool endRequested = false;
    {
        // The unique_ptr destroys the modal dialog at the end of this block; std::exchange takes
        // the token out of the static field and leaves it empty there.
        const std::unique_ptr<TfrmLogin> frmLogin = std::make_unique<TfrmLogin>(dmLogin_, this);
        frmLogin->exec();
        loginToken = std::exchange(TfrmLogin::cLoginToken, QString());
        TfrmLogin::cLoginPassword.clear();
        endRequested = frmLogin->endApplicationRequested();
    }
    // endRequested covers a lost authentication connection, where bLoginSuccess is also false; the
    // dialog has already shown its own box, so none is shown here.
    if (!TfrmLogin::bLoginSuccess || endRequested) {
        prcEndApplication();
        return false;
    }

    // the working connection
    conLoginAuth->close();
    Connection *conSystem = dmConnect_.conSystem();
    try {
        conSystem->close();
        conSystem->open();
    } catch (const std::exception &) {
    }
    if (!conSystem->connected()) {
        dlg.error(QStringLiteral("Could not connect to the Cloud System"));
        prcEndApplication();
        return false;
    }

    iCurrentUserID = TfrmLogin::iLoginUserID;
    cCurrentUserLoginName = TfrmLogin::cLoginUserName;

    // The user check, over the working connection: the server binds this
    // connection to the user whose password it checked at the login (the
    // token), and the user's row must be that user's, under the name typed
    // (in upper case), and still active. The server itself refuses every
    // call of an unbound connection and every other acting user.
    QString bindRefusal;
    int idBound = 0;
    try {
        // A refusal or an exception both leave idBound at 0, which fails the check below.
        idBound = dmConnect_.fncLoginBind(loginToken, bindRefusal);
    } catch (const std::exception &) {
        idBound = 0;
    }
    // The token is one-time, so it is cleared as soon as the bind has been attempted.
    loginToken.clear();
    Query *qry = dmConnect_.qryUserLoggedIn();
    // The bound id must equal the id from the login dialog; for example, a token bound to user 7
    // after a login as user 8 fails here and the query never runs.
    bool userOk = idBound != 0 && idBound == iCurrentUserID;
    if (userOk) {
        qry->close();
        qry->param(u"idUser").setInt(iCurrentUserID);
        qry->open();
        // Exactly one row, the same name up to a to z case, and the user still active; otherwise
        // the user is refused even after a successful bind.
        userOk = qry->recordCount() == 1 &&
                 upperAsciiLetters(qry->field(u"cUserLoginName").asString()) ==
                     upperAsciiLetters(cCurrentUserLoginName) &&
                 qry->field(u"bActive").asBool();
    }
    if (!userOk) {
        // The query and the working connection are closed before the box, so nothing of the
        // refused user stays open.
        qry->close();
        conSystem->close();
        dlg.error(QStringLiteral("User Login Procedure Failed, please contact your IT Administrator"));
        prcEndApplication();
        return false;
    }

    // a new link, should the server restart or the network drop this one,
    // acts for the same user
    try {
        // A false answer or an exception only logs a warning, and the start-up carries on with the
        // current link.
        if (!dmConnect_.fncKeepBindingAcrossReconnects())
            qWarning("the server gave no renewal of the sign-in: a new link would need a new start");
    } catch (const std::exception &e) {
        qWarning("no renewal of the sign-in: %s", e.what());
    }

    // the stored name and the rights
    cCurrentUserLoginName = qry->field(u"cUserLoginName").asString();
    b_SysSystemSettings = qry->field(u"b_SysSystemSettings").asBool();
    b_SysGeneralSettings = qry->field(u"b_SysGeneralSettings").asBool();
    b_SetBorrowerLookups = qry->field(u"b_SetBorrowerLookups").asBool();
    b_SetGeneralSettings = qry->field(u"b_SetGeneralSettings").asBool();
    b_MasBorrowers = qry->field(u"b_MasBorrowers").asBool();
    b_MasLenders = qry->field(u"b_MasLenders").asBool();
    b_MasMandates = qry->field(u"b_MasMandates").asBool();
    b_TrnAccessAccounts = qry->field(u"b_TrnAccessAccounts").asBool();
    b_TrnManageAccounts = qry->field(u"b_TrnManageAccounts").asBool();
    qry->close();

    // the login history
    dmConnect_.LogApplication_LoginEvent(TfrmLogin::iLoginUserID);

    // the main window
    navPane_->setActivePage(pnlTransactions_);
    // Screen classes are registered only after the login, so before then fncOpenScreen fails with
    // Class ... not found.
    prcRegisterScreenClasses(registry_);
    prcFillStatusBar();
    prcApplyRights();
    // the server's date is the program's today, in date boxes too
    DateEdit::setTodaySource([con = QPointer<Connection>(dmConnect_.conSystem())] {
        return con ? fncGetServerDate(*con, true).date() : QDate();
    });
    return true;
}

void TfrmMain::prcShowUpdateScreen()
{
    // The unique_ptr deletes the update screen once its modal run returns.
    const auto frm = std::make_unique<TfrmSysUpdateProgram>(this);
    frm->exec();
}

void TfrmMain::prcFillStatusBar()
{
    Connection *conSystem = dmConnect_.conSystem();
    statusPanels_[0]->setText(QStringLiteral("Version: ") + cAppVersion);
    statusPanels_[1]->setText(QStringLiteral("Server: ") + conSystem->serverName());
    statusPanels_[2]->setText(QStringLiteral("Database: ") + conSystem->databaseName());
    statusPanels_[3]->setText(QStringLiteral("User: ") + cCurrentUserLoginName);
    // The date shown is read from the server, not from the workstation's clock.
    statusPanels_[4]->setText(QStringLiteral("Date: ") +
                              dateToText(fncGetServerDate(*conSystem, true).date()));
}

QString TfrmMain::statusPanelText(int panel) const
{
    // A panel number out of range gives an empty string.
    if (panel < 0 || panel >= static_cast<int>(statusPanels_.size()))
        return QString();
    return statusPanels_[static_cast<std::size_t>(panel)]->text();
}

// ---------------------------------------------------------------------------
// Workspace
// ---------------------------------------------------------------------------

int TfrmMain::fncCreateForm_(const QString &cClassName, bool bOpenExisting, const QString &sCustomTabCaption,
                             int iParamArrayIndex)
{
    // Forwards unchanged to fncOpenScreen.
    return fncOpenScreen(cClassName, bOpenExisting, sCustomTabCaption, iParamArrayIndex);
}

int TfrmMain::tabTag(int tabIndex) const
{
    const QVariant tag = tabForms_->tabData(tabIndex);
    // A tab without data gives -1, which matches no IntegratedForms_ index.
    return tag.isValid() ? tag.toInt() : -1;
}

int TfrmMain::fncOpenScreen(const QString &cClassName, bool bOpenExisting, const QString &sCustomTabCaption,
                            int iParamArrayIndex)
{
    // Only the first live entry of the class counts: if its tab is found it is selected and its
    // tag returned, otherwise the answer is -1 and nothing new is created.
    if (bOpenExisting && !IntegratedForms_.empty()) {
        for (std::size_t i = 0; i < IntegratedForms_.size(); ++i) {
            const TIntegratedForms &rec = IntegratedForms_[i];
            if (rec.cClassName != cClassName || !rec.tPanel)
                continue;
            const int tag = static_cast<int>(i);
            for (int t = 0; t < tabForms_->count(); ++t) {
                if (tabTag(t) == tag) {
                    tabForms_->setCurrentIndex(t);
                    prcTabSelected(t);
                    return tag;
                }
            }
            return -1;
        }
    }

    // A new screen's tag is its index in IntegratedForms_; with three entries, freed ones
    // included, the next screen gets tag 3.
    const int n = static_cast<int>(IntegratedForms_.size());
    IntegratedForms_.push_back(TIntegratedForms{cClassName, nullptr, nullptr, QString(), -1});

    auto *panel = new CaptionPanel(pnlForms_);
    panel->setObjectName(QStringLiteral("pnlForm_%1").arg(n));
    panel->hide();
    // Every panel sits in the same grid cell 0,0, so they overlap, and prcTabSelected leaves only
    // one shown.
    formsLayout_->addWidget(panel, 0, 0);
    IntegratedForms_[static_cast<std::size_t>(n)].tPanel = panel;

    QWidget *form = nullptr;
    try {
        form = registry_.create(cClassName, panel);
    } catch (...) {
        // Nothing of a screen that could not be made stays behind.
        if (IntegratedForms_.size() == static_cast<std::size_t>(n) + 1)
            IntegratedForms_.pop_back();
        else
            IntegratedForms_[static_cast<std::size_t>(n)] =
                TIntegratedForms{kFreePrefix + cClassName, nullptr, nullptr, QString(), -1};
        delete panel;
        // The original error, such as Class ... not found, goes on to the caller.
        throw;
    }
    form->hide();  // shown below, once its parameters are in place
    panel->setWidget(form);
    // The Tag property holds the same index as the tab data, the number that
    // prcCloseForm_FromTagNo, prcUpdateTabCaption and fncFormParamList take.
    form->setProperty("Tag", n);

    // The screen's window title becomes the caption bar text and, unless a custom caption is
    // given, the tab text.
    const QString ownCaption = form->windowTitle();
    {
        TIntegratedForms &rec = IntegratedForms_[static_cast<std::size_t>(n)];
        rec.tSubForm = form;
        rec.sTabCaption = sCustomTabCaption.isEmpty() ? ownCaption : sCustomTabCaption;
    }
    panel->setCaption(ownCaption);

    int tabIndex = -1;
    {
        // Adding the first tab emits currentChanged before its data is set, and prcTabSelected
        // would then find no tag, so signals are blocked here.
        const QSignalBlocker block(tabForms_);
        tabIndex = tabForms_->addTab(cClassName);
        tabForms_->setTabData(tabIndex, n);
    }
    // setCurrentIndex emits nothing when the tab is already current, as with the first tab, so
    // prcTabSelected is called directly as well.
    tabForms_->setCurrentIndex(tabIndex);
    prcTabSelected(tabIndex);
    // The tab first shows the class name; the chosen caption replaces it here.
    tabForms_->setTabText(tabIndex, IntegratedForms_[static_cast<std::size_t>(n)].sTabCaption);

    // A screen opened without a parameter list keeps -1, which prcClearParamList and
    // fncGetParameter treat as no list.
    IntegratedForms_[static_cast<std::size_t>(n)].Index_ParamArray = iParamArrayIndex;

    form->show();
    // The screen's show handler runs once, now; selecting its tab again
    // later only shows its panel.
    const int formShow = form->metaObject()->indexOfMethod("FormShow()");
    // A screen without a FormShow() method is only shown.
    if (formShow >= 0)
        form->metaObject()->method(formShow).invoke(form, Qt::DirectConnection);
    return n;
}

void TfrmMain::prcTabSelected(int tabIndex)
{
    const int tag = tabTag(tabIndex);
    for (TIntegratedForms &rec : IntegratedForms_)
        if (rec.tPanel)
            rec.tPanel->hide();
    // Every panel has just been hidden; a tag out of range, such as -1, leaves them all hidden.
    if (tag >= 0 && tag < static_cast<int>(IntegratedForms_.size())) {
        if (QWidget *panel = IntegratedForms_[static_cast<std::size_t>(tag)].tPanel)
            panel->show();
    }
}

void TfrmMain::prcCloseTab(int tabIndex)
{
    if (tabIndex < 0 || tabIndex >= tabForms_->count())
        return;
    const int tag = tabTag(tabIndex);
    // live() is checked again after close(), because a screen's close handler may close the last
    // tab itself and so empty IntegratedForms_.
    const auto live = [this, tag] { return tag >= 0 && tag < static_cast<int>(IntegratedForms_.size()); };
    if (live()) {
        // The QPointer notices if the screen deletes itself while closing.
        const QPointer<QWidget> form = IntegratedForms_[static_cast<std::size_t>(tag)].tSubForm;
        if (form)
            form->close();
        // The screen's close handler may have closed its own tab meanwhile.
        tabIndex = -1;
        for (int t = 0; t < tabForms_->count() && tabIndex < 0; ++t)
            if (tabTag(t) == tag)
                tabIndex = t;
        if (tabIndex < 0)
            return;
    }
    if (live()) {
        TIntegratedForms &rec = IntegratedForms_[static_cast<std::size_t>(tag)];
        if (rec.tPanel) {
            rec.tPanel->hide();
            rec.tPanel->deleteLater();  // the screen goes with it
        }
        rec.tSubForm = nullptr;
        rec.tPanel = nullptr;
        // The entry stays in place, renamed with the FREE_ prefix so a reopen by class never
        // matches it, and every other tag keeps its index.
        rec.cClassName = kFreePrefix + rec.cClassName;
        rec.sTabCaption.clear();
        prcClearParamList(rec.Index_ParamArray);
    }
    // Closing the last tab empties both lists, so tags and parameter list ids start again from 0.
    if (tabForms_->count() == 1) {
        IntegratedForms_.clear();
        IntegratedFormParams_.clear();
    }
    tabForms_->removeTab(tabIndex);
}

void TfrmMain::prcCloseForm_FromTagNo(int FormTagNo)
{
    // Only the first tab with the tag is closed; a tag with no tab does nothing.
    for (int t = 0; t < tabForms_->count(); ++t) {
        if (tabTag(t) == FormTagNo) {
            prcCloseTab(t);
            return;
        }
    }
}

void TfrmMain::prcUpdateTabCaption(int Index_FormArray, const QString &sTabNewCaption)
{
    if (IntegratedForms_.empty() || Index_FormArray < 0 ||
        Index_FormArray >= static_cast<int>(IntegratedForms_.size()))
        return;
    TIntegratedForms &rec = IntegratedForms_[static_cast<std::size_t>(Index_FormArray)];
    // A freed entry is left unchanged.
    if (!rec.tPanel || !rec.tSubForm)
        return;
    for (int t = 0; t < tabForms_->count(); ++t) {
        if (tabTag(t) == Index_FormArray) {
            // The caption is stored only when the screen's tab is found.
            rec.sTabCaption = sTabNewCaption;
            tabForms_->setTabText(t, sTabNewCaption);
            return;
        }
    }
}

void TfrmMain::prcTabBarMenu(const QPoint &pos)
{
    pmnTabs_->popup(tabForms_->mapToGlobal(pos));
}

void TfrmMain::CloseAllTabs1Click()
{
    // The confirmation is asked first, even when no tab is open.
    if (!Dialogs::instance().confirmYes(QStringLiteral("Are you sure you want to Close All Tabs?")))
        return;
    if (tabForms_->count() == 0)
        return;
    tabForms_->setCurrentIndex(0);
    // Tabs are closed from the last one down, so the indexes still to visit do not shift; the
    // count check skips an index a close handler has already removed.
    for (int t = tabForms_->count() - 1; t >= 0; --t) {
        if (t < tabForms_->count())
            prcCloseTab(t);
        // repaint redraws at once between closes, so the bar shrinks visibly during a long run.
        repaint();
    }
}

// --- parameter lists

int TfrmMain::fncCreateParamList()
{
    IntegratedFormParams_.emplace_back();
    // A list id is a position in IntegratedFormParams_ and stays valid until the last tab closes
    // and empties it.
    return static_cast<int>(IntegratedFormParams_.size()) - 1;
}

int TfrmMain::fncCreateParameter(int ListID, const QString &cParamName, const QString &cParamType,
                                 const QVariant &param)
{
    if (IntegratedFormParams_.empty() || ListID < 0 ||
        ListID >= static_cast<int>(IntegratedFormParams_.size()))
        return -1;
    auto &list = IntegratedFormParams_[static_cast<std::size_t>(ListID)];
    list.push_back(TIntegratedForm_Params{cParamName, cParamType, param});
    return static_cast<int>(list.size()) - 1;
}

bool TfrmMain::fncGetParameter(int ListID, const QString &cParamName, const QString &cParamType,
                               QVariant &param) const
{
    // param is reset first, so a miss leaves it invalid; the first entry matching both name and
    // type wins, so of two entries with the same name and type the earlier one is returned.
    param = QVariant();
    if (ListID < 0 || ListID >= static_cast<int>(IntegratedFormParams_.size()))
        return false;
    for (const TIntegratedForm_Params &p : IntegratedFormParams_[static_cast<std::size_t>(ListID)]) {
        if (p.cParamName == cParamName && p.cParamType == cParamType) {
            param = p.param;
            return true;
        }
    }
    return false;
}

void TfrmMain::prcClearParamList(int ListID)
{
    if (ListID < 0 || ListID >= static_cast<int>(IntegratedFormParams_.size()))
        return;
    // Clearing keeps the list's slot, so other list ids do not move.
    IntegratedFormParams_[static_cast<std::size_t>(ListID)].clear();
}

int TfrmMain::fncFormParamList(int FormTagNo) const
{
    if (FormTagNo < 0 || FormTagNo >= static_cast<int>(IntegratedForms_.size()))
        return -1;
    // An unknown tag gives -1, the same value as a screen opened without a list.
    return IntegratedForms_[static_cast<std::size_t>(FormTagNo)].Index_ParamArray;
}

// --- closing

void TfrmMain::closeEvent(QCloseEvent *event)
{
    // The screens are closed before the window itself, then the program is ended.
    FormClose();
    QMainWindow::closeEvent(event);
    prcEndApplication();
}

void TfrmMain::FormClose()
{
    for (std::size_t i = 0; i < IntegratedForms_.size(); ++i) {
        if (!IntegratedForms_[i].tPanel)
            continue;
        const QPointer<QWidget> form = IntegratedForms_[i].tSubForm;
        if (form)
            form->close();
        // Closing a screen may close its own tab and so empty IntegratedForms_ when it was the
        // last one; this check ends the loop then.
        if (i >= IntegratedForms_.size())
            break;
        TIntegratedForms &rec = IntegratedForms_[i];
        if (rec.tPanel) {
            rec.tPanel->hide();
            rec.tPanel->deleteLater();
        }
        rec.tSubForm = nullptr;
        rec.tPanel = nullptr;
        // The entry is freed as in prcCloseTab, but its tab stays in the bar and its parameter
        // list is left as it is.
        rec.cClassName = kFreePrefix + rec.cClassName;
        rec.sTabCaption.clear();
    }
}

}  // namespace qv
