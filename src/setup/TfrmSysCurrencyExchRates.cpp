/*
 * Lists the exchange-rate history in tblSysCurrencyHist, filtered by an optional currency and an
 * optional day, lets the user edit it in the grid after Edit, and asks the server to create a
 * day's zero rates. Two separate currency lists are kept: qryLupCurrency_ feeds the filter combo,
 * and qryCurrency_ backs the grid's lup_CurrCode lookup, which turns idCurrency into a code.
 * prcRefresh is the shared path: it leaves any row being edited, reruns the grid's currency list,
 * checks the currency filter, binds both filter parameters and reopens the history with the grid
 * locked. FormShow must run first to open the lists and set the day, and FormClose saves a pending
 * edit before closing all three queries.
 */
#include "setup/TfrmSysCurrencyExchRates.h"

#include "common/DateFormat.h"
#include "data/DataRoutines.h"
#include "data/Query.h"
#include "data/TdmConnect.h"
#include "setup/SetupCommon.h"
#include "widgets/DataGrid.h"
#include "widgets/Dialogs.h"
#include "widgets/FieldEditors.h"
#include "widgets/Lookup.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace qv {

namespace {

// Both currency lists run this same text.
const QString kCurrencySql = QStringLiteral("select * from tblSysCurrency order by cCurrCode");

// NULL (or 0) for a filter means all currencies or all days; a day matches
// only rates kept at exactly that time (the picker gives 00:00).
const QString kCurrencyHistSql = QStringLiteral(
    "--set filters - if null, then show all\n"
    "select ch.*,  (select c.cCurrCode from tblSysCurrency c where c.idCurrency = ch.idCurrency) as cCurrCode\n"
    "From tblSysCurrencyHist ch\n"
    "where ch.idCurrency = case when coalesce(:idCurrency, 0) = 0 then ch.idCurrency else :idCurrency end\n"
    "and ch.dDate = case when :dDate is null then ch.dDate else :dDate end\n"
    "order by ch.dDate, cCurrCode");

// This is called twice so the filter combo and the grid lookup each get their own query, and
// moving the combo's current row never moves the lookup's. The key idCurrency is hidden and
// read-only.
Query *currencyList(Connection *con, const char *name, QObject *owner)
{
    auto *q = new Query(con, kCurrencySql, owner);
    q->setObjectName(QString::fromLatin1(name));
    q->setReadOnly(true);
    q->defineField(QStringLiteral("idCurrency")).setHidden().setReadOnly();
    q->defineField(QStringLiteral("cCurrCode")).setLabel(QStringLiteral("Currrency Code")).setDisplayWidth(15);
    q->defineField(QStringLiteral("cCurrDesc")).setLabel(QStringLiteral("Currency Description")).setDisplayWidth(50);
    return q;
}

}  // namespace

