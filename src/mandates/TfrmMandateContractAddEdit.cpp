/*
 * Edits or shows one mandate contract in five modes: a new contract, a new trace of an existing
 * contract, an edit of a stored trace, and read-only views of a contract or of a trace. FormShow
 * reads the mode and keys from the workspace, opens the lookup lists, sets up the screen and
 * grids, and then loads the header and three lists: products, participants and limits. Each list
 * is held as an edit, a contract and a trace query. In the modes that save, rows are copied or
 * generated into the batch-mode edit queries, and they carry a negative per-user key until
 * fncSubmit runs the stored procedure, stamps the returned keys and applies all three lists in one
 * transaction. Create Sub-Limits derives the limit rows from the participant lines and products,
 * and it locks those two lists until a save or cancel unlocks them.
 */
#include "mandates/TfrmMandateContractAddEdit.h"

#include "common/DateFormat.h"
#include "common/DisplayFormat.h"
#include "common/LoginGlobals.h"
#include "data/DataRoutines.h"
#include "data/StoredProc.h"
#include "data/TdmConnect.h"
#include "data/TransactionGuard.h"
#include "mandates/MandateCommon.h"
#include "parties/PartyEditing.h"
#include "widgets/DataGrid.h"
#include "widgets/Dialogs.h"
#include "widgets/FieldEditors.h"
#include "widgets/NamedColors.h"
#include "widgets/ReadOnlyLook.h"
#include "widgets/Workspace.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qv {

namespace {

// A participant or limit type as it is stored: outside 1 to 3 (empty
// included) it is a "Part" line.
int fncStoredType(int iType)
{
    // Example: 2 (Lend) stays 2, while 0, an empty value and 7 all become 3. As a result, sameLine
    // in prcLinkSubLimits pairs a limit row with a participant line even when one of them still
    // holds an out-of-range type.
    return iType >= 1 && iType <= 3 ? iType : 3;
}

// Compares two key values by the rules used wherever rows of different queries are paired by id.
// Two nulls match, and a null never matches a value. Otherwise the string forms are compared, so
// an integer 5 and the text "5" count as the same key.
bool fncSameKey(const Value &a, const Value &b)
{
    return a.isNull() == b.isNull() && (a.isNull() || a.toString() == b.toString());
}

// Columns of the product pick dialog, as field, caption and width. The last columns show the
// default flag and the default share of the main limit that fncDefaultShare applies.
const QList<ListColumn> kProductPick{{QStringLiteral("cProductCode"), QStringLiteral("Product Code"), 15},
                                     {QStringLiteral("cProdDescription"), QStringLiteral("Product Description"), 50},
                                     {QStringLiteral("cSysTrnType"), QStringLiteral("System Trn Type"), 20},
                                     {QStringLiteral("bOnHold"), QStringLiteral("On Hold"), 10},
                                     {QStringLiteral("bDefault"), QStringLiteral("Default"), 10},
                                     {QStringLiteral("fDefaultLimitPerc"), QStringLiteral("Default Limit %"), 17}};
// Columns of the party/participant pick dialog, taken from the fields that qryLupParticipants
// selects.
const QList<ListColumn> kPartyPick{{QStringLiteral("cLenderCode"), QStringLiteral("Lender Code"), 15},
                                   {QStringLiteral("cLenderName"), QStringLiteral("Lender Name"), 50},
                                   {QStringLiteral("cAccountNumber"), QStringLiteral("Account Number"), 16},
                                   {QStringLiteral("bOnHold"), QStringLiteral("On Hold"), 5},
                                   {QStringLiteral("cLenderType"), QStringLiteral("Type"), 10}};
// Drop-down columns for picking a currency code, used by the header currency box and by the
// currency columns of the participant and limit grids.
const QList<ListColumn> kCurrencyPick{{QStringLiteral("cCurrCode"), QStringLiteral("Currrency Code"), 10}};
// Drop-down column for the fixed Total/Lend/Part list of qryLupType_Part.
const QList<ListColumn> kTypePick{{QStringLiteral("cDesc"), QStringLiteral("Type"), 8}};

// A product's default share of the main limit, to the four places a limit is kept to.
Decimal fncDefaultShare(const Decimal &mainLimit, double percent)
{
    // Example: a main limit of 1,000,000 and a default of 12.5 percent give 1,000,000 × 12.5 / 100
    // = 125,000.0000. The percentage arrives as a double and is turned into a Decimal first, and
    // rounding happens only once, at the end.
    return (mainLimit * Decimal::fromDouble(percent) / Decimal(100)).rounded(4);
}

}  // namespace

