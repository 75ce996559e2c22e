#pragma once

#include <QString>

// The configuration server's name and port, saved per user (organisation
// "QorvanSQL", group "clients"): an INI file, QorvanSQL.conf in the user's
// configuration folder (XDG_CONFIG_HOME, else ~/.config).
struct SavedServer {
    QString name;  // "" when never saved
    QString port;  // decimal text; "6000" when never saved
};

SavedServer LoadSavedServer();
void SaveSavedServer(const QString& name, const QString& port);
