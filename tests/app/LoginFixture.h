#pragma once

// Shared by the login tests: the configuration server's stand-in on a real
// socket, answering with a test database, and the saved settings in a
// temporary folder.
#include "ConfigServer.h"
#include "LoginDriver.h"
#include "TestDb.h"
#include "app/SavedServer.h"
#include "app/windows/frmLogin.h"
#include "platform/db/Database.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace loginfixture {

// The saved settings live in a folder of their own for the whole test run.
inline void useTemporarySettings(QTemporaryDir& dir)
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
}

inline void forgetSavedServer()
{
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("QorvanSQL"));
    s.clear();
    s.sync();
}

// A stand-in answering with `t`'s database (a PostgreSQL one as its host,
// database, user and password), listening on a free port of 127.0.0.1, and
// the saved settings pointing at it.
struct StandIn {
    explicit StandIn(const TestDb& t) : StandIn(t.info()) {}
    explicit StandIn(const db::ConnectionInfo& connection)
    {
        server.options().connection = connection;
        if (!server.listen()) qFatal("the stand-in server cannot listen");
        SaveSavedServer(QStringLiteral("127.0.0.1"), QString::number(server.port()));
    }
    ConfigServer server;
};

// Makes every Logs row of that user fail to be written (a check the row
// breaks), until allowLogins.
inline void refuseLogins(db::Database& d, const QString& userCode)
{
    if (d.engine() == db::Engine::Sqlite)
        d.exec(QStringLiteral("CREATE TRIGGER no_login BEFORE INSERT ON Logs WHEN NEW.UserCode = '%1' "
                              "BEGIN SELECT RAISE(ABORT, 'logins refused'); END").arg(userCode));
    else
        d.exec(QStringLiteral("ALTER TABLE Logs ADD CONSTRAINT no_login CHECK (UserCode <> '%1')").arg(userCode));
}

inline void allowLogins(db::Database& d)
{
    d.exec(d.engine() == db::Engine::Sqlite ? QStringLiteral("DROP TRIGGER no_login")
                                            : QStringLiteral("ALTER TABLE Logs DROP CONSTRAINT no_login"));
}

} // namespace loginfixture
