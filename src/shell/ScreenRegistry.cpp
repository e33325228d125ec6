/*
 * Maps screen class names to factories, so the workspace can create a screen from its name alone.
 * registerClass stores or replaces a factory and adds the name to order_ only when it is first
 * seen. create looks the name up and raises a qv::Error both for an unknown name and for a factory
 * that returns null. prcRegisterScreenClasses fills a registry through the template overload,
 * whose factory constructs the class with the owner that create is given.
 */
#include "shell/ScreenRegistry.h"

#include "accounts/TfrmLoanDeposits.h"
#include "accounts/TfrmLoanIssueAcc.h"
#include "common/Errors.h"
#include "setup/TfrmReferenceList.h"
#include "setup/TfrmSysCurrencyConvFactors.h"
#include "setup/TfrmSysCurrencyExchRates.h"
#include "setup/TfrmSysUsers.h"
#include "parties/TfrmBorrower.h"
#include "parties/TfrmBorrowerAddEdit.h"
#include "parties/TfrmFacility_Borrowers.h"
#include "parties/TfrmLender.h"
#include "parties/TfrmLenderAddEdit.h"
#include "loanview/TfrmLoanView.h"
#include "mandates/TfrmMandateContract.h"
#include "mandates/TfrmMandateContractAddEdit.h"
#include "statements/TfrmLoanStatementBatch.h"

namespace qv {

void TScreenRegistry::registerClass(const QString &cClassName, Factory factory)
{
    // Only a new name is appended, so classNames() keeps first-registration order without
    // duplicates, and replacing a factory leaves the name where it was.
    if (!factories_.count(cClassName))
        order_.append(cClassName);
    // The assignment comes after the check above: assigning first would make count() nonzero, and
    // a new name would never reach order_.
    factories_[cClassName] = std::move(factory);
}

bool TScreenRegistry::isRegistered(const QString &cClassName) const
{
    return factories_.count(cClassName) != 0;
}

QWidget *TScreenRegistry::create(const QString &cClassName, QWidget *owner) const
{
    const auto it = factories_.find(cClassName);
    // An unknown name raises instead of returning null, so a caller of create never receives a
    // null screen.
    if (it == factories_.end())
        throw Error(QStringLiteral("Class %1 not found").arg(cClassName));
    QWidget *form = it->second(owner);
    // A factory may return null; this is reported as its own error, so a caller can tell a missing
    // class from one that could not be built.
    if (!form)
        throw Error(QStringLiteral("Class %1 could not be created").arg(cClassName));
    return form;
}

// The order of these calls is the order classNames() reports; a name registered twice keeps its
// first place but gets the later factory.
void prcRegisterScreenClasses(TScreenRegistry &registry)
{
    // in the order the start-up registers them
    registry.registerClass<TfrmSysTrnTypes>(QStringLiteral("TfrmSysTrnTypes"));
    registry.registerClass<TfrmProduct>(QStringLiteral("TfrmProduct"));
    registry.registerClass<TfrmSysUsers>(QStringLiteral("TfrmSysUsers"));
    registry.registerClass<TfrmSysCurrencyCodes>(QStringLiteral("TfrmSysCurrencyCodes"));
    registry.registerClass<TfrmSysCurrencyExchRates>(QStringLiteral("TfrmSysCurrencyExchRates"));
    registry.registerClass<TfrmSysCurrencyConvFactors>(QStringLiteral("TfrmSysCurrencyConvFactors"));
    registry.registerClass<TfrmSysDefaults>(QStringLiteral("TfrmSysDefaults"));
    registry.registerClass<TfrmLupMarketSegment>(QStringLiteral("TfrmLupMarketSegment"));
    registry.registerClass<TfrmLupSectorCode>(QStringLiteral("TfrmLupSectorCode"));
    registry.registerClass<TfrmLupAdministrator>(QStringLiteral("TfrmLupAdministrator"));
    registry.registerClass<TfrmLupMarketer>(QStringLiteral("TfrmLupMarketer"));
    registry.registerClass<TfrmLupBorrowerType>(QStringLiteral("TfrmLupBorrowerType"));
    registry.registerClass<TfrmLupExcoMember>(QStringLiteral("TfrmLupExcoMember"));
    registry.registerClass<TfrmLupCountry>(QStringLiteral("TfrmLupCountry"));
    registry.registerClass<TfrmBorrower>(QStringLiteral("TfrmBorrower"));
    registry.registerClass<TfrmBorrowerAddEdit>(QStringLiteral("TfrmBorrowerAddEdit"));
    registry.registerClass<TfrmLender>(QStringLiteral("TfrmLender"));
    registry.registerClass<TfrmLenderAddEdit>(QStringLiteral("TfrmLenderAddEdit"));
    registry.registerClass<TfrmLoanDeposits>(QStringLiteral("TfrmLoanDeposits"));
    registry.registerClass<TfrmLoanIssueAcc>(QStringLiteral("TfrmLoanIssueAcc"));
    registry.registerClass<TfrmMandateContract>(QStringLiteral("TfrmMandateContract"));
    registry.registerClass<TfrmMandateContractAddEdit>(QStringLiteral("TfrmMandateContractAddEdit"));
    registry.registerClass<TfrmFacility_Borrowers>(QStringLiteral("TfrmFacility_Borrowers"));
    registry.registerClass<TfrmLoanView>(QStringLiteral("TfrmLoanView"));
    registry.registerClass<TfrmLoanStatementBatch>(QStringLiteral("TfrmLoanStatementBatch"));
}

}  // namespace qv
