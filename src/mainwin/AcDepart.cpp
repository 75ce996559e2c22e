/*
 * Settles which department this workstation books to before the main window appears. LoadAcDepart
 * checks the system setting, tries the name in the ini file against S_Depart, and otherwise loops
 * through the registered picker until a name is confirmed or the cashier gives up. The result
 * lands in AcDepart, from which MainCaption builds its department part, so the caption is complete
 * only after loading.
 */
#include "mainwin/AcDepart.h"

#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/settings/IniFile.h"

namespace mainwin {

QString AcDepart;

namespace {

DepartmentPicker& picker()
{
    // Built at the first call, so a picker can be registered at any point of static
    // initialisation.
    static DepartmentPicker p;
    return p;
}

const QString kTitle = QStringLiteral("部门选择");

} // namespace

void setDepartmentPicker(DepartmentPicker p)
{
    picker() = std::move(p);
}

QStringList DepartmentNames(db::Database& conn)
{
    QStringList names;
    for (const db::Row& r : conn.query(QStringLiteral("SELECT Name FROM S_Depart WHERE Code <> '' AND Name <> '' "
                                                      "ORDER BY Name")))
        names << r.text(QStringLiteral("Name"));
    return names;
}

bool LoadAcDepart(db::Database& conn, const settings::IniFile& ini)
{
    AcDepart.clear();
    // A missing setting counts as "否". Whenever the answer is not "是", loading succeeds with
    // AcDepart empty and the ini file is not read.
    if (GetSystemSetup(conn, QStringLiteral("收银"), QStringLiteral("是否允许选择入帐部门"), QStringLiteral("否")) != u"是")
        return true;
    // The older file functions stop at a zero character.
    PassValue2 = ini.read(kAcDepartSection, kAcDepartKey).section(QChar(0), 0, 0);
    // PassValue2 is the working copy, and empty means still undecided: a name unknown to S_Depart
    // is cleared and so enters the loop below, while a known one skips it.
    if (!PassValue2.isEmpty()) {
        if (conn.query(QStringLiteral("SELECT Name FROM S_Depart WHERE Code <> '' AND Name = ?"), {PassValue2})
                .isEmpty()) {
            box::MsgBox(QStringLiteral("本机所设置的入帐部门在本系统中不存在，请重新选择"), box::vbInformation, kTitle);
            PassValue2.clear();
        }
    } else {
        box::MsgBox(QStringLiteral("本系统设定，必须要选择入帐部门"), box::vbInformation, kTitle);
    }
    while (PassValue2.isEmpty()) {
        // With no picker registered this acts like a cancelled one, and the cashier is asked
        // whether to go on.
        const QString chosen = picker() ? picker()() : QString();
        if (!chosen.isEmpty()) {
            PassValue2 = chosen;
            if (box::MsgBox(QStringLiteral("是否要确认以 ") + chosen + QStringLiteral(" 为本机的默认入帐部门？\n\n"
                                                                                "确认后如要修改，请到sys.ini文件中去处理。"),
                            box::vbYesNo | box::vbQuestion | box::vbDefaultButton2, kTitle)
                != box::vbYes)
                PassValue2.clear();
        } else if (box::MsgBox(QStringLiteral("必须要选择入帐部门才可以进入系统，是否继续?"), box::vbYesNo | box::vbQuestion,
                               kTitle)
                   != box::vbYes) {
            return false;
        }
    }
    AcDepart = PassValue2;
    // Reached only with a department settled; giving up returns earlier, leaving AcDepart empty
    // and the ini file as it was.
    ini.write(kAcDepartSection, kAcDepartKey, AcDepart);
    return true;
}

QString MainCaption(const QString& userCode)
{
    QString caption = QStringLiteral("沐澜---收银系统           操作员：") + userCode;
    if (!AcDepart.isEmpty()) caption += QStringLiteral("   入帐部门：") + AcDepart;
    return caption;
}

} // namespace mainwin
