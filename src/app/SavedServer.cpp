/*
 * Keeps the station's configuration server and its unwritten logouts between runs, in one group of
 * the user's settings. Each load or save opens its own settings object, so no state is held here
 * between calls. Both saves end in one shared step that forces the write and reports a refusal,
 * without telling the caller. The kept logouts are changed as a whole list: RecordLogoutAtExit and
 * WritePendingLogouts load it, then save its replacement.
 */
#include "app/SavedServer.h"

#include "core/ErrorLog.h"
#include "platform/db/Database.h"

#include <QSettings>
#include <QtDebug>

namespace {

QSettings savedSettings()
{
    // QSettings cannot be copied; returning the temporary directly builds it in the caller's
    // variable.
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("QorvanSQL"));
}

const QString Group = QStringLiteral("clients");
const QString KeptArray = QStringLiteral("pending_logouts");

// Writes the settings out now. A file that does not take them (a full disk,
// a folder without rights) loses what the station meant to keep: the error
// log says so, or the program's output while there is no database.
void syncOrReport(QSettings& s)
{
    // setValue changes only memory, so the status can tell of a failed write only after this call.
    s.sync();
    if (s.status() == QSettings::NoError) return;
    const QString why = s.status() == QSettings::AccessError ? QStringLiteral("文件无法写入")
                                                             : QStringLiteral("文件格式错误");
    const QString text = QStringLiteral("保存本机设置(") + s.fileName() + QStringLiteral(")时出错：") + why;
    if (db::hasAdoConn())
        WriteErrorLog(text);
    else
        qWarning().noquote() << text;
}

} // namespace

SavedServer LoadSavedServer()
{
    QSettings s = savedSettings();
    s.beginGroup(Group);
    return SavedServer{s.value(QStringLiteral("server_name"), QString()).toString(),
                       s.value(QStringLiteral("server_port"), QStringLiteral("6000")).toString()};
}

void SaveSavedServer(const QString& name, const QString& port)
{
    QSettings s = savedSettings();
    s.beginGroup(Group);
    s.setValue(QStringLiteral("server_port"), port);
    s.setValue(QStringLiteral("server_name"), name);
    syncOrReport(s);
}

QList<KeptLogout> LoadKeptLogouts()
{
    QSettings s = savedSettings();
    s.beginGroup(Group);
    QList<KeptLogout> all;
    const int n = s.beginReadArray(KeptArray);
    for (int i = 0; i < n; ++i) {
        s.setArrayIndex(i);
        // The values fill KeptLogout by position, so their order must follow its fields. A missing
        // computer_name reads as "", which WritePendingLogouts takes for this computer.
        all.append({s.value(QStringLiteral("log_id")).toLongLong(), s.value(QStringLiteral("login_time")).toString(),
                    s.value(QStringLiteral("user_code")).toString(),
                    s.value(QStringLiteral("computer_name")).toString(),
                    s.value(QStringLiteral("left_at")).toString(), s.value(QStringLiteral("database")).toString()});
    }
    s.endArray();
    return all;
}

void SaveKeptLogouts(const QList<KeptLogout>& all)
{
    QSettings s = savedSettings();
    s.beginGroup(Group);
    // Writing an array replaces only the entries it sets: going from three logouts to one would
    // leave the old second and third in the file. For an empty list this removal is the whole
    // change, and the next load finds size 0.
    s.remove(KeptArray);
    if (!all.isEmpty()) {
        s.beginWriteArray(KeptArray, int(all.size()));
        for (int i = 0; i < all.size(); ++i) {
            const KeptLogout& k = all.at(i);
            s.setArrayIndex(i);
            s.setValue(QStringLiteral("log_id"), k.logId);
            s.setValue(QStringLiteral("login_time"), k.loginTime);
            s.setValue(QStringLiteral("user_code"), k.userCode);
            s.setValue(QStringLiteral("computer_name"), k.computerName);
            s.setValue(QStringLiteral("left_at"), k.leftAt);
            s.setValue(QStringLiteral("database"), k.database);
        }
        s.endArray();
    }
    syncOrReport(s);
}
