/*
 * Shows, for a chosen day, the last exchange rate of each currency and the division factors
 * between currency pairs, both read through read-only queries on the system connection. The
 * constructor builds the two queries, each with a DateTime dDate parameter, then lays out a date
 * bar with Refresh, the conversion grid on the left and a captioned rate grid on the right.
 * FormShow closes both queries and sets the picker to the server's date, then refreshes.
 * btnRefreshClick binds the same midnight-UTC day to both queries, retitles the panel and reopens
 * them. Closing the window closes both queries before the form deletes itself.
 */
#include "setup/TfrmSysCurrencyConvFactors.h"

#include "common/DateFormat.h"
#include "data/DataRoutines.h"
#include "data/Query.h"
#include "setup/SetupCommon.h"
#include "widgets/CaptionPanel.h"
#include "widgets/DataGrid.h"
#include "widgets/FieldEditors.h"
#include "widgets/NamedColors.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

namespace {

// The day's time is cut off by tdfnDate before the functions see it.
const QString kLastExchRateSql = QStringLiteral(
    "select c.cCurrCode,\n"
    "fn.*\n"
    "From fnSysGetLastExchRate(tdfnDate(:dDate)) fn\n"
    "left join tblSysCurrency c on c.idCurrency = fn.idCurrency\n"
    "order by c.cCurrCode");

// The grid below picks its columns from this function's output by name (dDateFrom through
// DivFactor).
const QString kLastRateConversionSql = QStringLiteral(
    "select *\n"
    "from fnsysGetLastExchRateConversion(tdfnDate(:dDate))");

// The panel starts with this text, and each refresh appends " - " and the chosen day as dateToText
// writes it.
const QString kCaption = QStringLiteral("Last Exchange Rates");

// Both queries come from here. Each is owned by the form as its Qt parent, so it is deleted with
// the form, and each has dDate declared so that btnRefreshClick can bind it.
Query *readOnlyQuery(const QString &sql, const char *name, QObject *owner)
{
    auto *q = new Query(fncConSystem(), sql, owner);
    q->setObjectName(QString::fromLatin1(name));
    q->setReadOnly(true);
    // The type is declared before any value exists, because btnRefreshClick later binds either a
    // DateTime or an empty Value.
    q->param(u"dDate").setDeclaredType(DataType::DateTime);
    return q;
}

}  // namespace

