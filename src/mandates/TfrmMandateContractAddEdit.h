#pragma once

#include "common/Decimal.h"
#include "data/Query.h"
#include "widgets/FieldEditors.h"
#include "widgets/Lookup.h"

#include <QWidget>

#include <optional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace qv {

class DataGrid;
class DateEdit;

// The mandate contract editor ("Mandate Contract/Trace Add/Edit/View").
// Whatever the mode, a save submits one new trace with its three lists
// (products, participants, limits) in one transaction; the contract itself
// changes only when a trace is approved.
class TfrmMandateContractAddEdit : public QWidget {
    Q_OBJECT
public:
    // The modes of "iAction".
    enum Mode { NewContract = 0, EditContract = 1, EditTrace = 2, ViewContract = 3, ViewTrace = 4 };

    explicit TfrmMandateContractAddEdit(QWidget *owner = nullptr);

    int iAction() const { return iAction_Param; }
    qint64 idMandateContract() const { return idMC_Load_Param; }
    qint64 idMandateTraceContract() const { return idMCTrace_Load_Param; }

public slots:
    void FormShow();
    void btnSaveClick();
    void btnCancelClick();
    void btnRefreshClick();
    void btnReloadProductsClick();
    void btnRecalcLimits_ProductsClick();
    void btnReloadParticipantsClick();
    void btnRecalcLimits_ParticipantsClick();
    void btnCreateSubLimitsClick();
    void btnRecalcLimits_LimitsClick();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // the three lists, each with its edit set and its two viewing sets
    struct ListSets {
        Query *edit;
        Query *contract;
        Query *trace;
    };

    void prcGetScreenParams();
    void prcSetupScreen();
    void prcLoadContract();
    bool fncValidateContract();
    bool fncSubmit();
    void prcShowHeader();
    void prcShowPartyLabels();

    void prcLoadProducts();
    void prcLoadParticipants();
    void prcLoadLimits();
    void prcLinkSubLimits();
    void prcRecalcProductLimits();
    void prcUpdateTotalParticipantLimit();
    void prcUpdateTotalLimits();
    void prcShowParticipantTotal();
    void prcParticipantRowRules();
    void prcLimitRowRules();
    void prcLockLists(bool locked);
    void prcStampKeys(Query *set, bool withType);

    // the main limit: the number in the "Limit" box (the stored one while the
    // box shows it as it was filled); none when it is empty
    std::optional<Decimal> fncMainLimit() const;
    bool fncSaving() const { return iAction_Param <= EditTrace; }
    Query *fncShownSet(const ListSets &sets) const;
    void prcOpenEdit(Query *set);
    void prcOpenView(Query *set, bool contract);
    void prcCopyRows(Query *from, Query *to, const QStringList &fields);
    void prcSetupGrids();
    void prcCloseLists();
    void prcCloseQueries();
    QList<Query *> fncLookupLists() const;
    QList<Query *> fncListSets() const;

    Query *newQuery(const char *name, const QString &sql);
    ListSets newListSets(const char *edit, const char *contract, const char *trace, const QString &table,
                         const QString &traceTable, const QString &order, const QStringList &keyOrder);
    QPushButton *newButton(const char *name, const QString &caption, const QString &hint);

    int iAction_Param = NewContract;
    qint64 idMC_Load_Param = 0;
    qint64 idMCTrace_Load_Param = 0;
    // the limit the "Limit" box was filled with (2 decimals shown of up to 4)
    ShownAmount fLimitShown;

    Query *qryMandateContract;
    Query *qryMandate_Trace_Contract;
    Query *qryLupBorrower;
    Query *qryLupLender;
    Query *qryLupCurrency;
    Query *qryLupProduct;
    Query *qryLupParticipants;
    Query *qryLupCurrency_Part;
    Query *qryLupType_Part;
    Query *qrySysProducts;
    ListSets products;
    ListSets participants;
    ListSets limits;

    QPushButton *btnSave;
    QPushButton *btnCancel;
    QPushButton *btnRefresh;
    QLineEdit *edtContractNumber;
    QLineEdit *edtSystemTraceNumber;
    QLineEdit *edtInhouseMandateNo;
    QLineEdit *edtLenderMandateNo;
    QLineEdit *edtLenderContractNo;
    QLabel *lblDateCreated;
    QLabel *lblLastApproved;
    QLabel *lblCopiedFrom;
    LookupCombo *lupBorrower;
    QLabel *lblBorrowerName;
    QLabel *lblBorrowerAccount;
    LookupCombo *lupLender;
    QLabel *lblLenderName;
    QLabel *lblLenderAccount;
    QCheckBox *cbxActive;
    DateEdit *dtpReviewDate;
    LookupCombo *lupCurrency;
    QLineEdit *edtLimit;
    LookupCombo *lupConsolidateTo;
    QLineEdit *edtNote;
    QLineEdit *edtAttachmentPath;
    QTabWidget *pgcMain;
    QWidget *tsFacilities;
    QWidget *tsOverview;
    DataGrid *grdMCProducts;
    DataGrid *grdMCParticipants;
    DataGrid *grdMCLimits;
    QPushButton *btnReloadProducts;
    QPushButton *btnRecalcLimits_Products;
    QPushButton *btnReloadParticipants;
    QPushButton *btnRecalcLimits_Participants;
    QPushButton *btnCreateSubLimits;
    QPushButton *btnRecalcLimits_Limits;
    bool bListsLocked = false;
};

}  // namespace qv