TfrmSysCurrencyExchRates::TfrmSysCurrencyExchRates(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("TfrmSysCurrencyExchRates"));
    setWindowTitle(QStringLiteral("Exchange Rates"));
    setAttribute(Qt::WA_DeleteOnClose);

    Connection *con = fncConSystem();
    qryLupCurrency_ = currencyList(con, "qryLupCurrency", this);
    qryCurrency_ = currencyList(con, "qryCurrency", this);

    // Unlike the lists, this query is editable: changes go to tblSysCurrencyHist.
    qryCurrencyHist_ = new Query(con, kCurrencyHistSql, this);
    qryCurrencyHist_->setObjectName(QStringLiteral("qryCurrencyHist"));
    // Both parameters get types up front because prcRefresh may bind null to either.
    qryCurrencyHist_->param(u"idCurrency").setDeclaredType(DataType::Int);
    qryCurrencyHist_->param(u"dDate").setDeclaredType(DataType::DateTime);
    qryCurrencyHist_->setUpdateTable(QStringLiteral("tblSysCurrencyHist"));
    qryCurrencyHist_->defineField(QStringLiteral("idCurrencyHist")).setReadOnly().setHidden();
    // idCurrency is required but hidden, so a new row gets its currency through the lup_CurrCode
    // column.
    qryCurrencyHist_->defineField(QStringLiteral("idCurrency"))
        .setLabel(QStringLiteral("Currency Code"))
        .setRequired()
        .setHidden();
    qryCurrencyHist_->defineField(QStringLiteral("dDate")).setLabel(QStringLiteral("Date")).setRequired();
    qryCurrencyHist_->defineField(QStringLiteral("fRate"))
        .setLabel(QStringLiteral("Rate"))
        .setRequired()
        .setDisplayFormat(QStringLiteral(",0.0000"));
    // cCurrCode comes from the subselect and has no column in tblSysCurrencyHist, so it stays
    // read-only.
    qryCurrencyHist_->defineField(QStringLiteral("cCurrCode")).setReadOnly().setHidden();
    // lup_CurrCode matches the row's idCurrency against qryCurrency_.idCurrency and shows that
    // row's cCurrCode. The grid's first column uses this name.
    qryCurrencyHist_
        ->defineLookupField(QStringLiteral("lup_CurrCode"), QStringLiteral("idCurrency"), qryCurrency_,
                            QStringLiteral("idCurrency"), QStringLiteral("cCurrCode"))
        .setLabel(QStringLiteral("Currency Code"))
        .setDisplayWidth(15);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    auto *buttons = new QHBoxLayout;
    btnEdit_ = fncAddBarButton(this, buttons, "btnEdit", QStringLiteral("Edit"));
    btnGenerateDay_ = fncAddBarButton(this, buttons, "btnGenerateDay", QStringLiteral("Generate Day"));
    btnGenerateDay_->setToolTip(QStringLiteral("Generate Rates @ 0.00 for Selected Day"));
    buttons->addStretch();
    layout->addLayout(buttons);

    auto *filters = new QHBoxLayout;
    cbxCurrency_ = new QCheckBox(QStringLiteral("Currency"), this);
    cbxCurrency_->setObjectName(QStringLiteral("cbxCurrency"));
    // Defaults: all currencies, with the date filter on, so the first refresh shows every currency
    // for the server's day.
    cbxCurrency_->setChecked(false);
    filters->addWidget(cbxCurrency_);
    lupCurrency_ = new LookupCombo(this);
    lupCurrency_->setObjectName(QStringLiteral("lupCurrency"));
    // The combo shows cCurrCode and keys by idCurrency from qryLupCurrency_. prcRefresh later
    // reads idCurrency from that query's current row.
    lupCurrency_->setList(qryLupCurrency_, QStringLiteral("cCurrCode"), QStringLiteral("idCurrency"));
    lupCurrency_->setListColumns({{QStringLiteral("cCurrCode"), QStringLiteral("Currrency Code"), 10}});
    // The width is 10 characters of text plus 24 pixels.
    lupCurrency_->setFixedWidth(charactersToPixels(lupCurrency_, 10) + 24);
    filters->addWidget(lupCurrency_);
    filters->addSpacing(12);
    cbxDate_ = new QCheckBox(QStringLiteral("Date"), this);
    cbxDate_->setObjectName(QStringLiteral("cbxDate"));
    cbxDate_->setChecked(true);
    filters->addWidget(cbxDate_);
    dtpDate_ = new DateEdit(false, this);
    dtpDate_->setObjectName(QStringLiteral("dtpDate"));
    dtpDate_->setEmptyAllowed(false);
    filters->addWidget(dtpDate_);
    btnRefresh_ = fncAddBarButton(this, filters, "btnRefresh", QStringLiteral("Refresh"));
    filters->addStretch();
    layout->addLayout(filters);

    grdCurrency_ = new DataGrid(this);
    grdCurrency_->setObjectName(QStringLiteral("grdCurrency"));
    grdCurrency_->addColumn(QStringLiteral("lup_CurrCode"), QStringLiteral("Currency Code"), 15)
        .setLookupDropDown({{QStringLiteral("cCurrCode"), QStringLiteral("Currrency Code"), 10},
                            {QStringLiteral("cCurrDesc"), QStringLiteral("Currency Description"), 25}});
    grdCurrency_->addColumn(QStringLiteral("dDate"), QStringLiteral("Date"), 18);
    grdCurrency_->addColumn(QStringLiteral("fRate"), QStringLiteral("Rate"), 11)
        .setDisplayFormat(QStringLiteral(",0.0000"));
    // The grid starts locked, and only prcEdit unlocks it.
    grdCurrency_->setReadOnly(true);
    grdCurrency_->setAllowInsert(false);
    grdCurrency_->setAllowDelete(false);
    grdCurrency_->setDataset(qryCurrencyHist_);
    // The filter sits on the viewport so that eventFilter sees the editors the grid creates there
    // as children.
    grdCurrency_->view()->viewport()->installEventFilter(this);
    layout->addWidget(grdCurrency_, 1);

    connect(btnEdit_, &QPushButton::clicked, this, &TfrmSysCurrencyExchRates::btnEditClick);
    connect(btnGenerateDay_, &QPushButton::clicked, this, &TfrmSysCurrencyExchRates::btnGenerateDayClick);
    connect(btnRefresh_, &QPushButton::clicked, this, &TfrmSysCurrencyExchRates::btnRefreshClick);
}

TfrmSysCurrencyExchRates::~TfrmSysCurrencyExchRates() = default;

// The grid's currency combo is made by the grid when a cell is edited; it
// carries the screen's name for it.
bool TfrmSysCurrencyExchRates::eventFilter(QObject *watched, QEvent *event)
{
    // Only ChildPolished events are examined, and only a LookupCombo child gets renamed. Every
    // event still goes on to the base filter, so nothing is swallowed.
    if (event->type() == QEvent::ChildPolished) {
        auto *child = static_cast<QChildEvent *>(event)->child();
        if (qobject_cast<LookupCombo *>(child))
            child->setObjectName(QStringLiteral("lupCurrGrid"));
    }
    return QWidget::eventFilter(watched, event);
}