// Builds every query, field definition and widget once. Nothing is opened here, because the mode
// and keys are read only in FormShow. WA_DeleteOnClose makes the form delete itself after it
// closes, and closeEvent closes all queries before that happens.
TfrmMandateContractAddEdit::TfrmMandateContractAddEdit(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("frmMandateContractAddEdit"));
    setWindowTitle(QStringLiteral("Mandate Contract/Trace Add/Edit/View"));
    setAttribute(Qt::WA_DeleteOnClose);

    Connection *con = TdmConnect::instance().conSystem();
    // The contract header is fetched as one row by its key. The parameter is declared Int64 so
    // that the 0 used for a new contract and the ids taken from the workspace bind as the same
    // type.
    qryMandateContract = newQuery("qryMandateContract", QStringLiteral("select *\nFrom tblMandateContract\n"
                                                                       "where idMandateContract = :idMandateContract"));
    qryMandateContract->param(u"idMandateContract").setDeclaredType(DataType::Int64);
    // The trace header is fetched as one row by trace key. It is opened in every mode except
    // ViewContract, and it is the source of the trace number and the note.
    qryMandate_Trace_Contract =
        newQuery("qryMandate_Trace_Contract", QStringLiteral("select *\nFrom tblMandate_Trace_Contract\n"
                                                             "where idMandateTraceContract = :idMandateTraceContract"));
    qryMandate_Trace_Contract->param(u"idMandateTraceContract").setDeclaredType(DataType::Int64);
    // The borrower and lender lists come from shared helpers on the system connection.
    // prcShowPartyLabels reads their current rows for the name and account labels.
    qryLupBorrower = fncNewLupBorrower(con, this);
    qryLupLender = fncNewLupLender(con, this);
    qryLupCurrency = newQuery("qryLupCurrency", QStringLiteral("select * from tblSysCurrency order by cCurrCode"));
    qryLupProduct = newQuery("qryLupProduct", QStringLiteral("select p.*, s.cType as cSysTrnType\n"
                                                             "From mtblProduct p\n"
                                                             "left join tblSysTrnTypes s on s.idSysTrnTypes = p.iSysTrnType\n"
                                                             "order by cProductCode"));
    qryLupParticipants = newQuery("qryLupParticipants", QStringLiteral("select idLender,\ncLenderCode,\ncLenderName,\n"
                                                                       "cAccountNumber,\nbOnHold,\ncLenderType\n"
                                                                       "From mtblLender\norder by cLenderCode"));
    qryLupCurrency_Part =
        newQuery("qryLupCurrency_Part", QStringLiteral("select * from tblSysCurrency order by cCurrCode"));
    // A fixed three-row list with no table behind it: 1 Total, 2 Lend, 3 Part. The lup_Type lookup
    // fields and the type drop-down of the grids read their captions from it.
    qryLupType_Part = newQuery("qryLupType_Part", QStringLiteral("select 1 as id,'Total' as cDesc\nunion all\n"
                                                                 "select 2, 'Lend'\nunion all\nselect 3, 'Part'"));
    // The products a new contract starts with: those marked default and not on hold, where a null
    // flag counts as false. prcLoadProducts and prcRecalcProductLimits close and reopen it on each
    // use, so they always work with current percentages.
    qrySysProducts = newQuery("qrySysProducts", QStringLiteral("select *\nFrom mtblProduct\n"
                                                               "where coalesce(bDefault,false) = true\n"
                                                               "and coalesce(bOnHold,false) = false\n"
                                                               "order by cProductCode"));
    // The lookup lists are only read for captions and picks, so they are made read-only.
    // qrySysProducts is not part of fncLookupLists and is set read-only separately.
    for (Query *q : fncLookupLists())
        q->setReadOnly(true);
    qrySysProducts->setReadOnly(true);

    // products and participants in the order they were written (the
    // server's own order of rows that were updated since is no order at all)
    products = newListSets("qryProducts_Edit", "qryMCProducts", "qryMC_Trace_Products", QStringLiteral("tblMandateProducts"),
                           QStringLiteral("tblMandate_Trace_Products"), QString(),
                           {QStringLiteral("idMandateProduct"), QStringLiteral("idMandateTraceProduct")});
    // Participants pass two key columns just like products. As a result, newListSets orders their
    // contract and trace rows by those ids rather than by any column list.
    participants = newListSets("qryParticipant_Edit", "qryMCParticipant", "qryMC_Trace_Participant",
                               QStringLiteral("tblMandateParticipants"), QStringLiteral("tblMandate_Trace_Participants"),
                               QString(), {QStringLiteral("idMandateParticipant"), QStringLiteral("idMandateTraceParticipant")});
    // Limits pass a column order and no key columns. Their rows therefore come back sorted by
    // contract (and by trace for the trace and edit sets), then by type, participant, currency and
    // product.
    limits = newListSets("qryLimits_Edit", "qryMCLimits", "qryMC_Trace_Limits", QStringLiteral("tblMandateLimits"),
                         QStringLiteral("tblMandate_Trace_Limits"),
                         QStringLiteral("iType, idLender_Participant, idCurrency, idProduct"), {});
    // Each product and limit set gets a lup_ProductCode field that turns idProduct into the
    // product code through qryLupProduct. The limit sets need it because every limit row names a
    // product.
    for (Query *q : {products.edit, products.contract, products.trace, limits.edit, limits.contract, limits.trace})
        q->defineLookupField(QStringLiteral("lup_ProductCode"), QStringLiteral("idProduct"), qryLupProduct,
                             QStringLiteral("idProduct"), QStringLiteral("cProductCode"))
            .setLabel(QStringLiteral("Product"));
    // Participant and limit rows both name a type, a party and a currency. All six of their sets
    // therefore get the same three lookup fields, and the grids show these fields instead of the
    // raw ids.
    for (Query *q : {participants.edit, participants.contract, participants.trace, limits.edit, limits.contract,
                     limits.trace}) {
        q->defineLookupField(QStringLiteral("lup_Type"), QStringLiteral("iType"), qryLupType_Part,
                             QStringLiteral("id"), QStringLiteral("cDesc"))
            .setLabel(QStringLiteral("Type"));
        q->defineLookupField(QStringLiteral("lup_LenderCode"), QStringLiteral("idLender_Participant"),
                             qryLupParticipants, QStringLiteral("idLender"), QStringLiteral("cLenderCode"))
            .setLabel(QStringLiteral("Party/Participant"));
        q->defineLookupField(QStringLiteral("lup_Currency"), QStringLiteral("idCurrency"), qryLupCurrency_Part,
                             QStringLiteral("idCurrency"), QStringLiteral("cCurrCode"))
            .setLabel(QStringLiteral("Currency"));
    }
    // Required marks go only on the edit sets, because they are the only sets the grids write to
    // in the saving modes.
    products.edit->defineField(QStringLiteral("idProduct")).setLabel(QStringLiteral("Product")).setRequired();
    participants.edit->defineField(QStringLiteral("iType")).setLabel(QStringLiteral("Type")).setRequired();
    participants.edit->defineField(QStringLiteral("idLender_Participant"))
        .setLabel(QStringLiteral("Party/Participant"))
        .setRequired();
    participants.edit->defineField(QStringLiteral("idCurrency")).setLabel(QStringLiteral("Currency")).setRequired();
    // unsaved rows carry the user's key turned negative until the save stamps them
    for (Query *q : {products.edit, participants.edit, limits.edit})
        q->setNewRecordHandler([](Dataset &ds) {
            // Example: for user 42 both key columns of a new row become -42. prcStampKeys
            // overwrites them with the ids returned by the stored procedure just before
            // applyUpdates, so the placeholder never reaches the database through a successful
            // save.
            ds.field(u"idMandateContract").setInt64(-qint64(iCurrentUserID));
            ds.field(u"idMandateTraceContract").setInt64(-qint64(iCurrentUserID));
        });
    // Posting or deleting a participant row changes the sum shown in the Limit footer, so the
    // footer is recalculated after each of these events.
    participants.edit->setAfterPostHandler([this](Dataset &) { prcShowParticipantTotal(); });
    participants.edit->setAfterDeleteHandler([this](Dataset &) { prcShowParticipantTotal(); });

    // --- the bar
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    // Save, Cancel and Refresh share one bar. prcSetupScreen enables Save and Cancel only when
    // fncSaving holds, while Refresh stays available in every mode.
    btnSave = newButton("btnSave", QStringLiteral("Save"), {});
    btnCancel = newButton("btnCancel", QStringLiteral("Cancel"), {});
    btnRefresh = newButton("btnRefresh", QStringLiteral("Refresh"), {});
    bar->addWidget(btnSave);
    bar->addWidget(btnCancel);
    bar->addWidget(btnRefresh);
    bar->addStretch(1);
    layout->addLayout(bar);

    // Builds the header text boxes. Each one gets its object name, a length cap and an
    // UpperCaseValidator owned by the box, so no separate cleanup is needed.
    const auto edit = [this](const char *name, int maxLength) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(maxLength);
        e->setValidator(new UpperCaseValidator(e));
        return e;
    };
    // Builds the value labels of the header. Only the code changes their text: the dates, the
    // copied-from number and the party name and account lines.
    const auto label = [this](const char *name) {
        auto *l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };

    // --- the header
    auto *header = new QHBoxLayout;
    auto *grpInfo = new QGroupBox(QStringLiteral("Mandate Contract Information"), this);
    grpInfo->setObjectName(QStringLiteral("grpContractInformation"));
    auto *info = new QFormLayout(grpInfo);
    // The contract number is filled from the header row or from a newly fetched number.
    // prcSetupScreen makes it read-only in every mode.
    edtContractNumber = edit("edtContractNumber", 50);
    info->addRow(QStringLiteral("MC Contract #"), edtContractNumber);
    edtSystemTraceNumber = edit("edtSystemTraceNumber", 51);
    info->addRow(QStringLiteral("System Trace #"), edtSystemTraceNumber);
    edtInhouseMandateNo = edit("edtInhouseMandateNo", 50);
    info->addRow(QStringLiteral("Inhouse Mandate #"), edtInhouseMandateNo);
    edtLenderMandateNo = edit("edtLenderMandateNo", 50);
    info->addRow(QStringLiteral("Lender Mandate #"), edtLenderMandateNo);
    edtLenderContractNo = edit("edtLenderContractNo", 50);
    info->addRow(QStringLiteral("Lender Contract #"), edtLenderContractNo);
    lblDateCreated = label("lblDateCreated");
    info->addRow(QStringLiteral("Date Created"), lblDateCreated);
    lblLastApproved = label("lblLastApproved");
    info->addRow(QStringLiteral("Last Approved"), lblLastApproved);
    lblCopiedFrom = label("lblCopiedFrom");
    info->addRow(QStringLiteral("Copied From MC#"), lblCopiedFrom);
    header->addWidget(grpInfo, 1);

    auto *grpParties = new QGroupBox(QStringLiteral("Parties"), this);
    grpParties->setObjectName(QStringLiteral("grpParties"));
    auto *parties = new QGridLayout(grpParties);
    lupBorrower = new LookupCombo(this);
    lupBorrower->setObjectName(QStringLiteral("lupBorrower"));
    // The borrower box is filled from qryLupBorrower and bound to idBorrower of the contract
    // header. fncSubmit reads the chosen borrower back from that same field, not from the box.
    prcSetupPartyLookup(lupBorrower, qryLupBorrower, true);
    lupBorrower->setDataField(qryMandateContract, QStringLiteral("idBorrower"));
    lblBorrowerName = label("lblBorrowerName");
    lblBorrowerAccount = label("lblBorrowerAccount");
    lupLender = new LookupCombo(this);
    lupLender->setObjectName(QStringLiteral("lupLender"));
    prcSetupPartyLookup(lupLender, qryLupLender, false);
    // Binding the lender to idLender of the contract header means that a lender picked for a new
    // contract is stored in the appended header row. prcLoadParticipants then takes that choice
    // for the Total and Lend lines.
    lupLender->setDataField(qryMandateContract, QStringLiteral("idLender"));
    lblLenderName = label("lblLenderName");
    lblLenderAccount = label("lblLenderAccount");
    parties->addWidget(new QLabel(QStringLiteral("Borrower"), this), 0, 0);
    parties->addWidget(lupBorrower, 0, 1);
    parties->addWidget(lblBorrowerName, 1, 1);
    parties->addWidget(lblBorrowerAccount, 2, 1);
    parties->addWidget(new QLabel(QStringLiteral("Lender"), this), 3, 0);
    parties->addWidget(lupLender, 3, 1);
    parties->addWidget(lblLenderName, 4, 1);
    parties->addWidget(lblLenderAccount, 5, 1);
    parties->setRowStretch(6, 1);
    header->addWidget(grpParties, 1);

    auto *grpStatus = new QGroupBox(QStringLiteral("Contract Status"), this);
    grpStatus->setObjectName(QStringLiteral("grpContractStatus"));
    auto *status = new QFormLayout(grpStatus);
    cbxActive = new QCheckBox(QStringLiteral("Tick to make Active"), this);
    cbxActive->setObjectName(QStringLiteral("cbxActive"));
    status->addRow(QStringLiteral("Active"), cbxActive);
    dtpReviewDate = new DateEdit(false, this);
    dtpReviewDate->setObjectName(QStringLiteral("dtpReviewDate"));
    status->addRow(QStringLiteral("Review Date"), dtpReviewDate);
    lupCurrency = new LookupCombo(this);
    lupCurrency->setObjectName(QStringLiteral("lupCurrency"));
    // The header currency list shows codes and stores idCurrency in the contract header. The
    // participant lines of a new contract take this currency.
    lupCurrency->setList(qryLupCurrency, QStringLiteral("cCurrCode"), QStringLiteral("idCurrency"));
    lupCurrency->setListColumns(kCurrencyPick);
    lupCurrency->setDataField(qryMandateContract, QStringLiteral("idCurrency"));
    status->addRow(QStringLiteral("Currency"), lupCurrency);
    // The main limit as text. fncMainLimit turns it back into a Decimal, and the product shares,
    // the Total participant line and the Total limit rows are all derived from it.
    edtLimit = new QLineEdit(this);
    edtLimit->setObjectName(QStringLiteral("edtLimit"));
    edtLimit->setAlignment(Qt::AlignRight);
    edtLimit->setValidator(new NumberValidator(15, 4, edtLimit));
    status->addRow(QStringLiteral("Limit"), edtLimit);
    // no list and no code behind it in this program
    lupConsolidateTo = new LookupCombo(this);
    lupConsolidateTo->setObjectName(QStringLiteral("lupConsolidateTo"));
    lupConsolidateTo->setEnabled(false);
    status->addRow(QStringLiteral("Consolidate To"), lupConsolidateTo);
    header->addWidget(grpStatus, 1);

    auto *grpRemarks = new QGroupBox(QStringLiteral("Remarks/Supporting Docs"), this);
    grpRemarks->setObjectName(QStringLiteral("grpRemarks"));
    auto *remarks = new QFormLayout(grpRemarks);
    edtNote = edit("edtNote", 100);
    remarks->addRow(QStringLiteral("Note/Purpose"), edtNote);
    edtAttachmentPath = edit("edtAttachmentPath", 250);
    remarks->addRow(QStringLiteral("Attachment Path"), edtAttachmentPath);
    header->addWidget(grpRemarks, 1);
    layout->addLayout(header);

    // --- the lists
    pgcMain = new QTabWidget(this);
    pgcMain->setObjectName(QStringLiteral("pgcMain"));
    tsFacilities = new QWidget(pgcMain);
    tsFacilities->setObjectName(QStringLiteral("tsFacilities"));
    tsOverview = new QWidget(pgcMain);
    tsOverview->setObjectName(QStringLiteral("tsOverview"));
    // The doubled ampersand shows as a single '&' in the tab caption, since a lone '&' would mark
    // a keyboard mnemonic.
    pgcMain->addTab(tsFacilities, QStringLiteral("Lender && Risk Participation Facilities"));
    pgcMain->addTab(tsOverview, QStringLiteral("Facilities Overview"));
    layout->addWidget(pgcMain, 1);

    const auto grid = [](const char *name, QWidget *parent) {
        auto *g = new DataGrid(parent);
        g->setObjectName(QString::fromLatin1(name));
        return g;
    };
    // Each list box is a group whose QVBoxLayout starts with a plain-text note. The grid and the
    // button row are added under the note later, through that layout.
    const auto group = [](const char *name, const QString &title, const QString &note, QWidget *parent) {
        auto *g = new QGroupBox(title, parent);
        g->setObjectName(QString::fromLatin1(name));
        auto *v = new QVBoxLayout(g);
        auto *l = new QLabel(note, g);
        l->setTextFormat(Qt::PlainText);
        v->addWidget(l);
        return g;
    };
    auto *facilities = new QHBoxLayout(tsFacilities);
    QGroupBox *grpProducts = group("grpProducts", QStringLiteral("Product Facilities"),
                                   QStringLiteral("The list contains all standard products & facility sub-limits"),
                                   tsFacilities);
    grdMCProducts = grid("grdMCProducts", grpProducts);
    btnReloadProducts = newButton("btnReloadProducts", QStringLiteral("Reload Defaults"),
                                  QStringLiteral("Clears the list and reloads the system default products"));
    btnRecalcLimits_Products =
        newButton("btnRecalcLimits_Products", QStringLiteral("Recalc Limits"),
                  QStringLiteral("Recalculates the limits from the main limit and the system product default "
                                 "percentage"));
    auto *pb = new QHBoxLayout;
    pb->addWidget(btnReloadProducts);
    pb->addWidget(btnRecalcLimits_Products);
    pb->addStretch(1);
    // The cast holds because group() gave the box a QVBoxLayout. The grid takes the stretch and
    // the buttons sit below it.
    static_cast<QVBoxLayout *>(grpProducts->layout())->addWidget(grdMCProducts, 1);
    static_cast<QVBoxLayout *>(grpProducts->layout())->addLayout(pb);
    facilities->addWidget(grpProducts, 1);

    QGroupBox *grpParticipants =
        group("grpParticipants", QStringLiteral("Risk Participant Facilities"),
              QStringLiteral("The list contains all participant facility limits"), tsFacilities);
    grdMCParticipants = grid("grdMCParticipants", grpParticipants);
    btnReloadParticipants = newButton(
        "btnReloadParticipants", QStringLiteral("Reload Defaults"),
        QStringLiteral("Clears the list and reloads the total limit and the main lender line"));
    btnRecalcLimits_Participants = newButton("btnRecalcLimits_Participants", QStringLiteral("Update Limits"),
                                             QStringLiteral("Updates only the total limit"));
    btnCreateSubLimits =
        newButton("btnCreateSubLimits", QStringLiteral("Add/Remove Sub-Limit Links>>"),
                  QStringLiteral("Generates the mandate limits from the product and risk participant facilities"));
    auto *ab = new QHBoxLayout;
    ab->addWidget(btnReloadParticipants);
    ab->addWidget(btnRecalcLimits_Participants);
    ab->addStretch(1);
    ab->addWidget(btnCreateSubLimits);
    static_cast<QVBoxLayout *>(grpParticipants->layout())->addWidget(grdMCParticipants, 1);
    static_cast<QVBoxLayout *>(grpParticipants->layout())->addLayout(ab);
    facilities->addWidget(grpParticipants, 1);

    auto *overview = new QVBoxLayout(tsOverview);
    QGroupBox *grpLimits = group(
        "grpLimits", QStringLiteral("Mandate Limits"),
        QStringLiteral("This list contains an overview of the lender & risk participants' product & sub-limit "
                       "facilities"),
        tsOverview);
    grdMCLimits = grid("grdMCLimits", grpLimits);
    btnRecalcLimits_Limits = newButton("btnRecalcLimits_Limits", QStringLiteral("Update Limits"),
                                       QStringLiteral("Updates only the total limits from the products"));
    auto *lb = new QHBoxLayout;
    lb->addWidget(btnRecalcLimits_Limits);
    lb->addStretch(1);
    static_cast<QVBoxLayout *>(grpLimits->layout())->addWidget(grdMCLimits, 1);
    static_cast<QVBoxLayout *>(grpLimits->layout())->addLayout(lb);
    overview->addWidget(grpLimits, 1);

    // The participant grid has a footer, and prcShowParticipantTotal writes the sum of the Lend
    // and Part limits into it.
    grdMCParticipants->setFooterVisible(true);
    // Total rows (type 1) are drawn in the clHotLight colour and all other rows in the window text
    // colour. The participant and limit grids share this rule.
    const auto typeColors = [](const Row &row, const QString &, CellColors &colors) {
        colors.font = row.asInt(u"iType") == 1 ? namedColor(clHotLight) : namedColor(clWindowText);
    };
    grdMCParticipants->setCellColorHandler(typeColors);
    grdMCLimits->setCellColorHandler(typeColors);

    connect(btnSave, &QPushButton::clicked, this, &TfrmMandateContractAddEdit::btnSaveClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmMandateContractAddEdit::btnCancelClick);
    connect(btnRefresh, &QPushButton::clicked, this, &TfrmMandateContractAddEdit::btnRefreshClick);
    connect(btnReloadProducts, &QPushButton::clicked, this, &TfrmMandateContractAddEdit::btnReloadProductsClick);
    connect(btnRecalcLimits_Products, &QPushButton::clicked, this,
            &TfrmMandateContractAddEdit::btnRecalcLimits_ProductsClick);
    connect(btnReloadParticipants, &QPushButton::clicked, this,
            &TfrmMandateContractAddEdit::btnReloadParticipantsClick);
    connect(btnRecalcLimits_Participants, &QPushButton::clicked, this,
            &TfrmMandateContractAddEdit::btnRecalcLimits_ParticipantsClick);
    connect(btnCreateSubLimits, &QPushButton::clicked, this, &TfrmMandateContractAddEdit::btnCreateSubLimitsClick);
    connect(btnRecalcLimits_Limits, &QPushButton::clicked, this,
            &TfrmMandateContractAddEdit::btnRecalcLimits_LimitsClick);
    // Only a changed choice refreshes the name and account labels under the box. Closing the list
    // without a change leaves them as they are.
    connect(lupBorrower, &LookupControl::closeUp, this, [this](bool modified) {
        if (modified)
            prcShowPartyLabels();
    });
    connect(lupLender, &LookupControl::closeUp, this, [this](bool modified) {
        if (modified)
            prcShowPartyLabels();
    });
    // Moving to another row in any participant or limit set reruns the row rules. Those rules act
    // only on the edit sets, and only in saving modes.
    for (Query *q : {participants.edit, participants.contract, participants.trace})
        connect(q, &Dataset::currentRowChanged, this, [this] { prcParticipantRowRules(); });
    for (Query *q : {limits.edit, limits.contract, limits.trace})
        connect(q, &Dataset::currentRowChanged, this, [this] { prcLimitRowRules(); });
}

