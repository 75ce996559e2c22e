/*
 * Defines the shared strings, each empty until some code assigns it.
 */
#include "core/LoginState.h"

QString CurUserCode;
QString CurUserName;
QString CurRoleID;
QString PCName;
QString ConnString;
QString ReportConnect;
QString AffirmUserCode;
QString PassValue;
QString PassValue2;