// All steps run as one command, so a failure stops the steps after it. Each list is closed before
// opening so that it reads the table again.
void TfrmSysCurrencyExchRates::FormShow()
{
    prcRunCommand([this] {
        setShortDateFormat(QStringLiteral("yyyy-mm-dd"), QLatin1Char('-'));
        qryLupCurrency_->close();
        qryLupCurrency_->open();
        qryCurrency_->close();
        qryCurrency_->open();
        dtpDate_->setDateValue(fncGetServerDate(*fncConSystem(), true).date());
        prcRefresh();
    });
}

void TfrmSysCurrencyExchRates::prcRefresh()
{
    // a rate typed into the grid is saved before the list is read again; a
    // row inserted and left empty is dropped
    if (qryCurrencyHist_->isOpen() && qryCurrencyHist_->isEditing())
        qryCurrencyHist_->leaveRow();
    // The grid lookup is rerun so lup_CurrCode can show currencies added since the screen opened.
    prcRerun(*qryCurrency_);
    // If the filter is ticked but the combo text matches no cCurrCode, the user is told and the
    // history is left exactly as it was, neither closed nor rebound.
    if (cbxCurrency_->isChecked() &&
        !lookupIsChosen(lupCurrency_->text(), qryLupCurrency_, QStringLiteral("cCurrCode"))) {
        Dialogs::instance().info(
            QStringLiteral("Currency Code not selected, please select one or untick the filter option"));
        return;
    }
    // The query is closed before its parameters change.
    qryCurrencyHist_->close();
    // The filter takes idCurrency from qryLupCurrency_'s current row. Null means all currencies,
    // and the SQL treats 0 the same way.
    if (cbxCurrency_->isChecked())
        qryCurrencyHist_->param(u"idCurrency").setInt(qryLupCurrency_->field(u"idCurrency").asInt());
    else
        qryCurrencyHist_->param(u"idCurrency").setNull();
    const QDate day = dtpDate_->value().date();
    // The day filter applies only when it is ticked and the day is valid, and it binds midnight
    // UTC.
    if (cbxDate_->isChecked() && day.isValid())
        qryCurrencyHist_->param(u"dDate").setDateTime(QDateTime(day, QTime(0, 0), Qt::UTC));
    else
        qryCurrencyHist_->param(u"dDate").setNull();
    qryCurrencyHist_->open();
    // The grid is locked again after every refresh, so Edit must be pressed again before typing.
    grdCurrency_->setReadOnly(true);
    grdCurrency_->setAllowInsert(false);
    grdCurrency_->setAllowDelete(false);
    qryCurrencyHist_->refreshLookups();
}

void TfrmSysCurrencyExchRates::btnRefreshClick()
{
    prcRunCommand([this] { prcRefresh(); });
}

// The grid is unlocked only over an open history. Nothing in the query changes here, and edits are
// saved when the row is left.
void TfrmSysCurrencyExchRates::prcEdit()
{
    if (!qryCurrencyHist_->isOpen()) {
        Dialogs::instance().info(QStringLiteral("No data to Edit, please refresh Grid First"));
        return;
    }
    grdCurrency_->setReadOnly(false);
    grdCurrency_->setAllowInsert(true);
    grdCurrency_->setAllowDelete(true);
}

void TfrmSysCurrencyExchRates::btnEditClick()
{
    prcEdit();
}

void TfrmSysCurrencyExchRates::btnGenerateDayClick()
{
    // The day is read before the prompt and captured by the command, so the rates are created for
    // the day the question names.
    const QDate day = dtpDate_->value().date();
    const QString question = QStringLiteral("Generate zero rated Exchange Rates ") + QStringLiteral("\r\n") +
                             QStringLiteral(" for selected day ") + QLatin1Char('"') + dateToText(day) +
                             QLatin1Char('"');
    if (!Dialogs::instance().confirmYes(question))
        return;
    prcRunCommand([this, day] {
        // The server creates the day's rows, and then the refresh shows them.
        TdmConnect::instance().prcCreateDailyExchangeRates(day);
        // The currency filter is dropped so the refresh lists every currency's new row for that
        // day.
        if (cbxCurrency_->isChecked())
            cbxCurrency_->setChecked(false);
        prcRefresh();
        // The grid is unlocked right away so rates can be typed over the zeros.
        prcEdit();
    });
}

void TfrmSysCurrencyExchRates::FormClose()
{
    // a rate still being typed is saved, not dropped with the screen; a row
    // inserted and left empty is dropped
    if (qryCurrencyHist_->isOpen() && qryCurrencyHist_->isEditing())
        prcRunCommand([this] { qryCurrencyHist_->leaveRow(); });
    // All three queries are closed, including the lists that FormShow opened.
    qryLupCurrency_->close();
    qryCurrency_->close();
    qryCurrencyHist_->close();
}

// FormClose runs before the base handler, so the pending row is saved before the form is deleted.
void TfrmSysCurrencyExchRates::closeEvent(QCloseEvent *event)
{
    FormClose();
    QWidget::closeEvent(event);
}

}  // namespace qv
