#pragma once

#include <QString>

namespace settings { class IniFile; }

namespace mainwin {

// The display settings the main window reads at load (settings store,
// main item "收银").
struct DisplaySettings {
    bool pendingButton = false;   // column "选择" of the pending lines
    bool cancelButton = true;     // column "取消选择" of the working bill
    bool lastRoom = false;        // column "最后房间"
    bool orderQuery = true;       // menu mnuQuery_Center_Orders
    bool payRecvReport = true;    // menu mnuRptPayRecv
    bool roomTypes = false;       // room codes of the working bill with their type
};
DisplaySettings ReadDisplaySettings();

// Whether the hotel management system's tables are in the database.
bool HotelSystemPresent();

// What the window finds at load to decide its menus: rows in Other_Orders
// and Group_Booking, and this workstation's shared-card identity.
struct PresentData {
    bool otherOrders = false;
    bool groupBookings = false;
    bool remoteCard = false;
};
PresentData ReadPresentData();

// sys.ini [收银信息] 自动弹出提示窗口 (default "1"), as the text of its
// leading number: "abc" gives "0", " 1" gives "1".
QString ReadAutoShowInfo(const settings::IniFile& ini);

// The workstation's accounting department when the venue requires one
// ("是否允许选择入帐部门" = "是"): the one stored in sys.ini when S_Depart
// still lists it, else one the cashier picks (runDepartmentPicker) and
// confirms; it is written back to sys.ini. Sets AcDepart ("" when none is
// required). False when the cashier chose to end the program instead.
bool SettleAcDepart(const settings::IniFile& ini);

// A value of sys.ini as the window reads it: at most 29 bytes of GBK text
// (a character that would not fit whole is dropped), NUL characters removed.
QString IniValue(const settings::IniFile& ini, const QString& section, const QString& key,
                 const QString& defaultValue = {});

} // namespace mainwin
