#pragma once

#include <QString>

// Who this program is and where it runs: the title and version it names in
// the configuration server's hello and in the login records, and the
// workstation's computer name.

// The application's title, "收银".
QString AppTitle();
// major.minor.revision, each in decimal without leading zeros.
QString AppVersion();

// The computer name (the host name), read afresh at every call; "" when it
// cannot be read.
QString ReadComputerName();
