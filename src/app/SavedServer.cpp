#include "app/SavedServer.h"

#include <QSettings>

SavedServer LoadSavedServer()
{
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("QorvanSQL"));
    s.beginGroup(QStringLiteral("clients"));
    return SavedServer{s.value(QStringLiteral("server_name"), QString()).toString(),
                       s.value(QStringLiteral("server_port"), QStringLiteral("6000")).toString()};
}

void SaveSavedServer(const QString& name, const QString& port)
{
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("QorvanSQL"));
    s.beginGroup(QStringLiteral("clients"));
    s.setValue(QStringLiteral("server_port"), port);
    s.setValue(QStringLiteral("server_name"), name);
    s.sync();
}