TfrmSysCurrencyConvFactors::TfrmSysCurrencyConvFactors(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("TfrmSysCurrencyConvFactors"));
    setWindowTitle(QStringLiteral("Currency Conversion"));
    // The form is destroyed once it closes, and closeEvent shuts the queries first.
    setAttribute(Qt::WA_DeleteOnClose);

    qryLastExchRate_ = readOnlyQuery(kLastExchRateSql, "qryLastExchRate", this);
    qryLastRateConversion_ = readOnlyQuery(kLastRateConversionSql, "qryLastRateConversion", this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto *bar = new QHBoxLayout;
    auto *lblCurrencyDate = new QLabel(QStringLiteral("Currency Date"), this);
    lblCurrencyDate->setObjectName(QStringLiteral("lblCurrencyDate"));
    bar->addWidget(lblCurrencyDate);
    dtpDate_ = new DateEdit(false, this);
    dtpDate_->setObjectName(QStringLiteral("dtpDate"));
    // The picker cannot be cleared, although btnRefreshClick still copes with an invalid day.
    dtpDate_->setEmptyAllowed(false);
    bar->addWidget(dtpDate_);
    btnRefresh_ = fncAddBarButton(this, bar, "btnRefresh", QStringLiteral("Refresh"));
    bar->addStretch();
    layout->addLayout(bar);

    auto *body = new QHBoxLayout;
    grdLastRateConversion_ = new DataGrid(this);
    grdLastRateConversion_->setObjectName(QStringLiteral("grdLastRateConversion"));
    grdLastRateConversion_->addColumn(QStringLiteral("dDateFrom"), QStringLiteral("Curr Date (From)"), 18);
    grdLastRateConversion_->addColumn(QStringLiteral("fRateFrom"), QStringLiteral("Rate (From)"), 14);
    grdLastRateConversion_->addColumn(QStringLiteral("dDateTo"), QStringLiteral("Curr Date (To)"), 18);
    grdLastRateConversion_->addColumn(QStringLiteral("fRateTo"), QStringLiteral("Rate (To)"), 14);
    grdLastRateConversion_->addColumn(QStringLiteral("cCurrCodeFrom"), QStringLiteral("Currency From"), 15);
    grdLastRateConversion_->addColumn(QStringLiteral("cCurrCodeTo"), QStringLiteral("Currency To"), 15);
    // a factor is a floating-point number: shown as such (15 digits, never an
    // exponent), right-aligned
    grdLastRateConversion_->addColumn(QStringLiteral("DivFactor"), QStringLiteral("Division Factor"), 25)
        .setAlignment(Qt::AlignRight);
    grdLastRateConversion_->setReadOnly(true);
    // The grid stays empty until the query is opened by a refresh.
    grdLastRateConversion_->setDataset(qryLastRateConversion_);
    // Stretch 1 gives the conversion grid all spare width, while the rate panel keeps its minimum.
    body->addWidget(grdLastRateConversion_, 1);

    pnlLastExchRate_ = new CaptionPanel(kCaption, namedColor(clGreen), this);
    pnlLastExchRate_->setObjectName(QStringLiteral("pnlLastExchRate"));
    // The grid has no parent here and is handed to the panel at setWidget below.
    grdLastExchRate_ = new DataGrid;
    grdLastExchRate_->setObjectName(QStringLiteral("grdLastExchRate"));
    grdLastExchRate_->addColumn(QStringLiteral("cCurrCode"), QStringLiteral("Currency"), 12);
    grdLastExchRate_->addColumn(QStringLiteral("dDate"), QStringLiteral("Last Date"), 14);
    grdLastExchRate_->addColumn(QStringLiteral("fRate"), QStringLiteral("Rate"), 11);
    grdLastExchRate_->setReadOnly(true);
    grdLastExchRate_->setDataset(qryLastExchRate_);
    pnlLastExchRate_->setWidget(grdLastExchRate_);
    // The panel is kept at least 44 characters wide, more than the 37 that its three column widths
    // add up to (12 + 14 + 11).
    pnlLastExchRate_->setMinimumWidth(charactersToPixels(this, 44));
    body->addWidget(pnlLastExchRate_);
    layout->addLayout(body, 1);

    connect(btnRefresh_, &QPushButton::clicked, this, &TfrmSysCurrencyConvFactors::btnRefreshClick);
}

TfrmSysCurrencyConvFactors::~TfrmSysCurrencyConvFactors() = default;

// Nothing in the constructor calls this, so the queries stay closed until it runs. The refresh
// runs as its own command after the setup command.
void TfrmSysCurrencyConvFactors::FormShow()
{
    prcRunCommand([this] {
        // The year-month-day format with '-' is set before any date is captioned or shown.
        setShortDateFormat(QStringLiteral("yyyy-mm-dd"), QLatin1Char('-'));
        qryLastExchRate_->close();
        qryLastRateConversion_->close();
        // .date() drops the server time, so the picker holds only the day.
        dtpDate_->setDateValue(fncGetServerDate(*fncConSystem(), true).date());
    });
    btnRefreshClick();
}

// Both queries are closed before their parameters change, and both get the same value, so the two
// grids always describe the same day.
void TfrmSysCurrencyConvFactors::btnRefreshClick()
{
    prcRunCommand([this] {
        qryLastExchRate_->close();
        qryLastRateConversion_->close();
        const QDate day = dtpDate_->value().date();
        // Picking a day gives that day at 00:00 UTC. An invalid day binds an empty Value, which
        // the SQL receives as null.
        const Value dDate = day.isValid() ? Value(QDateTime(day, QTime(0, 0), Qt::UTC)) : Value();
        qryLastExchRate_->param(u"dDate").setValue(dDate);
        qryLastRateConversion_->param(u"dDate").setValue(dDate);
        // The caption is set before the queries open, so it names the requested day even if
        // opening fails.
        pnlLastExchRate_->setCaption(kCaption + QStringLiteral(" - ") + dateToText(day));
        qryLastExchRate_->open();
        qryLastRateConversion_->open();
    });
}

// Both queries are read-only, so closing them loses nothing.
void TfrmSysCurrencyConvFactors::FormClose()
{
    qryLastExchRate_->close();
    qryLastRateConversion_->close();
}

// FormClose runs before the base handler, which lets the queries close before WA_DeleteOnClose
// deletes the form.
void TfrmSysCurrencyConvFactors::closeEvent(QCloseEvent *event)
{
    FormClose();
    QWidget::closeEvent(event);
}

}  // namespace qv
