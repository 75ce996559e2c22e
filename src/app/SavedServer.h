#pragma once

#include <QList>
#include <QString>

// The station's saved settings, per user (organisation "QorvanSQL", group
// "clients"): an INI file, QorvanSQL.conf in the user's configuration folder
// (XDG_CONFIG_HOME, else ~/.config). A write the file does not take is
// reported to the error log.

// The configuration server's name and port.
struct SavedServer {
    QString name;  // "" when never saved
    QString port;  // decimal text; "6000" when never saved
};

SavedServer LoadSavedServer();
void SaveSavedServer(const QString& name, const QString& port);

// A logout the database could not take when its cashier left, kept until the
// station next reaches that database. The login's row is named by all of its
// identity, user, login time and computer: a database restored from a backup
// gives the same identities to other logins.
struct KeptLogout {
    qint64 logId = 0;
    QString loginTime;
    QString userCode;
    QString computerName; // "" when kept by an older station: this computer's
    QString leftAt;       // the moment the cashier chose to leave
    // The database it belongs to: a till pointed at another venue meanwhile
    // leaves it for its own.
    QString database;
};

QList<KeptLogout> LoadKeptLogouts();
// Replaces the kept logouts by `all` (none: the list goes).
void SaveKeptLogouts(const QList<KeptLogout>& all);