// Every query of the form runs on the system connection and is owned by the form, so it is deleted
// together with the form.
Query *TfrmMandateContractAddEdit::newQuery(const char *name, const QString &sql)
{
    auto *q = new Query(TdmConnect::instance().conSystem(), sql, this);
    q->setObjectName(QString::fromLatin1(name));
    return q;
}

// Builds the three queries of one list. The edit and trace queries read a trace's rows and the
// contract query reads a contract's rows, so one table pair serves all five modes. With exactly
// two key columns, each query is ordered by its own key. Otherwise the given column order follows
// the contract (and trace) key, and with neither the query has no order clause.
TfrmMandateContractAddEdit::ListSets TfrmMandateContractAddEdit::newListSets(const char *edit, const char *contract,
                                                                             const char *trace, const QString &table,
                                                                             const QString &traceTable,
                                                                             const QString &order,
                                                                             const QStringList &keyOrder)
{
    // Example for limits: the contract query ends with "order by idMandateContract, iType,
    // idLender_Participant, idCurrency, idProduct", and the trace queries add
    // idMandateTraceContract after the contract key.
    QString contractOrder = order.isEmpty() ? QString() : QStringLiteral("\norder by idMandateContract, ") + order;
    QString traceOrder =
        order.isEmpty() ? QString() : QStringLiteral("\norder by idMandateContract, idMandateTraceContract, ") + order;
    // A key list of any other size is ignored and leaves the order built above in place.
    if (keyOrder.size() == 2) {
        contractOrder = QStringLiteral("\norder by ") + keyOrder[0];
        traceOrder = QStringLiteral("\norder by ") + keyOrder[1];
    }
    // The three queries are listed in the order edit, contract, trace, which matches the s.edit,
    // s.contract and s.trace uses that follow.
    ListSets s{newQuery(edit, QStringLiteral("select *\nFrom %1\nwhere idMandateTraceContract = :idMandateTraceContract")
                                  .arg(traceTable) +
                                  traceOrder),
               newQuery(contract,
                        QStringLiteral("select *\nFrom %1\nwhere idMandateContract = :idMandateContract").arg(table) +
                            contractOrder),
               newQuery(trace, QStringLiteral("select *\nFrom %1\nwhere idMandateTraceContract = :idMandateTraceContract")
                                   .arg(traceTable) +
                                   traceOrder)};
    s.edit->param(u"idMandateTraceContract").setDeclaredType(DataType::Int64);
    s.contract->param(u"idMandateContract").setDeclaredType(DataType::Int64);
    s.trace->param(u"idMandateTraceContract").setDeclaredType(DataType::Int64);
    // Limit, tenor and notes get the same labels and amount format on all three sets, so a grid
    // shows them alike whichever set it is bound to.
    for (Query *q : {s.edit, s.contract, s.trace}) {
        q->defineField(QStringLiteral("fLimit")).setLabel(QStringLiteral("Limit")).setDisplayFormat(fmt::kAmount);
        q->defineField(QStringLiteral("iTenorDays")).setLabel(QStringLiteral("Tenor Days"));
        q->defineField(QStringLiteral("cNotes")).setLabel(QStringLiteral("Notes"));
    }
    // Utilized and Pending are formatted only on the contract set. That is the set bound to the
    // grids in ViewContract, the only mode whose grids show those two columns.
    for (const char *f : {"fUtilized", "fPending"})
        s.contract->defineField(QString::fromLatin1(f)).setDisplayFormat(fmt::kAmount);
    return s;
}

