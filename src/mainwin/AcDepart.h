#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace db { class Database; }
namespace settings { class IniFile; }

// The workstation's accounting department: when 收银 / "是否允许选择入帐部门"
// is "是", the main window needs one when it loads; it is taken from sys.ini
// [收银] 默认的入帐部门 when S_Depart still has it, otherwise the cashier
// picks one (frmSelectAcDepart), and it is written back to sys.ini.
namespace mainwin {

// The department for the run; "" when none is asked for.
extern QString AcDepart;

inline const QString kAcDepartSection = QStringLiteral("收银");
inline const QString kAcDepartKey = QStringLiteral("默认的入帐部门");

// The names offered: S_Depart rows with a Code and a Name, by Name.
QStringList DepartmentNames(db::Database& conn);

// Shows the picker modally: returns the chosen name, "" when cancelled.
using DepartmentPicker = std::function<QString()>;
// The window registers itself here (frmSelectAcDepart::registerPicker);
// tests register a scripted one.
void setDepartmentPicker(DepartmentPicker picker);

// The main window's load step. Sets AcDepart; false when the cashier chose
// to end the program without a department (the caller then ends it before
// showing anything). Questions go through the message boxes. A database
// error reaches the caller.
bool LoadAcDepart(db::Database& conn, const settings::IniFile& ini);

// The main window's caption with the cashier and, when there is one, the
// department.
QString MainCaption(const QString& userCode);

} // namespace mainwin
