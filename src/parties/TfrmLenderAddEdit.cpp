/*
 * Adds, edits or shows read-only a single lender row, with the mode chosen by the iAction
 * workspace parameter (0, 1 or 2). FormShow reads the parameters, reopens the currency and
 * code-check lists, sets each control's read-only look for the mode, and then loads the row. In
 * add mode that row is a freshly appended record with a provisional account number; otherwise it
 * is the row for idLender. Edits reach qryLender through the FieldBinder and the currency lookup.
 * Saving validates, then posts inside prcInTransaction with server-time stamps; after the first
 * save the form switches itself to edit mode on the new id and reloads.
 */
#include "parties/TfrmLenderAddEdit.h"

#include "common/DateFormat.h"
#include "data/DataRoutines.h"
#include "data/TdmConnect.h"
#include "parties/PartyEditing.h"
#include "widgets/Dialogs.h"
#include "widgets/Lamp.h"
#include "widgets/ReadOnlyLook.h"
#include "widgets/Workspace.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

namespace {
// Serves both as the binder's display format and, since it is non-empty, as newEdit's cue to
// right-align the amount edits.
const QString kAmountFormat = QStringLiteral(",0.00");
}

TfrmLenderAddEdit::TfrmLenderAddEdit(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("frmLenderAddEdit"));
    setWindowTitle(QStringLiteral("Lender Add/Edit"));
    setAttribute(Qt::WA_DeleteOnClose);

    Connection *con = TdmConnect::instance().conSystem();
    // :idLender is declared Int; add mode binds -1 before opening and appending, while other modes
    // bind the loaded id.
    qryLender = new Query(con, QStringLiteral("select *\nFrom mtblLender\nwhere idLender = :idLender"), this);
    qryLender->setObjectName(QStringLiteral("qryLender"));
    qryLender->param(u"idLender").setDeclaredType(DataType::Int);
    // Holds every lender code so that prcCheckCode can test a typed code against it in memory;
    // Refresh requeries it.
    qryCheckLender = new Query(con, QStringLiteral("select idLender, cLenderCode\nFrom mtblLender\norder by cLenderCode"), this);
    qryCheckLender->setObjectName(QStringLiteral("qryCheckLender"));
    qryCheckLender->setReadOnly(true);
    qryLupCurrency = new Query(con, QStringLiteral("select * from tblSysCurrency order by cCurrCode"), this);
    qryLupCurrency->setObjectName(QStringLiteral("qryLupCurrency"));
    qryLupCurrency->setReadOnly(true);
    prcLabelPartyFields(qryLender, {{QStringLiteral("cLenderCode"), QStringLiteral("Lender Code")},
                                    {QStringLiteral("cLenderName"), QStringLiteral("Lender Name")},
                                    {QStringLiteral("cAccountNumber"), QStringLiteral("Account Number")},
                                    {QStringLiteral("fLimit"), QStringLiteral("Limit")},
                                    {QStringLiteral("fPartLimit"), QStringLiteral("Participant Limit")}});
    binder = new FieldBinder(qryLender, this);

    const PartyEditorFrame frame = fncBuildPartyEditorFrame(this);
    btnSave = frame.btnSave;
    btnCancel = frame.btnCancel;
    btnRefresh = frame.btnRefresh;
    QVBoxLayout *left = frame.left;
    QVBoxLayout *right = frame.right;

    auto *grpInfo = new QGroupBox(QStringLiteral("Lender Information"), this);
    grpInfo->setObjectName(QStringLiteral("grpLenderInformation"));
    auto *info = new QFormLayout(grpInfo);
    edtLenderCode = newEdit("edtLenderCode", QStringLiteral("cLenderCode"), 30);
    edtLenderCode->setValidator(new UpperCaseValidator(edtLenderCode));
    info->addRow(QStringLiteral("Lender Code"), fncCodeRowWithLamp(edtLenderCode, lmpCodeCheck, this));
    edtLenderName = newEdit("edtLenderName", QStringLiteral("cLenderName"), 100);
    edtLenderName->setValidator(new UpperCaseValidator(edtLenderName));
    info->addRow(QStringLiteral("Lender Name"), edtLenderName);
    cbxLenderType = new QComboBox(this);
    cbxLenderType->setObjectName(QStringLiteral("cbxLenderType"));
    cbxLenderType->addItems({QStringLiteral("Lender"), QStringLiteral("Participant"),
                             QStringLiteral("Lender & Participant")});
    // Index -1 leaves no type selected, so a new lender fails validation until a type is picked.
    cbxLenderType->setCurrentIndex(-1);
    binder->bindCombo(cbxLenderType, QStringLiteral("cLenderType"));
    info->addRow(QStringLiteral("Lender Type"), cbxLenderType);
    lblDateCreated = new QLabel(this);
    lblDateCreated->setObjectName(QStringLiteral("lblDateCreated"));
    info->addRow(QStringLiteral("Date Created"), lblDateCreated);
    lupCurrency = new LookupCombo(this);
    lupCurrency->setObjectName(QStringLiteral("lupCurrency"));
    lupCurrency->setList(qryLupCurrency, QStringLiteral("cCurrCode"), QStringLiteral("idCurrency"));
    lupCurrency->setListColumns({{QStringLiteral("cCurrCode"), QStringLiteral("Currrency Code"), 10}});
    lupCurrency->setDataField(qryLender, QStringLiteral("idCurrency"));
    info->addRow(QStringLiteral("Currency"), lupCurrency);
    cbxOnHold = new QCheckBox(QStringLiteral("Tick to make In-Active"), this);
    cbxOnHold->setObjectName(QStringLiteral("cbxOnHold"));
    binder->bindCheck(cbxOnHold, QStringLiteral("bOnHold"));
    info->addRow(QStringLiteral("On Hold"), cbxOnHold);
    edtAccountNumber = newEdit("edtAccountNumber", QStringLiteral("cAccountNumber"), 50);
    info->addRow(QStringLiteral("Account Number"), edtAccountNumber);
    left->addWidget(grpInfo);

    // The lambda makes the shared contact builder create its edits through newEdit, so they are
    // bound to qryLender; contactEdits is passed in and later looped over by prcSetupScreen.
    left->addWidget(fncBuildContactGroup(
        this, [this](const char *name, const QString &field, int size) { return newEdit(name, field, size); },
        contactEdits));
    left->addStretch(1);

    auto *grpLimits = new QGroupBox(QStringLiteral("Limits"), this);
    grpLimits->setObjectName(QStringLiteral("grpLimits"));
    auto *limits = new QFormLayout(grpLimits);
    cbxUnlimited = new QCheckBox(QStringLiteral("Tick to make Unlimited"), this);
    cbxUnlimited->setObjectName(QStringLiteral("cbxUnlimited"));
    binder->bindCheck(cbxUnlimited, QStringLiteral("bUnlimited"));
    limits->addRow(QStringLiteral("Unlimited"), cbxUnlimited);
    edtLimit = newEdit("edtLimit", QStringLiteral("fLimit"), 30, kAmountFormat);
    limits->addRow(QStringLiteral("Limit"), edtLimit);
    edtUtilized = newEdit("edtUtilized", QStringLiteral("fUtilized"), 30, kAmountFormat);
    limits->addRow(QStringLiteral("Utilized"), edtUtilized);
    edtPending = newEdit("edtPending", QStringLiteral("fPending"), 30, kAmountFormat);
    limits->addRow(QStringLiteral("Pending"), edtPending);
    edtPartLimit = newEdit("edtPartLimit", QStringLiteral("fPartLimit"), 30, kAmountFormat);
    limits->addRow(QStringLiteral("Participant Limit"), edtPartLimit);
    edtPartUtilized = newEdit("edtPartUtilized", QStringLiteral("fPartUtilized"), 30, kAmountFormat);
    limits->addRow(QStringLiteral("Participant Utilized"), edtPartUtilized);
    edtPartPending = newEdit("edtPartPending", QStringLiteral("fPartPending"), 30, kAmountFormat);
    limits->addRow(QStringLiteral("Participant Pending"), edtPartPending);
    right->addWidget(grpLimits);

    auto *grpComment = new QGroupBox(QStringLiteral("Comment"), this);
    grpComment->setObjectName(QStringLiteral("grpComment"));
    auto *comment = new QVBoxLayout(grpComment);
    comment->addWidget(new QLabel(QStringLiteral("Inhouse Comment for this Lender"), this));
    memComment = new QPlainTextEdit(this);
    memComment->setObjectName(QStringLiteral("memComment"));
    binder->bindPlainText(memComment, QStringLiteral("cComment"), 250);
    comment->addWidget(memComment);
    right->addWidget(grpComment, 1);

    connect(btnSave, &QPushButton::clicked, this, &TfrmLenderAddEdit::btnSaveClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmLenderAddEdit::btnCancelClick);
    connect(btnRefresh, &QPushButton::clicked, this, &TfrmLenderAddEdit::btnRefreshClick);
    connect(edtLenderCode, &QLineEdit::textChanged, this, [this] { prcCheckCode(); });
}

