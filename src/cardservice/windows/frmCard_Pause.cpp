/*
 * Describes the list of paused cards as data and handles ending a pause. PausedCardsMember fills a
 * CardListMember with the columns, captions and toolbar that CardListFrame is built from. The one
 * button with its own action leads to EndSelectedPause, which passes the card number of the
 * current row to ResumeCard and then reloads the list. RegisterPauseWindows ties the list and the
 * dialog for adding a pause to the window names they are opened by.
 */
#include "cardservice/CardOperations.h"
#include "cardservice/windows/frmCard_Pause.h"

#include "app/windows/frmAffirm.h"
#include "cardservice/CardPause.h"
#include "cardservice/windows/RegisterCardServiceWindows.h"
#include "cardservice/windows/frmCard_Pause_Add.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/OwnerWindow.h"

namespace cardservice {

namespace {

CardListButton button(CardListButton::Kind kind, const char* caption)
{
    CardListButton b;
    b.kind = kind;
    b.caption = QString::fromUtf8(caption);
    return b;
}

CardListButton open(const char* caption, const char* window, bool queryAfter)
{
    CardListButton b = button(CardListButton::Open, caption);
    b.window = QString::fromUtf8(window);
    b.queryAfter = queryAfter;
    return b;
}

} // namespace

CardListMember PausedCardsMember(db::Database& db, std::function<QString()> affirm)
{
    CardListMember m;
    m.name = QStringLiteral("frmCard_Pause");
    m.caption = PauseCaption;
    m.list = CardList::PausedCards;
    m.gridCaption = QStringLiteral("已暂停使用的贵宾卡列表");
    m.pickerNames[0] = QStringLiteral("DTP1");
    m.pickerNames[1] = QStringLiteral("DTP2");

    grid::GridColumn type = grid::gridColumn("卡类型", "CardType");
    type.translate = true;
    try {
        type.valueList = CardTypeNames(db);
    } catch (const db::DbError& e) {
        // The column then shows the stored codes.
        qWarning("frmCard_Pause: card types not read: %s", qPrintable(e.reason()));
    }
    const QString day = QStringLiteral("yyyy-MM-dd");
    // The first argument is the caption, the second the field. EndSelectedPause finds the card
    // number by the caption 卡号, so renaming that column here means changing it there too.
    m.columns = {grid::gridColumn("Id", "Id"),
                 grid::gridColumn("卡号", "CardNo"),
                 type,
                 grid::gridColumn("隶属主卡", "BossCardNo"),
                 grid::gridColumn("客户名称", "ClientName"),
                 grid::gridColumn("有效开始日期", "StartDay", day),
                 grid::gridColumn("有效结束日期", "EndDay", day),
                 grid::gridColumn("联系电话", "Tele"),
                 grid::gridColumn("联系地址", "Addr"),
                 grid::gridColumn("暂停操作员", "PauseUser"),
                 grid::gridColumn("暂停时间", "PauseTime")};

    CardListButton end = button(CardListButton::Custom, "撤消暂停");
    // The query follows only what it did (EndSelectedPause decides).
    end.queryAfter = false;
    // affirm is captured by value because the action runs after this function and its parameter
    // are gone.
    end.action = [affirm](CardListFrame& list) { EndSelectedPause(list, affirm); };
    m.buttons = {button(CardListButton::Query, "查 询"),
                 open("暂停使用", "frmCard_Pause_Add", true),
                 end,
                 open("变更记录", "frmCard_Pause_List", false),
                 button(CardListButton::Close, "退  出")};
    return m;
}

void EndSelectedPause(CardListFrame& list, const std::function<QString()>& affirm)
{
    grid::DataGrid* grid = list.TDBGrid1;
    if (grid->currentRow() < 0) return;
    const QString cardNo = grid->cellText(QStringLiteral("卡号"));

    PauseHooks hooks;
    hooks.userCode = CurUserCode;
    // An empty function falls back to frmAffirm, shown over the list; calling an empty
    // std::function would throw bad_function_call.
    hooks.affirm = affirm ? affirm : std::function<QString()>([&list] {
        frmAffirm dialog(&list);
        dialog.exec();
        return AffirmUserCode;
    });
    hooks.serverTime = [] { return GetServerTime(); };
    const PauseResult r = ResumeCard(db::AdoConn(), cardNo, hooks);
    // Done and Reload both mean the row is out of date, so the list is read again; with other
    // outcomes it stays untouched. The message comes after the query, so the user sees it over the
    // refreshed list.
    if (r.outcome != PauseResult::Done && r.outcome != PauseResult::Reload) return;
    // The card leaves the list.
    list.Query();
    if (r.outcome == PauseResult::Done) box::MsgBox(ResumeDoneText, box::vbInformation, PauseCaption);
}

void RegisterPauseWindows()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmCard_Pause"), [] {
        CardListFrame w(PausedCardsMember(db::AdoConn()), ui::ownerWindow());
        w.exec();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmCard_Pause_Add"), [] {
        frmCard_Pause_Add w(ui::ownerWindow());
        w.exec();
    });
}

} // namespace cardservice
