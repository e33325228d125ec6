/*
 * Holds the signed-in user's identity, rights and version texts as plain globals, and can put them
 * back to their starting values.
 */
#include "common/LoginGlobals.h"

namespace qv {

int iCurrentUserID = 0;
QString cCurrentUserLoginName;

bool b_SysSystemSettings = false;
bool b_SysGeneralSettings = false;
bool b_SetBorrowerLookups = false;
bool b_SetGeneralSettings = false;
bool b_MasBorrowers = false;
bool b_MasLenders = false;
bool b_MasMandates = false;
bool b_TrnAccessAccounts = false;
bool b_TrnManageAccounts = false;

QString cAppVersion;
QString cMinAppVersion;
QString cUpdateFolder_Lan;
QString cUpdateFolder_FTP;

void prcResetLoginGlobals()
{
    iCurrentUserID = 0;
    cCurrentUserLoginName.clear();
    // All nine rights go back to false, the same value their definitions start with.
    b_SysSystemSettings = b_SysGeneralSettings = b_SetBorrowerLookups = b_SetGeneralSettings = false;
    b_MasBorrowers = b_MasLenders = b_MasMandates = false;
    b_TrnAccessAccounts = b_TrnManageAccounts = false;
    cAppVersion.clear();
    cMinAppVersion.clear();
    cUpdateFolder_Lan.clear();
    cUpdateFolder_FTP.clear();
}

}  // namespace qv
