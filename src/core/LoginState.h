#pragma once

#include <QString>

// Who is at the cashier station and on which workstation: set by the login
// (and replaced at a shift handover), read by every window and routine.
extern QString CurUserCode;
extern QString CurUserName;
extern QString CurRoleID;
// The computer name, key of every per-workstation row.
extern QString PCName;
// The database connection text and the report connection text.
extern QString ConnString;
extern QString ReportConnect;
// The supervisor who confirmed the last authorisation.
extern QString AffirmUserCode;
// Generic slots through which dialogs receive and return values.
extern QString PassValue;
extern QString PassValue2;
