#pragma once

#include <QString>

// The signed-in user and the version texts. Written only by the start-up
// sequence; every screen reads them by these names.
namespace qv {

extern int iCurrentUserID;             // idUser of the signed-in user
extern QString cCurrentUserLoginName;  // as typed, then as stored after the user check

// The nine rights of the signed-in user (columns of tblSysUsers); false until read.
extern bool b_SysSystemSettings;
extern bool b_SysGeneralSettings;
extern bool b_SetBorrowerLookups;
extern bool b_SetGeneralSettings;
extern bool b_MasBorrowers;
extern bool b_MasLenders;
extern bool b_MasMandates;
extern bool b_TrnAccessAccounts;
extern bool b_TrnManageAccounts;

extern QString cAppVersion;        // the program's own version, major.minor
extern QString cMinAppVersion;     // the lowest version the database accepts
extern QString cUpdateFolder_Lan;  // network folder of update packages
extern QString cUpdateFolder_FTP;  // FTP location of update packages; empty when none

// Back to the state before any start-up (no user, no rights, no versions).
// A process signs in once; tests that run the start-up again call this.
void prcResetLoginGlobals();

}  // namespace qv
