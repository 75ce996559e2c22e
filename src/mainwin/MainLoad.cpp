/*
 * Gathers what the main window needs at load: switches from the settings store, facts from the
 * database and values from sys.ini. The readers of switches and facts fill plain structs and
 * change nothing. SettleAcDepart is the step that talks to the cashier, sets the shared AcDepart
 * and writes back to the ini file; it reads the stored name through IniValue and gets a new one
 * from the registered picker.
 */
#include "mainwin/MainLoad.h"

#include "core/Lookups.h"
#include "core/SystemSetup.h"
#include "mainwin/MainState.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/money/Money.h"
#include "platform/settings/IniFile.h"

#include <QStringEncoder>

#include <cstdlib>

namespace mainwin {

namespace {
const QString Cashier = QStringLiteral("收银");
const QString DepartSection = QStringLiteral("收银");
const QString DepartKey = QStringLiteral("默认的入帐部门");
const QString DepartTitle = QStringLiteral("部门选择");

QString setting(const QString& sub, const QString& defaultValue)
{
    return GetSystemSetup(Cashier, sub, defaultValue);
}
} // namespace

DisplaySettings ReadDisplaySettings()
{
    DisplaySettings s;
    // The comparison decides what an unexpected text means: with != 否 anything but 否 switches the
    // feature on, with == 是 anything but 是 leaves it off. A stored "x" thus shows the cancel
    // column but hides the last room.
    s.pendingButton = setting(QStringLiteral("是否允许在待选结帐单表格中选择开单记录结帐"), QStringLiteral("否")) != u"否";
    s.cancelButton = setting(QStringLiteral("是否允许在已选结帐单表格中取消已选的结帐单记录"), QStringLiteral("是")) != u"否";
    s.lastRoom = setting(QStringLiteral("在待选结帐单表格钟是否显示技师上钟的最后房间"), QStringLiteral("否")) == u"是";
    s.orderQuery = setting(QStringLiteral("是否允许综合查单"), QStringLiteral("是")) == u"是";
    s.payRecvReport = setting(QStringLiteral("是否允许打印收银结算单"), QStringLiteral("是")) != u"否";
    s.roomTypes = setting(QStringLiteral("在已选结帐单表格中是否要显示房间类别"), QStringLiteral("否")) == u"是";
    return s;
}

bool HotelSystemPresent()
{
    return db::AdoConn().tableExists(QStringLiteral("HM_Users"));
}

PresentData ReadPresentData()
{
    db::Database& conn = db::AdoConn();
    PresentData p;
    p.otherOrders = conn.scalar(QStringLiteral("SELECT COUNT(*) FROM Other_Orders")).toLongLong() > 0;
    p.groupBookings = conn.scalar(QStringLiteral("SELECT COUNT(*) FROM Group_Booking")).toLongLong() > 0;
    // An identity below 1 counts as none.
    p.remoteCard = GetOwnWorkStationID() >= 1;
    return p;
}

QString IniValue(const settings::IniFile& ini, const QString& section, const QString& key, const QString& defaultValue)
{
    QString value = ini.read(section, key, defaultValue);
    value.remove(QChar(0));
    // The window reads through a 30-byte buffer: 29 bytes of GBK text at most.
    QStringEncoder gbk("GBK");
    QString out;
    int bytes = 0;
    for (const QChar c : value) {
        const int n = QByteArray(gbk.encode(QString(c))).size();
        // Stops at the first character that would not fit, so a shorter one after it is not taken
        // either. Fourteen two-byte characters make 28 bytes; a fifteenth would make 30 and ends
        // the loop.
        if (bytes + n > 29) break;
        bytes += n;
        out += c;
    }
    return out;
}

QString ReadAutoShowInfo(const settings::IniFile& ini)
{
    return Money::parse(IniValue(ini, QStringLiteral("收银信息"), QStringLiteral("自动弹出提示窗口"), QStringLiteral("1")))
        .toString();
}

bool SettleAcDepart(const settings::IniFile& ini)
{
    // Cleared first, so both early returns leave no department set.
    AcDepart.clear();
    if (setting(QStringLiteral("是否允许选择入帐部门"), QStringLiteral("否")) != u"是") return true;

    QString depart = IniValue(ini, DepartSection, DepartKey);
    if (!depart.isEmpty()) {
        // No matching row gives null, which is how a stored name that has left the table is
        // noticed.
        const bool listed = !db::AdoConn()
                                 .scalar(QStringLiteral("SELECT Name FROM S_Depart WHERE Code <> '' AND Name = ?"), {depart})
                                 .isNull();
        if (!listed) {
            box::MsgBox(QStringLiteral("本机所设置的入帐部门在本系统中不存在，请重新选择"), box::vbInformation, DepartTitle);
            depart.clear();
        }
    } else {
        box::MsgBox(QStringLiteral("本系统设定，必须要选择入帐部门"), box::vbInformation, DepartTitle);
    }
    // Skipped when the stored name is still listed. Otherwise only a confirmed name or a refusal
    // to go on ends it; a declined confirmation empties depart and brings the picker up again.
    while (depart.isEmpty()) {
        depart = runDepartmentPicker();
        if (!depart.isEmpty()) {
            if (box::MsgBox(QStringLiteral("是否要确认以 ") + depart + QStringLiteral(" 为本机的默认入帐部门？\r\n\r\n")
                                + QStringLiteral("确认后如要修改，请到sys.ini文件中去处理。"),
                            box::vbYesNo | box::vbQuestion | box::vbDefaultButton2, DepartTitle)
                != box::vbYes)
                depart.clear();
        } else if (box::MsgBox(QStringLiteral("必须要选择入帐部门才可以进入系统，是否继续?"), box::vbYesNo | box::vbQuestion,
                               DepartTitle)
                   != box::vbYes) {
            return false;
        }
    }
    AcDepart = depart;
    ini.write(DepartSection, DepartKey, AcDepart);
    return true;
}

} // namespace mainwin