QPushButton *TfrmMandateContractAddEdit::newButton(const char *name, const QString &caption, const QString &hint)
{
    auto *b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    if (!hint.isEmpty())
        b->setToolTip(hint);
    return b;
}

// The seven lookup lists that FormShow opens, Refresh requeries and prcCloseQueries closes.
QList<Query *> TfrmMandateContractAddEdit::fncLookupLists() const
{
    return {qryLupBorrower, qryLupLender,        qryLupCurrency, qryLupProduct,
            qryLupParticipants, qryLupCurrency_Part, qryLupType_Part};
}

// All nine list queries, three per list. prcCloseLists closes them and Refresh updates their
// lookup fields.
QList<Query *> TfrmMandateContractAddEdit::fncListSets() const
{
    return {products.edit,         products.contract, products.trace, participants.edit, participants.contract,
            participants.trace, limits.edit,       limits.contract, limits.trace};
}

// ---------------------------------------------------------------- showing

void TfrmMandateContractAddEdit::FormShow()
{
    // The order of steps matters. The mode must be read before the screen is set up, and the
    // lookups must be open before the header shows party names. prcSetupScreen binds the grids to
    // the sets that prcLoadContract then fills. Any exception is shown through prcShowPartyError
    // and leaves the form partly loaded.
    try {
        // Dates are formatted as year-month-day with '-' before any date is turned into text
        // below, such as the created date of a new contract.
        setShortDateFormat(QStringLiteral("yyyy-mm-dd"), QLatin1Char('-'));
        prcGetScreenParams();
        prcCloseQueries();
        for (Query *q : fncLookupLists())
            q->open();
        prcSetupScreen();
        prcLoadContract();
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

// Without a workspace, or when it holds no parameter list for this form (-1), the mode and both
// keys keep the values they already hold.
void TfrmMandateContractAddEdit::prcGetScreenParams()
{
    const TWorkspace *ws = TWorkspace::instance();
    if (!ws)
        return;
    const int list = ws->fncFormParamList(fncFormTag(this));
    if (list == -1)
        return;
    prcReadParameter(*ws, list, QStringLiteral("iAction"), iAction_Param);
    prcReadParameter(*ws, list, QStringLiteral("idMandateContract"), idMC_Load_Param);
    prcReadParameter(*ws, list, QStringLiteral("idMandateTraceContract"), idMCTrace_Load_Param);
}

void TfrmMandateContractAddEdit::prcSetupScreen()
{
    // The contract number, the trace number and the attachment path are never typed, whatever the
    // mode.
    prcSetReadOnlyLook(edtContractNumber, true);
    prcSetReadOnlyLook(edtSystemTraceNumber, true);
    prcSetReadOnlyLook(edtAttachmentPath, true);
    pgcMain->setCurrentIndex(0);
    // In read-only modes the action buttons are disabled. Reload Defaults is enabled only for a
    // new contract, where the lists are still generated ones.
    const bool saving = fncSaving();
    for (QPushButton *b : {btnSave, btnCancel, btnCreateSubLimits, btnRecalcLimits_Products,
                           btnRecalcLimits_Participants, btnRecalcLimits_Limits})
        b->setEnabled(saving);
    btnReloadProducts->setEnabled(iAction_Param == NewContract);
    btnReloadParticipants->setEnabled(iAction_Param == NewContract);
    // Borrower, lender and currency can be chosen only for a new contract. Every other mode shows
    // the contract's stored parties, which fncSubmit sends back unchanged.
    for (LookupControl *l : {static_cast<LookupControl *>(lupBorrower), static_cast<LookupControl *>(lupLender),
                             static_cast<LookupControl *>(lupCurrency)})
        prcSetReadOnlyLook(l, iAction_Param != NewContract);
    // a version shown read-only offers nothing to change
    for (QLineEdit *e : {edtInhouseMandateNo, edtLenderMandateNo, edtLenderContractNo, edtLimit, edtNote})
        prcSetReadOnlyLook(e, !saving);
    cbxActive->setEnabled(saving);
    prcSetReadOnlyLook(dtpReviewDate, !saving);
    prcSetupGrids();
}

// Picks the set that a grid or the participant total reads: the contract set in ViewContract, the
// trace set in ViewTrace, and the edit set otherwise, which covers every mode that builds rows.
Query *TfrmMandateContractAddEdit::fncShownSet(const ListSets &sets) const
{
    if (iAction_Param == ViewContract)
        return sets.contract;
    if (iAction_Param == ViewTrace)
        return sets.trace;
    return sets.edit;
}

void TfrmMandateContractAddEdit::prcSetupGrids()
{
    // Only ViewContract shows Utilized and Pending. Those two fields are formatted only on the
    // contract sets, which are the sets shown in that mode.
    const bool view = iAction_Param == ViewContract;
    const auto amounts = [view](DataGrid *g) {
        g->addColumn(QStringLiteral("fLimit"), QStringLiteral("Limit"), 15).setDisplayFormat(fmt::kAmount);
        if (view) {
            g->addColumn(QStringLiteral("fUtilized"), QStringLiteral("Utilized"), 15).setDisplayFormat(fmt::kAmount);
            g->addColumn(QStringLiteral("fPending"), QStringLiteral("Pending"), 15).setDisplayFormat(fmt::kAmount);
        }
    };
    // narrow party and currency columns make room for the figures of a
    // contract viewed; the overview keeps its widths
    const auto typeAndParty = [](DataGrid *g, bool narrow) {
        g->addColumn(QStringLiteral("lup_Type"), QStringLiteral("Type"), 5).setLookupDropDown(kTypePick);
        g->addColumn(QStringLiteral("lup_LenderCode"), QStringLiteral("Party/Participant"), narrow ? 14 : 28)
            .setLookupDialog(kPartyPick);
        g->addColumn(QStringLiteral("iTenorDays"), QStringLiteral("Tenor Days"), 9);
        g->addColumn(QStringLiteral("lup_Currency"), QStringLiteral("Currency"), narrow ? 8 : 13)
            .setLookupDropDown(kCurrencyPick);
    };

    // Columns are cleared and added again, so this method can run again after a save or cancel
    // changes the mode without columns piling up.
    grdMCProducts->setDataset(fncShownSet(products));
    grdMCProducts->clearColumns();
    grdMCProducts->addColumn(QStringLiteral("lup_ProductCode"), view ? QStringLiteral("Product Code")
                                                                     : QStringLiteral("Product"),
                             25)
        .setLookupDialog(kProductPick);
    grdMCProducts->addColumn(QStringLiteral("iTenorDays"), QStringLiteral("Tenor Days"), 9);
    amounts(grdMCProducts);
    grdMCProducts->addColumn(QStringLiteral("cNotes"), QStringLiteral("Notes"), view ? 21 : 40);

    grdMCParticipants->setDataset(fncShownSet(participants));
    grdMCParticipants->clearColumns();
    typeAndParty(grdMCParticipants, view);
    amounts(grdMCParticipants);
    grdMCParticipants->addColumn(QStringLiteral("cNotes"), QStringLiteral("Notes"), view ? 18 : 30);

    grdMCLimits->setDataset(fncShownSet(limits));
    grdMCLimits->clearColumns();
    typeAndParty(grdMCLimits, false);
    grdMCLimits->addColumn(QStringLiteral("lup_ProductCode"), QStringLiteral("Product Code"), 25);
    amounts(grdMCLimits);
    grdMCLimits->addColumn(QStringLiteral("cNotes"), QStringLiteral("Notes"), 30);
    // the overview changes only tenor, limit and notes of its rows
    for (const char *f : {"lup_Type", "lup_LenderCode", "lup_Currency", "lup_ProductCode"})
        grdMCLimits->setColumnReadOnly(QString::fromLatin1(f), true);

    // Products and participants can be edited only in saving modes and while they are not locked.
    // The limits grid stays editable after Create Sub-Limits locks the other two, but it never
    // takes inserts or deletes, because its rows come only from generation and linking.
    const bool saving = fncSaving();
    grdMCProducts->setReadOnly(!saving || bListsLocked);
    grdMCParticipants->setReadOnly(!saving || bListsLocked);
    grdMCLimits->setReadOnly(!saving);
    for (DataGrid *g : {grdMCProducts, grdMCParticipants}) {
        g->setAllowInsert(saving);
        g->setAllowDelete(saving);
    }
    grdMCLimits->setAllowInsert(false);
    grdMCLimits->setAllowDelete(false);
    // Applies the per-row rules to whichever row is current, now that the columns they act on
    // exist.
    prcParticipantRowRules();
    prcLimitRowRules();
}

void TfrmMandateContractAddEdit::prcLoadContract()
{
    TdmConnect &dm = TdmConnect::instance();
    prcCloseLists();
    qryMandateContract->close();
    qryMandate_Trace_Contract->close();
    const bool saving = fncSaving();
    // In saving modes the header queries keep their changes locally. The header reaches the
    // database only through the stored procedure's parameters, and Save and Cancel discard the
    // local changes with cancelUpdates.
    for (Query *q : {qryMandateContract, qryMandate_Trace_Contract}) {
        q->setBatchMode(saving);
        q->setReadOnly(!saving);
    }
    // A new contract asks for key 0 and then appends a row, so the bound boxes edit a fresh
    // record. A new contract number is fetched at once so that it can be shown.
    qryMandateContract->param(u"idMandateContract").setInt64(iAction_Param == NewContract ? 0 : idMC_Load_Param);
    qryMandateContract->open();
    if (iAction_Param == NewContract) {
        qryMandateContract->append();
        qryMandateContract->field(u"cContractNumber").setString(dm.fncNewMandateContNumber(false));
    }
    // ViewContract never opens the trace header. The trace number and note boxes therefore stay
    // empty in that mode, because prcShowHeader returns empty text for a closed query.
    if (iAction_Param != ViewContract) {
        // A new contract and an edited contract both start a new trace row with a newly fetched
        // trace number. EditTrace instead edits the loaded trace and appends '*' to its number, so
        // "T-100" is shown as "T-100*".
        const bool fresh = iAction_Param == NewContract || iAction_Param == EditContract;
        qryMandate_Trace_Contract->param(u"idMandateTraceContract").setInt64(fresh ? 0 : idMCTrace_Load_Param);
        qryMandate_Trace_Contract->open();
        if (fresh) {
            qryMandate_Trace_Contract->append();
            qryMandate_Trace_Contract->field(u"cSystemTraceNumber").setString(dm.fncNewMandateContTraceNumber(false));
        } else if (iAction_Param == EditTrace && !qryMandate_Trace_Contract->isEmpty()) {
            qryMandate_Trace_Contract->edit();
            qryMandate_Trace_Contract->field(u"cSystemTraceNumber")
                .setString(qryMandate_Trace_Contract->field(u"cSystemTraceNumber").asString() + QStringLiteral("*"));
        }
    }
    // A new contract shows today's server date, prefixed with '*' because it is not yet stored, as
    // both its created and its last-approved date.
    if (iAction_Param == NewContract) {
        const QString today = QStringLiteral("*") +
                              dateToText(fncGetServerDate(*dm.conSystem(), true).date());
        lblDateCreated->setText(today);
        lblLastApproved->setText(today);
    } else {
        // A recNo of 0 or more means a contract row was found. Without one, both date labels are
        // emptied rather than read from a missing row.
        const bool have = qryMandateContract->recNo() >= 0;
        lblDateCreated->setText(have ? qryMandateContract->field(u"dDateCreated").asString() : QString());
        lblLastApproved->setText(have ? qryMandateContract->field(u"dtLastUpdated").displayText() : QString());
    }
    lblCopiedFrom->clear();
    // The header is shown before the lists are loaded, because prcLoadProducts and
    // prcLoadParticipants read the main limit from edtLimit and the lender and currency from the
    // boxes.
    prcShowHeader();
    prcLoadProducts();
    prcLoadParticipants();
    prcLoadLimits();
}

// The boxes show the contract's header in modes 0, 1 and 3 and the trace's
// in 2 and 4; the party and currency boxes always the contract's.
void TfrmMandateContractAddEdit::prcShowHeader()
{
    // Reads a field of the current row. A closed query or a query on no row gives empty text
    // instead of a failed read.
    const auto text = [](Query *q, const char16_t *field) {
        return q->isOpen() && q->recNo() >= 0 ? q->currentRow().asString(field) : QString();
    };
    Query *h = iAction_Param == EditTrace || iAction_Param == ViewTrace ? qryMandate_Trace_Contract
                                                                         : qryMandateContract;
    const bool have = h->isOpen() && h->recNo() >= 0;
    edtContractNumber->setText(text(qryMandateContract, u"cContractNumber"));
    edtSystemTraceNumber->setText(text(qryMandate_Trace_Contract, u"cSystemTraceNumber"));
    edtInhouseMandateNo->setText(text(h, u"cInhouseMandateNo"));
    edtLenderMandateNo->setText(text(h, u"cLenderMandateNo"));
    edtLenderContractNo->setText(text(h, u"cLenderContractNo"));
    // Without a header row the box is unticked, the date is empty and the limit has no value, so a
    // missing row never shows stale data.
    cbxActive->setChecked(have && h->field(u"bActive").asBool());
    dtpReviewDate->setDateValue(have && !h->field(u"dReviewDate").isNull() ? h->field(u"dReviewDate").asDate()
                                                                          : QDate());
    // fLimitShown puts the amount into edtLimit in the amount format. fncMainLimit asks the same
    // object whether the text is unchanged before it parses anything.
    fLimitShown.show(edtLimit,
                     have && !h->field(u"fLimit").isNull() ? std::optional(h->field(u"fLimit").asDecimal())
                                                            : std::nullopt,
                     fmt::kAmount);
    // The note always comes from the trace header, even in modes whose other boxes show the
    // contract's values.
    edtNote->setText(text(qryMandate_Trace_Contract, u"cNote"));
    // The attachment path box is emptied on every load, and no header field is shown in it.
    edtAttachmentPath->clear();
    // Each box is scrolled back to its first character, so long values show their beginning.
    for (QLineEdit *e : {edtContractNumber, edtSystemTraceNumber, edtInhouseMandateNo, edtLenderMandateNo,
                         edtLenderContractNo, edtLimit, edtNote})
        e->setCursorPosition(0);
    // The party and currency boxes always show the contract's keys. A missing contract row gives a
    // null key, which leaves them without a choice.
    const bool contract = qryMandateContract->recNo() >= 0;
    lupBorrower->showKey(contract ? qryMandateContract->field(u"idBorrower").value() : Value());
    lupLender->showKey(contract ? qryMandateContract->field(u"idLender").value() : Value());
    lupCurrency->showKey(contract ? qryMandateContract->field(u"idCurrency").value() : Value());
    prcShowPartyLabels();
}

// When a box has a choice, the name and the account are read from the current row of the box's
// list query. When it has none, both labels are emptied.
void TfrmMandateContractAddEdit::prcShowPartyLabels()
{
    const auto show = [](LookupControl *box, Query *list, const char16_t *name, QLabel *lblName, QLabel *lblAccount) {
        const bool chosen = box->isChosen();
        lblName->setText(chosen ? list->field(name).asString() : QString());
        lblAccount->setText(chosen ? list->field(u"cAccountNumber").asString() : QString());
    };
    show(lupBorrower, qryLupBorrower, u"cBorrowerName", lblBorrowerName, lblBorrowerAccount);
    show(lupLender, qryLupLender, u"cLenderName", lblLenderName, lblLenderAccount);
}

// Returns the main limit in three cases. If the text still matches what prcShowHeader put there,
// the stored Decimal is returned. An empty box gives no value. Any other text is parsed as a
// Decimal under the label Limit. Example: typing 2500000 returns 2,500,000, while clearing the box
// leaves product shares and the Total line without a limit.
std::optional<Decimal> TfrmMandateContractAddEdit::fncMainLimit() const
{
    if (const std::optional<Decimal> stored = fLimitShown.unchanged(edtLimit))
        return stored;
    const QString text = edtLimit->text().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return valueFromText(text, DataType::Decimal, QStringLiteral("Limit")).toDecimal();
}

// ---------------------------------------------------------------- the lists

void TfrmMandateContractAddEdit::prcOpenEdit(Query *set)
{
    // Prepares an edit set for rows built on the screen. The set is made writable and put in batch
    // mode, so appends stay local until applyUpdates in fncSubmit, and it is reopened on trace key
    // 0 before any rows are added.
    set->close();
    set->setReadOnly(false);
    set->setBatchMode(true);
    set->param(u"idMandateTraceContract").setInt64(0);
    set->open();
}

// Opens a stored list read-only, keyed by the contract id or by the trace id taken from the screen
// parameters.
void TfrmMandateContractAddEdit::prcOpenView(Query *set, bool contract)
{
    set->close();
    set->setReadOnly(true);
    if (contract)
        set->param(u"idMandateContract").setInt64(idMC_Load_Param);
    else
        set->param(u"idMandateTraceContract").setInt64(idMCTrace_Load_Param);
    set->open();
}

// Appends one new row to the target for each source row, copying only the listed fields. The keys
// are left to the new-record handler, so copied rows carry the user's negative placeholder until
// prcStampKeys runs. Controls are re-enabled on both the normal and the exception path, and the
// exception is then rethrown.
void TfrmMandateContractAddEdit::prcCopyRows(Query *from, Query *to, const QStringList &fields)
{
    from->disableControls();
    to->disableControls();
    try {
        // Rows are read by position through row(), so the source's current row is not moved while
        // copying.
        for (int pos = 0; pos < from->recordCount(); ++pos) {
            const Row r = from->row(pos);
            to->append();
            for (const QString &f : fields)
                to->field(f).setValue(r.value(f));
            to->post();
        }
        to->first();
    } catch (...) {
        from->enableControls();
        to->enableControls();
        throw;
    }
    from->enableControls();
    to->enableControls();
}

void TfrmMandateContractAddEdit::prcLoadProducts()
{
    for (Query *q : {products.edit, products.contract, products.trace})
        q->close();
    const QStringList fields{QStringLiteral("idProduct"), QStringLiteral("iTenorDays"), QStringLiteral("fLimit"),
                             QStringLiteral("cNotes")};
    // The mode decides where the rows come from. A new contract builds them from the system
    // defaults, and the two edit modes copy the contract's or the trace's rows into the edit set.
    // The view modes show the stored rows directly.
    switch (iAction_Param) {
    case NewContract: {
        prcOpenEdit(products.edit);
        qrySysProducts->close();
        qrySysProducts->open();
        // Example: a main limit of 2,000,000 and two default products at 60 and 40 percent give
        // rows of 1,200,000.0000 and 800,000.0000. With an empty Limit box the rows are appended
        // without a limit.
        const std::optional<Decimal> main = fncMainLimit();
        products.edit->disableControls();
        for (int pos = 0; pos < qrySysProducts->recordCount(); ++pos) {
            const Row p = qrySysProducts->row(pos);
            products.edit->append();
            products.edit->field(u"idProduct").setValue(p.value(u"idProduct"));
            if (main)
                products.edit->field(u"fLimit").setDecimal(
                    fncDefaultShare(*main, p.asDouble(u"fDefaultLimitPerc")));
            products.edit->post();
        }
        products.edit->first();
        products.edit->enableControls();
        break;
    }
    case EditContract:
        prcOpenEdit(products.edit);
        prcOpenView(products.contract, true);
        prcCopyRows(products.contract, products.edit, fields);
        break;
    case EditTrace:
        prcOpenEdit(products.edit);
        prcOpenView(products.trace, false);
        prcCopyRows(products.trace, products.edit, fields);
        break;
    case ViewContract:
        prcOpenView(products.contract, true);
        break;
    default:
        prcOpenView(products.trace, false);
        break;
    }
}

void TfrmMandateContractAddEdit::prcLoadParticipants()
{
    for (Query *q : {participants.edit, participants.contract, participants.trace})
        q->close();
    const QStringList fields{QStringLiteral("iType"),      QStringLiteral("idLender_Participant"),
                             QStringLiteral("iTenorDays"), QStringLiteral("idCurrency"),
                             QStringLiteral("fLimit"),     QStringLiteral("cNotes")};
    switch (iAction_Param) {
    case NewContract: {
        // Without a chosen lender and currency, a new contract gets no participant lines. The edit
        // set then stays closed, and fncValidateContract reports this as incomplete.
        if (!lupLender->isChosen() || !lupCurrency->isChosen())
            break;
        prcOpenEdit(participants.edit);
        const Value lender = lupLender->chosenKey();
        const Value currency = lupCurrency->chosenKey();
        const std::optional<Decimal> main = fncMainLimit();
        Query *q = participants.edit;
        q->disableControls();
        // A new contract starts with two lines for the chosen lender and currency: a Total line
        // (1) that carries the main limit and a Lend line (2) with no limit.
        for (const int type : {1, 2}) {
            q->append();
            q->field(u"iType").setInt(type);
            q->field(u"idLender_Participant").setValue(lender);
            q->field(u"idCurrency").setValue(currency);
            if (type == 1 && main)
                q->field(u"fLimit").setDecimal(*main);
            q->post();
        }
        q->first();
        q->enableControls();
        break;
    }
    case EditContract:
        prcOpenEdit(participants.edit);
        prcOpenView(participants.contract, true);
        prcCopyRows(participants.contract, participants.edit, fields);
        break;
    case EditTrace:
        prcOpenEdit(participants.edit);
        prcOpenView(participants.trace, false);
        prcCopyRows(participants.trace, participants.edit, fields);
        break;
    case ViewContract:
        prcOpenView(participants.contract, true);
        break;
    default:
        prcOpenView(participants.trace, false);
        break;
    }
    // The footer and the row rules depend on the set just loaded, so both are refreshed after
    // every load or reload.
    prcShowParticipantTotal();
    prcParticipantRowRules();
}

void TfrmMandateContractAddEdit::prcLoadLimits()
{
    for (Query *q : {limits.edit, limits.contract, limits.trace})
        q->close();
    const QStringList fields{QStringLiteral("iType"),     QStringLiteral("idCurrency"), QStringLiteral("idLender_Participant"),
                             QStringLiteral("idProduct"), QStringLiteral("iTenorDays"), QStringLiteral("fLimit"),
                             QStringLiteral("cNotes")};
    switch (iAction_Param) {
    case NewContract: {
        Query *pa = participants.edit;
        Query *pr = products.edit;
        // Limits need both participant lines and product lines. Otherwise the limit edit set stays
        // closed, as it does while a new contract has no lender and currency chosen yet.
        if (!pa->isOpen() || pa->isEmpty() || !pr->isOpen() || pr->isEmpty())
            break;
        prcOpenEdit(limits.edit);
        Query *l = limits.edit;
        l->disableControls();
        // Builds one limit row for each pair of participant line and product, copying the
        // product's limit whatever the line's type. Example: 3 lines and 4 products give 12 rows.
        // The set is closed and reopened first instead of being merged, unlike prcLinkSubLimits.
        for (int a = 0; a < pa->recordCount(); ++a) {
            const Row part = pa->row(a);
            for (int p = 0; p < pr->recordCount(); ++p) {
                const Row prod = pr->row(p);
                l->append();
                l->field(u"iType").setInt(fncStoredType(part.asInt(u"iType")));
                l->field(u"idCurrency").setValue(part.value(u"idCurrency"));
                l->field(u"idLender_Participant").setValue(part.value(u"idLender_Participant"));
                l->field(u"idProduct").setValue(prod.value(u"idProduct"));
                l->field(u"fLimit").setValue(prod.value(u"fLimit"));
                l->post();
            }
        }
        l->first();
        l->enableControls();
        break;
    }
    case EditContract:
        prcOpenEdit(limits.edit);
        prcOpenView(limits.contract, true);
        prcCopyRows(limits.contract, limits.edit, fields);
        break;
    case EditTrace:
        prcOpenEdit(limits.edit);
        prcOpenView(limits.trace, false);
        prcCopyRows(limits.trace, limits.edit, fields);
        break;
    case ViewContract:
        prcOpenView(limits.contract, true);
        break;
    default:
        prcOpenView(limits.trace, false);
        break;
    }
    prcLimitRowRules();
}

// Modes 1 and 2: limit rows whose product or participant line is gone are
// removed, and every pair of participant line and product gets its row; a
// Total row takes its product's limit.
void TfrmMandateContractAddEdit::prcLinkSubLimits()
{
    Query *pa = participants.edit;
    Query *pr = products.edit;
    Query *l = limits.edit;
    // Linking needs all three edit sets. When any of them was never built, nothing is changed.
    if (!pa->isOpen() || !pr->isOpen() || !l->isOpen())
        return;
    // Rows still being typed are posted first, so that the row snapshots read below include them.
    pa->post();
    pr->post();
    const auto hasProduct = [pr](const Value &idProduct) {
        for (int p = 0; p < pr->recordCount(); ++p)
            if (fncSameKey(pr->row(p).value(u"idProduct"), idProduct))
                return true;
        return false;
    };
    // Two rows describe the same line when their stored type, currency and party all match under
    // fncSameKey.
    const auto sameLine = [](const Row &a, const Row &b) {
        return fncStoredType(a.asInt(u"iType")) == fncStoredType(b.asInt(u"iType")) &&
               fncSameKey(a.value(u"idCurrency"), b.value(u"idCurrency")) &&
               fncSameKey(a.value(u"idLender_Participant"), b.value(u"idLender_Participant"));
    };
    l->disableControls();
    try {
        // 1. stale links
        int pos = 0;
        // Deleting the row at pos moves the next row into that position, so pos advances only when
        // a row is kept. Example: of limit rows for products A, B, A, with B removed from the
        // products, the second row is deleted and the loop then checks the third row at position
        // 1.
        while (pos < l->recordCount()) {
            const Row lim = l->row(pos);
            bool keep = hasProduct(lim.value(u"idProduct"));
            if (keep) {
                keep = false;
                for (int a = 0; a < pa->recordCount() && !keep; ++a)
                    keep = sameLine(pa->row(a), lim);
            }
            if (keep) {
                ++pos;
            } else {
                l->moveTo(pos);
                l->deleteRecord();
            }
        }
        // 2. missing links
        if (!pa->isEmpty() && !pr->isEmpty()) {
            for (int a = 0; a < pa->recordCount(); ++a) {
                const Row part = pa->row(a);
                const int type = fncStoredType(part.asInt(u"iType"));
                for (int p = 0; p < pr->recordCount(); ++p) {
                    const Row prod = pr->row(p);
                    int found = -1;
                    for (int x = 0; x < l->recordCount() && found < 0; ++x) {
                        const Row lim = l->row(x);
                        if (sameLine(part, lim) && fncSameKey(lim.value(u"idProduct"), prod.value(u"idProduct")))
                            found = x;
                    }
                    if (found < 0) {
                        l->append();
                        l->field(u"iType").setInt(type);
                        l->field(u"idCurrency").setValue(part.value(u"idCurrency"));
                        l->field(u"idLender_Participant").setValue(part.value(u"idLender_Participant"));
                        l->field(u"idProduct").setValue(prod.value(u"idProduct"));
                        // Only a Total row takes the product's limit, both when it is created and
                        // when it already exists. New Lend and Part rows start without a limit,
                        // and existing ones keep the limit typed for them.
                        if (type == 1)
                            l->field(u"fLimit").setValue(prod.value(u"fLimit"));
                        l->post();
                    } else if (type == 1) {
                        l->moveTo(found);
                        l->edit();
                        l->field(u"fLimit").setValue(prod.value(u"fLimit"));
                        l->post();
                    }
                }
            }
        }
    } catch (...) {
        l->enableControls();
        throw;
    }
    l->enableControls();
    // The cursors of all three lists go back to their first rows once linking is done.
    l->first();
    pa->first();
    pr->first();
}

void TfrmMandateContractAddEdit::prcRecalcProductLimits()
{
    Query *pr = products.edit;
    const std::optional<Decimal> main = fncMainLimit();
    // Sets each product's limit to its default share of the main limit. Nothing happens outside
    // saving modes, with no products, or with an empty Limit box.
    if (!fncSaving() || !pr->isOpen() || pr->isEmpty() || !main)
        return;
    pr->post();
    qrySysProducts->close();
    qrySysProducts->open();
    // The bookmark returns the user to the product row they were on after the loop has moved
    // through every row.
    const Bookmark here = pr->bookmark();
    pr->disableControls();
    for (int pos = 0; pos < pr->recordCount(); ++pos) {
        const Value id = pr->row(pos).value(u"idProduct");
        // Products that are not in qrySysProducts, because they are not default or are on hold,
        // keep the limit they already have.
        if (!qrySysProducts->locate(u"idProduct", id))
            continue;
        pr->moveTo(pos);
        pr->edit();
        pr->field(u"fLimit").setDecimal(
            fncDefaultShare(*main, qrySysProducts->field(u"fDefaultLimitPerc").asDouble()));
        pr->post();
    }
    pr->gotoBookmark(here);
    pr->enableControls();
}

void TfrmMandateContractAddEdit::prcUpdateTotalParticipantLimit()
{
    Query *pa = participants.edit;
    if (!fncSaving() || !pa->isOpen() || pa->isEmpty())
        return;
    pa->post();
    const std::optional<Decimal> main = fncMainLimit();
    // Only the first Total line is updated, and the method then returns. An empty Limit box sets
    // that line's limit to null rather than leaving the old amount in place.
    for (int pos = 0; pos < pa->recordCount(); ++pos) {
        if (pa->row(pos).asInt(u"iType") != 1)
            continue;
        pa->moveTo(pos);
        pa->edit();
        if (main)
            pa->field(u"fLimit").setDecimal(*main);
        else
            pa->field(u"fLimit").setNull();
        pa->post();
        return;
    }
}

void TfrmMandateContractAddEdit::prcUpdateTotalLimits()
{
    Query *pr = products.edit;
    Query *l = limits.edit;
    // Copies each product's limit into every Total limit row of that product and leaves Lend and
    // Part rows alone. Example: product A at 1,200,000 sets each Total row for A to 1,200,000.
    if (!fncSaving() || !pr->isOpen() || pr->isEmpty() || !l->isOpen() || l->isEmpty())
        return;
    pr->post();
    l->post();
    l->disableControls();
    for (int pos = 0; pos < l->recordCount(); ++pos) {
        const Row lim = l->row(pos);
        if (lim.asInt(u"iType") != 1)
            continue;
        for (int p = 0; p < pr->recordCount(); ++p) {
            const Row prod = pr->row(p);
            if (!fncSameKey(prod.value(u"idProduct"), lim.value(u"idProduct")))
                continue;
            l->moveTo(pos);
            l->edit();
            l->field(u"fLimit").setValue(prod.value(u"fLimit"));
            l->post();
            break;
        }
    }
    l->enableControls();
    l->first();
    pr->first();
}

void TfrmMandateContractAddEdit::prcShowParticipantTotal()
{
    // The footer under Limit sums only Lend and Part lines, skipping Total lines and null limits.
    // Example: Total 1,000,000, Lend 600,000 and Part 400,000 give 1,000,000.
    Query *q = fncShownSet(participants);
    if (!q->isOpen() || q->isEmpty()) {
        grdMCParticipants->setFooterText(QStringLiteral("fLimit"), QString());
        return;
    }
    // The currency compared against is the key at qryLupCurrency's current row. When that list is
    // closed or on no row the key is null, and then any line that has a currency counts as another
    // currency.
    const Value contractCurrency =
        qryLupCurrency->isOpen() && qryLupCurrency->recNo() >= 0 ? qryLupCurrency->field(u"idCurrency").value()
                                                                  : Value();
    Decimal total;
    bool otherCurrency = false;
    for (int pos = 0; pos < q->recordCount(); ++pos) {
        const Row r = q->row(pos);
        if (!fncSameKey(r.value(u"idCurrency"), contractCurrency))
            otherCurrency = true;
        if (r.asInt(u"iType") != 1 && !r.isNull(u"fLimit"))
            total += r.asDecimal(u"fLimit");
    }
    // If any line's currency differs, the footer shows the empty starting Decimal instead of the
    // sum, so amounts in different currencies are never added together.
    grdMCParticipants->setFooterText(QStringLiteral("fLimit"),
                                     formatNumber(otherCurrency ? Decimal() : total, fmt::kAmount));
}

// The field rules of the current participant row (saving modes).
void TfrmMandateContractAddEdit::prcParticipantRowRules()
{
    // Total (1) and Lend (2) lines keep the contract's lender and currency and cannot be deleted,
    // and a Total line's limit is also locked because prcUpdateTotalParticipantLimit sets it. Rows
    // of type 3, or with no type yet (0), can be edited in full.
    if (!fncSaving() || bListsLocked)
        return;
    Query *q = participants.edit;
    const int type = q->isOpen() && q->recNo() >= 0 ? q->field(u"iType").asInt() : 0;
    const bool fixedParty = type == 1 || type == 2;
    grdMCParticipants->setColumnReadOnly(QStringLiteral("lup_LenderCode"), fixedParty);
    grdMCParticipants->setColumnReadOnly(QStringLiteral("lup_Currency"), fixedParty);
    grdMCParticipants->setColumnReadOnly(QStringLiteral("fLimit"), type == 1);
    grdMCParticipants->setAllowDelete(!fixedParty);
}

void TfrmMandateContractAddEdit::prcLimitRowRules()
{
    if (!fncSaving())
        return;
    Query *q = limits.edit;
    // Total limit rows cannot be edited, because prcUpdateTotalLimits copies their product's limit
    // into them. Lend and Part rows keep tenor, limit and notes open.
    const bool total = q->isOpen() && q->recNo() >= 0 && q->field(u"iType").asInt() == 1;
    for (const char *f : {"iTenorDays", "fLimit", "cNotes"})
        grdMCLimits->setColumnReadOnly(QString::fromLatin1(f), total);
}

void TfrmMandateContractAddEdit::prcLockLists(bool locked)
{
    // Locking freezes products and participants once limits have been derived from them.
    // bListsLocked is also checked by prcSetupGrids and prcParticipantRowRules, so the lock
    // survives any reapplication of those rules.
    bListsLocked = locked;
    const bool open = fncSaving() && !locked;
    grdMCProducts->setReadOnly(!open);
    grdMCParticipants->setReadOnly(!open);
    btnReloadProducts->setEnabled(open && iAction_Param == NewContract);
    btnReloadParticipants->setEnabled(open && iAction_Param == NewContract);
    btnRecalcLimits_Products->setEnabled(open);
    btnRecalcLimits_Participants->setEnabled(open);
    btnCreateSubLimits->setEnabled(open);
    prcParticipantRowRules();
}

void TfrmMandateContractAddEdit::prcCloseLists()
{
    for (Query *q : fncListSets())
        q->close();
    // The participant footer is cleared together with the lists, so a closed list never shows an
    // old total.
    grdMCParticipants->setFooterText(QStringLiteral("fLimit"), QString());
}

// ---------------------------------------------------------------- buttons

void TfrmMandateContractAddEdit::btnReloadProductsClick()
{
    // Rebuilds the product list from the current system defaults and the main limit. Rows typed so
    // far are not kept, because prcLoadProducts closes and reopens the edit set.
    try {
        prcLoadProducts();
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

void TfrmMandateContractAddEdit::btnRecalcLimits_ProductsClick()
{
    try {
        prcRecalcProductLimits();
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

void TfrmMandateContractAddEdit::btnReloadParticipantsClick()
{
    try {
        // For a new contract this rebuilds the Total and Lend lines from the current lender,
        // currency and limit, and any added Part lines are not kept.
        prcLoadParticipants();
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

void TfrmMandateContractAddEdit::btnRecalcLimits_ParticipantsClick()
{
    try {
        prcUpdateTotalParticipantLimit();
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

void TfrmMandateContractAddEdit::btnCreateSubLimitsClick()
{
    if (!fncSaving())
        return;
    try {
        // a row being typed counts before the lists are linked
        for (Query *q : {products.edit, participants.edit})
            if (q->isOpen())
                q->post();
        // The lists are locked before the limits are built, so products and participants cannot
        // change under the generated rows. Save and Cancel unlock them again.
        prcLockLists(true);
        // A new contract rebuilds the whole limit list. The other modes merge instead, which keeps
        // the limits typed on existing Lend and Part rows.
        if (iAction_Param == NewContract)
            prcLoadLimits();
        else
            prcLinkSubLimits();
        pgcMain->setCurrentWidget(tsOverview);
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

void TfrmMandateContractAddEdit::btnRecalcLimits_LimitsClick()
{
    try {
        prcUpdateTotalLimits();
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

// ---------------------------------------------------------------- saving

bool TfrmMandateContractAddEdit::fncValidateContract()
{
    // A trace edit is saved without these checks, because its parties come from the stored
    // contract.
    if (iAction_Param == EditTrace)
        return true;
    // Switches to the tab that holds the faulty control when one is given, focuses the control,
    // shows the message and returns false.
    const auto fail = [this](QWidget *page, QWidget *control, const QString &message) {
        if (page)
            pgcMain->setCurrentWidget(page);
        control->setFocus();
        Dialogs::instance().confirmOk(message);
        return false;
    };
    if (iAction_Param == NewContract) {
        if (!lupBorrower->isChosen())
            return fail(nullptr, lupBorrower, QStringLiteral("You must select a Borrower"));
        if (!lupLender->isChosen())
            return fail(nullptr, lupLender, QStringLiteral("You must select a Lender"));
        if (!lupCurrency->isChosen())
            return fail(nullptr, lupCurrency, QStringLiteral("You must select a Currency"));
    }
    if (iAction_Param == NewContract || iAction_Param == EditContract) {
        if (edtLimit->text().trimmed().isEmpty())
            return fail(nullptr, edtLimit, QStringLiteral("You must enter a Limit"));
        // These checks look only at whether each edit set is open. A set is closed when its list
        // was never built, for example the participants of a new contract with no lender chosen.
        if (!products.edit->isOpen())
            return fail(tsFacilities, grdMCProducts,
                        QStringLiteral("Product Facilities not Complete, please add some Products"));
        if (!participants.edit->isOpen())
            return fail(tsFacilities, grdMCParticipants,
                        QStringLiteral("Risk Participant Facilities not Complete, please add some Participants"));
        if (!limits.edit->isOpen())
            return fail(tsOverview, grdMCLimits,
                        QStringLiteral("Mandate Limits not Complete, please add some Mandate Limits"));
    }
    return true;
}

void TfrmMandateContractAddEdit::prcStampKeys(Query *set, bool withType)
{
    // Replaces the placeholder keys of every row with the ids the stored procedure returned. For
    // participants and limits it also stores any out-of-range type as 3. Example: a row with key
    // -42 and type 0 becomes contract 17, trace 305 and type 3.
    if (!set->isOpen())
        return;
    set->post();
    set->disableControls();
    try {
        for (int pos = 0; pos < set->recordCount(); ++pos) {
            set->moveTo(pos);
            set->edit();
            set->field(u"idMandateContract").setInt64(idMC_Load_Param);
            set->field(u"idMandateTraceContract").setInt64(idMCTrace_Load_Param);
            if (withType)
                set->field(u"iType").setInt(fncStoredType(set->field(u"iType").asInt()));
            set->post();
        }
    } catch (...) {
        set->enableControls();
        throw;
    }
    set->enableControls();
}

// The trace and its three lists in one transaction: a refusal or a failure
// leaves nothing in the database and everything typed on the screen.
bool TfrmMandateContractAddEdit::fncSubmit()
{
    TdmConnect &dm = TdmConnect::instance();
    Connection &con = *dm.conSystem();
    const std::optional<Decimal> main = fncMainLimit();
    // The keys are saved before the procedure can change them, so that a failure later in the save
    // can restore them.
    const qint64 keepContract = idMC_Load_Param;
    const qint64 keepTrace = idMCTrace_Load_Param;
    TransactionGuard transaction(con);
    StoredProc sp(&con, QStringLiteral("spMandateContractAddEditTrace"));
    // The parameters are cleared and fetched again from the procedure before being set, so each
    // call starts from the procedure's own parameter list.
    sp.clearParams();
    sp.refreshParams();
    sp.param(u"@iAction").setInt(iAction_Param);
    sp.param(u"@idMandateContract").setInt64(idMC_Load_Param);
    sp.param(u"@idMandateTraceContract").setInt64(idMCTrace_Load_Param);
    sp.param(u"@idUser").setInt(iCurrentUserID);
    // Borrower, lender and currency are read from the contract header row that the boxes are bound
    // to. Without a row they are sent as null.
    const bool contract = qryMandateContract->isOpen() && qryMandateContract->recNo() >= 0;
    for (const char16_t *f : {u"idBorrower", u"idLender", u"idCurrency"})
        sp.param(QStringLiteral("@") + QString::fromUtf16(f))
            .setValue(contract ? qryMandateContract->field(f).value() : Value());
    sp.param(u"@cInhouseMandateNo").setString(edtInhouseMandateNo->text());
    sp.param(u"@cLenderMandateNo").setString(edtLenderMandateNo->text());
    sp.param(u"@cLenderContractNo").setString(edtLenderContractNo->text());
    sp.param(u"@bActive").setBool(cbxActive->isChecked());
    // An empty date box sends null. Otherwise the chosen date is sent at midnight UTC.
    if (dtpReviewDate->isEmpty())
        sp.param(u"@dReviewDate").setNull();
    else
        sp.param(u"@dReviewDate").setDateTime(QDateTime(dtpReviewDate->value().date(), QTime(0, 0), Qt::UTC));
    if (main)
        sp.param(u"@fLimit").setDecimal(*main);
    else
        sp.param(u"@fLimit").setNull();
    sp.param(u"@cNote").setString(edtNote->text());
    sp.param(u"@cAttachmentPath").setString(edtAttachmentPath->text());
    // The three output parameters are given starting values before the call: zero keys and an
    // empty message.
    sp.param(u"@Out_idMandateContract").setInt64(0);
    sp.param(u"@Out_idMandateTraceContract").setInt64(0);
    sp.param(u"@Out_ErrorMessage").setString(QString());
    sp.execProc();
    const QString refusal = sp.param(u"@Out_ErrorMessage").asString();
    // A non-empty message is a refusal from the procedure. It is shown, and false is returned
    // before anything is stamped or committed.
    if (!refusal.isEmpty()) {
        Dialogs::instance().info(refusal);
        return false;
    }
    try {
        // Only a new contract takes a new contract id from the procedure, while every save takes a
        // new trace id. prcStampKeys writes both into the list rows.
        if (iAction_Param == NewContract)
            idMC_Load_Param = sp.param(u"@Out_idMandateContract").asInt64();
        idMCTrace_Load_Param = sp.param(u"@Out_idMandateTraceContract").asInt64();
        prcStampKeys(products.edit, false);
        prcStampKeys(participants.edit, true);
        prcStampKeys(limits.edit, true);
        for (Query *q : {products.edit, participants.edit, limits.edit})
            if (q->isOpen())
                q->applyUpdates();
        transaction.commit();
    } catch (...) {
        // On failure the keys are restored to what they were before the save, so a retry sends the
        // procedure the same keys as the first attempt.
        idMC_Load_Param = keepContract;
        idMCTrace_Load_Param = keepTrace;
        throw;
    }
    return true;
}

void TfrmMandateContractAddEdit::btnSaveClick()
{
    if (!fncSaving())
        return;
    try {
        if (!fncValidateContract())
            return;
        // The Total participant line and the Total limit rows are brought in line with the main
        // limit and the products before the save, so the stored lists match the header.
        prcUpdateTotalParticipantLimit();
        prcUpdateTotalLimits();
        if (!fncSubmit())
            return;
    } catch (const std::exception &e) {
        prcShowPartyError(e);
        return;
    }
    try {
        // After a save the local header changes are dropped, because the procedure already stored
        // them. The form then reloads as a read-only view of the trace just written, whose key
        // fncSubmit left in idMCTrace_Load_Param.
        for (Query *q : {qryMandateContract, qryMandate_Trace_Contract})
            if (q->isOpen())
                q->cancelUpdates();
        iAction_Param = ViewTrace;
        prcLockLists(false);
        prcSetupScreen();
        prcLoadContract();
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

void TfrmMandateContractAddEdit::btnCancelClick()
{
    if (!fncSaving())
        return;
    try {
        // Cancel keeps the current mode and reloads everything from the database, dropping the
        // header changes, the list rows and the lock.
        for (Query *q : {qryMandateContract, qryMandate_Trace_Contract})
            if (q->isOpen())
                q->cancelUpdates();
        prcCloseLists();
        prcLockLists(false);
        prcSetupScreen();
        prcLoadContract();
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

void TfrmMandateContractAddEdit::btnRefreshClick()
{
    try {
        // A closed list is opened, a list that is on a row is requeried so that it stays on that
        // row, and a list on no row is simply requeried.
        for (Query *q : fncLookupLists()) {
            if (!q->isOpen())
                q->open();
            else if (q->recNo() >= 0)
                prcRequeryKeepPosition(*q);
            else
                q->requery();
        }
        // Open list sets refresh their lookup fields, so codes and names changed elsewhere show in
        // the grids without reloading the rows.
        for (Query *q : fncListSets())
            if (q->isOpen())
                q->refreshLookups();
        prcShowPartyLabels();
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

void TfrmMandateContractAddEdit::prcCloseQueries()
{
    prcCloseLists();
    for (Query *q : fncLookupLists())
        q->close();
    for (Query *q : {qryMandateContract, qryMandate_Trace_Contract, qrySysProducts})
        q->close();
}

void TfrmMandateContractAddEdit::closeEvent(QCloseEvent *event)
{
    // Closes every query before the form is deleted by WA_DeleteOnClose, then lets the close go
    // ahead.
    prcCloseQueries();
    event->accept();
}

}  // namespace qv
