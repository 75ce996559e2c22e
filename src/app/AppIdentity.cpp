#include "app/AppIdentity.h"

#include <QSysInfo>

namespace {
constexpr int kMajor = 1;
constexpr int kMinor = 0;
constexpr int kRevision = 0;
}

QString AppTitle()
{
    return QStringLiteral("收银");
}

QString AppVersion()
{
    return QStringLiteral("%1.%2.%3").arg(kMajor).arg(kMinor).arg(kRevision);
}

QString ReadComputerName()
{
    // The host name may come with a trailing NUL from some resolvers.
    QString name = QSysInfo::machineHostName();
    while (name.endsWith(QChar(0))) name.chop(1);
    return name;
}