// A non-empty format marks an amount edit: it is right-aligned and the binder formats it. For
// example, edtLimit gets a max length of 30 and the ,0.00 format.
QLineEdit *TfrmLenderAddEdit::newEdit(const char *name, const QString &field, int maxLength, const QString &format)
{
    auto *e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaxLength(maxLength);
    if (!format.isEmpty())
        e->setAlignment(Qt::AlignRight);
    binder->bindText(e, field, format);
    return e;
}

void TfrmLenderAddEdit::FormShow()
{
    try {
        // Set before prcLoadLender turns any date into text.
        setShortDateFormat(QStringLiteral("yyyy-mm-dd"), QLatin1Char('-'));
        prcGetScreenParams();
        // Closing all three lets FormShow run again without stale data; qryLender is reopened by
        // prcLoadLender, not here.
        prcCloseQueries();
        qryLupCurrency->open();
        // Opened before loading because prcLoadLender ends with prcCheckCode, which only scans
        // this query when it is open.
        qryCheckLender->open();
        prcSetupScreen();
        prcLoadLender();
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

void TfrmLenderAddEdit::prcGetScreenParams()
{
    const TWorkspace *ws = TWorkspace::instance();
    if (!ws)
        return;
    // A value of -1 means this form has no parameter list, so both fields keep whatever values
    // they already hold.
    const int list = ws->fncFormParamList(fncFormTag(this));
    if (list == -1)
        return;
    prcReadParameter(*ws, list, QStringLiteral("iAction"), iAction_Param);
    prcReadParameter(*ws, list, QStringLiteral("idLender"), idLender_Load_Param);
}

void TfrmLenderAddEdit::prcSetupScreen()
{
    // Mode 0 means adding and mode 2 means viewing; edit mode (1) is neither, so it gets the
    // editable-but-fixed-code layout.
    const bool adding = iAction_Param == 0;
    const bool viewing = iAction_Param == 2;
    // These five edits are read-only in every mode; the account number comes from
    // fncNewLenderAccountNumber.
    for (QLineEdit *e : {edtAccountNumber, edtUtilized, edtPending, edtPartUtilized, edtPartPending})
        prcSetReadOnlyLook(e, true);
    btnSave->setEnabled(!viewing);
    // Cancel follows Save, so both buttons are disabled only when viewing.
    btnCancel->setEnabled(btnSave->isEnabled());
    lmpCodeCheck->setVisible(adding);
    // Code and name can be typed only while adding; in edit mode they stay fixed.
    prcSetReadOnlyLook(edtLenderCode, !adding);
    prcSetReadOnlyLook(edtLenderName, !adding);
    cbxLenderType->setEnabled(!viewing);
    // a lender shown read-only offers nothing to change
    for (QLineEdit *e : contactEdits)
        prcSetReadOnlyLook(e, viewing);
    prcSetReadOnlyLook(edtLimit, viewing);
    prcSetReadOnlyLook(edtPartLimit, viewing);
    prcSetReadOnlyLook(lupCurrency, viewing);
    cbxUnlimited->setEnabled(!viewing);
    cbxOnHold->setEnabled(!viewing);
    prcSetReadOnlyLook(memComment, viewing);
}

void TfrmLenderAddEdit::prcLoadLender()
{
    TdmConnect &dm = TdmConnect::instance();
    Connection &con = *dm.conSystem();
    qryLender->close();
    // Set before open so that a viewed lender's query opens read-only for this load.
    qryLender->setReadOnly(iAction_Param == 2);
    if (iAction_Param == 0) {
        // Add mode opens with -1 and appends a blank record. Its account number comes from
        // fncNewLenderAccountNumber(false) and is replaced at save time by the true variant plus
        // /L.
        qryLender->param(u"idLender").setInt(-1);
        qryLender->open();
        qryLender->append();
        qryLender->field(u"cAccountNumber").setString(dm.fncNewLenderAccountNumber(false));
        // The * prefix marks this date as provisional, unlike the stored dDateCreated shown in the
        // other modes.
        lblDateCreated->setText(QStringLiteral("*") + dateToText(fncGetServerDate(con, true).date()));
    } else {
        qryLender->param(u"idLender").setInt(idLender_Load_Param);
        qryLender->open();
        // An id with no matching row leaves the label empty, rather than reading a field of no
        // record.
        lblDateCreated->setText(qryLender->isEmpty() ? QString() : qryLender->field(u"dDateCreated").asString());
    }
    // Refreshing after the record is in place makes every bound control show the appended or
    // loaded row.
    binder->refresh();
    // The currency lookup is not bound through the binder, so its key is pushed here; with no
    // current row it is given an empty Value.
    lupCurrency->showKey(qryLender->recNo() >= 0 ? qryLender->currentRow().value(u"idCurrency") : Value());
    // The lamp is reset first because prcCheckCode returns at once outside add mode, which leaves
    // the lamp off there.
    lmpCodeCheck->setOn(false);
    prcCheckCode();
}

void TfrmLenderAddEdit::prcCheckCode()
{
    if (iAction_Param != 0)
        return;
    const QString code = edtLenderCode->text();
    // Codes shorter than 3 characters never count as free, matching the validation minimum. For
    // example, typing abc when ABC is listed sets free to false and stops the loop at that row;
    // ABCD, if not listed, lights the lamp.
    bool free = code.size() >= 3;
    // If the check list is not open, a code of 3 or more characters counts as free without any
    // comparison.
    if (free && qryCheckLender->isOpen()) {
        const int f = qryCheckLender->fieldIndex(u"cLenderCode");
        for (int pos = 0; pos < qryCheckLender->recordCount() && free; ++pos)
            if (qryCheckLender->row(pos).asString(f).compare(code, Qt::CaseInsensitive) == 0)
                free = false;
    }
    lmpCodeCheck->setOn(free);
}

bool TfrmLenderAddEdit::fncValidateLender()
{
    // View mode saves nothing, so validation always passes there.
    if (iAction_Param == 2)
        return true;
    // Each failure focuses the control, selects the text of line edits when asked, shows an OK
    // message and returns false so that Save stops.
    const auto fail = [](QWidget *control, const QString &message, bool select) {
        control->setFocus();
        if (select)
            if (auto *e = qobject_cast<QLineEdit *>(control))
                e->selectAll();
        Dialogs::instance().confirmOk(message);
        return false;
    };
    // Code and name are checked only when adding, the only mode in which they can be typed.
    if (iAction_Param == 0) {
        if (edtLenderCode->text().size() < 3)
            return fail(edtLenderCode, QStringLiteral("Lender Code must be at least 3 characters long."), true);
        if (edtLenderName->text().size() < 3)
            return fail(edtLenderName, QStringLiteral("Lender Name must be at least 3 characters long."), true);
    }
    if (cbxLenderType->currentText().isEmpty())
        return fail(cbxLenderType, QStringLiteral("You must select a Lender Type"), false);
    if (lupCurrency->text().isEmpty())
        return fail(lupCurrency, QStringLiteral("You must select a Currency"), false);
    // Non-empty text is not enough; the lookup must also report a chosen entry.
    if (!lupCurrency->isChosen())
        return fail(lupCurrency, QStringLiteral("Make sure you have selected the Currency Correctly"), false);
    return true;
}

void TfrmLenderAddEdit::btnSaveClick()
{
    if (!fncValidateLender())
        return;
    // Mode 2 passes validation but matches neither branch, so Save does nothing in that mode.
    if (iAction_Param == 0)
        prcSaveNew();
    else if (iAction_Param == 1)
        prcSaveEdit();
}

void TfrmLenderAddEdit::prcSaveNew()
{
    // Only a record that is still being inserted is saved; in any other state the call returns
    // silently.
    if (!qryLender->isOpen() || qryLender->state() != DatasetState::Insert)
        return;
    TdmConnect &dm = TdmConnect::instance();
    Connection &con = *dm.conSystem();
    int idNew = 0;
    try {
        // The insert, the read of the new id and the account-number update all run inside one
        // prcInTransaction call; any exception from them lands in the catch below.
        prcInTransaction(con, [&] {
            qryLender->field(u"dDateCreated").setString(dateToText(fncGetServerDate(con, true).date()));
            qryLender->field(u"dtLastUpdated").setDateTime(fncGetServerDate(con, false));
            qryLender->post();
            // The id is read after the first post, once the row exists, and is kept for reloading
            // in edit mode.
            idNew = qryLender->field(u"idLender").asInt();
            qryLender->edit();
            // The true variant plus /L replaces the provisional number set at load, so a second
            // post is needed.
            qryLender->field(u"cAccountNumber").setString(dm.fncNewLenderAccountNumber(true) + QStringLiteral("/L"));
            qryLender->post();
        });
    } catch (const std::exception &e) {
        // After a failed save the controls are resynced to whatever qryLender now holds. Errors
        // during that resync are swallowed, so the original error is the one shown.
        try {
            binder->refresh();
            lupCurrency->showKey(qryLender->recNo() >= 0 ? qryLender->currentRow().value(u"idCurrency") : Value());
        } catch (const std::exception &) {
        }
        prcShowPartyError(e);
        return;
    }
    // Read before the reload, which refreshes the controls from the query.
    const QString code = edtLenderCode->text();
    // The form now treats itself as editing the new lender: the id and mode change before the
    // reload, and the tab caption becomes Edit L followed by the code.
    idLender_Load_Param = idNew;
    iAction_Param = 1;
    if (TWorkspace *ws = TWorkspace::instance())
        ws->prcUpdateTabCaption(fncFormTag(this), QStringLiteral("Edit L ") + code);
    try {
        prcSetupScreen();
        prcLoadLender();
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

void TfrmLenderAddEdit::prcSaveEdit()
{
    if (!qryLender->isOpen() || qryLender->state() != DatasetState::Edit)
        return;  // nothing changed
    Connection &con = *TdmConnect::instance().conSystem();
    try {
        // Only dtLastUpdated is stamped on an edit; dDateCreated keeps the value stored when the
        // lender was added.
        prcInTransaction(con, [&] {
            qryLender->field(u"dtLastUpdated").setDateTime(fncGetServerDate(con, false));
            qryLender->post();
        });
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

void TfrmLenderAddEdit::btnCancelClick()
{
    // View mode has nothing to undo, so Cancel does nothing.
    if (iAction_Param == 2)
        return;
    try {
        // Dropping any unposted change, then reloading, rebuilds the screen; in add mode the
        // reload appends a fresh blank record with a new provisional account number.
        if (qryLender->isOpen())
            qryLender->cancel();
        prcSetupScreen();
        prcLoadLender();
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

void TfrmLenderAddEdit::btnRefreshClick()
{
    try {
        // Only the two list queries are refreshed; the lender row itself is left as it is.
        for (Query *q : {qryLupCurrency, qryCheckLender}) {
            if (!q->isOpen())
                q->open();
            else if (q->recNo() >= 0)
                prcRequeryKeepPosition(*q);
            else
                q->requery();
        }
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

// Shared by FormShow, which reopens the lists afterwards, and by closeEvent.
void TfrmLenderAddEdit::prcCloseQueries()
{
    qryLender->close();
    qryCheckLender->close();
    qryLupCurrency->close();
}

void TfrmLenderAddEdit::closeEvent(QCloseEvent *event)
{
    prcCloseQueries();
    event->accept();
}

}  // namespace qv
