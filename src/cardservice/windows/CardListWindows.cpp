/*
 * Describes the card-service lists as data for CardListFrame and registers each under its window
 * name. Every member function returns a fresh CardListMember with the title, the kind of query,
 * the columns, the toolbar and, where the list offers a receipt, the reprint hook; small helpers
 * build the columns and buttons. RegisterListWindows() stores a callback for each one, so a window
 * is built from a newly made description whenever its name is opened. Some cells and footers are
 * addressed by heading text, so headings act as keys as well as labels.
 */
#include "cardservice/windows/CardListFrame.h"

#include "cardservice/CardBossChange.h"
#include "app/windows/frmAffirm.h"
#include "cardservice/CardItemConvert.h"
#include "cardservice/CardJFExchange.h"
#include "cardservice/CardLostReplace.h"
#include "cardservice/CardPreAuth.h"
#include "cardservice/CardReceipt.h"
#include "cardservice/CardVirement.h"
#include "cardservice/windows/RegisterCardServiceWindows.h"
#include "core/LoginState.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "ui/windows/OwnerWindow.h"

namespace cardservice {

namespace {

const QString TimeShown = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Makes a column that shows a text in place of a stored code. Each pair holds the code first, as
// text, and the wording second.
grid::GridColumn translated(const char* caption, const char* field, QVector<QPair<QString, QString>> list)
{
    grid::GridColumn c = grid::gridColumn(caption, field);
    c.translate = true;
    c.valueList = std::move(list);
    return c;
}

// The captions are UTF-8 literals, so they need fromUtf8 and would be garbled as Latin-1. Fields
// not set here keep the struct's defaults, among them queryAfter = true and sameStatement = false.
CardListButton button(CardListButton::Kind kind, const char* caption, const char* key)
{
    CardListButton b;
    b.kind = kind;
    b.caption = QString::fromUtf8(caption);
    b.key = QString::fromUtf8(key);
    return b;
}
CardListButton query(const char* caption, const char* key = "")
{
    return button(CardListButton::Query, caption, key);
}
CardListButton separator() { return button(CardListButton::Separator, "", ""); }
// The window is named, not linked, so the name has to be one registered with mainwin. queryAfter
// stays true: once the window has closed, the list is queried with the boxes as they stand.
CardListButton open(const char* caption, const char* key, const char* window)
{
    CardListButton b = button(CardListButton::Open, caption, key);
    b.window = QString::fromUtf8(window);
    return b;
}
CardListButton reprint(const char* caption, const char* key = "")
{
    return button(CardListButton::Reprint, caption, key);
}
CardListButton printList(const char* caption, const char* key = "")
{
    return button(CardListButton::PrintGrid, caption, key);
}
CardListButton quit(const char* caption, const char* key = "")
{
    return button(CardListButton::Close, caption, key);
}

} // namespace

// The buttons have no keys and are told apart by position: 1 query, 2 receipt, 3 grid print, 4
// close. Inserting a button shifts the ones after it.
CardListMember BossChangeListMember()
{
    CardListMember m;
    m.name = QStringLiteral("frmCard_BossChangeList");
    m.caption = QStringLiteral("主附卡变更记录");
    m.list = CardList::BossChange;
    // The authorising user is read from AuthUser here, while the pause and transfer lists read
    // AuthorizeUser; the field names must match what each query returns. The ID column has to
    // stay, because Reprint() takes the record number from it.
    m.columns = {grid::gridColumn("卡号", "CardNo"),
                 translated("变更类别", "ChangeType", {{QStringLiteral("0"), QStringLiteral("设置")},
                                                       {QStringLiteral("1"), QStringLiteral("撤消")}}),
                 grid::gridColumn("备注", "Remark"),
                 grid::gridColumn("授权人", "AuthUser"),
                 grid::gridColumn("操作员", "UserCode"),
                 grid::gridColumn("操作时间", "ModiTime", TimeShown),
                 grid::gridColumn("ID", "ID")};
    m.buttons = {query("  查 询  "), reprint("打印确认单"), printList("打印报表"), quit("退  出")};
    // The receipt looks for its template first and, without it, says so in an
    // information box before anything is read.
    m.reprint = &PrintBossChangeReceipt;
    return m;
}

// This list has neither a reprint button nor a hook; it queries, prints the grid and closes.
CardListMember PauseListMember()
{
    CardListMember m;
    m.name = QStringLiteral("frmCard_Pause_List");
    m.caption = QStringLiteral("贵宾卡暂停使用变更记录");
    m.list = CardList::PauseHistory;
    // A stored Type of 0 is shown as 暂停使用 and 1 as 暂停取消.
    m.columns = {grid::gridColumn("卡号", "CardNo"),
                 translated("类别", "Type", {{QStringLiteral("0"), QStringLiteral("暂停使用")},
                                             {QStringLiteral("1"), QStringLiteral("暂停取消")}}),
                 grid::gridColumn("备注", "Remark"),
                 grid::gridColumn("授权人", "AuthorizeUser"),
                 grid::gridColumn("操作员", "UserCode"),
                 grid::gridColumn("操作时间", "ModiTime", TimeShown),
                 grid::gridColumn("ID", "ID")};
    m.buttons = {query("  查 询  "), printList("打印报表"), quit("退  出")};
    return m;
}

namespace {
// Shared by the transfer list and the lost-card list, whose rows carry the same fields; just the
// headings of the two card columns differ. For a replacement, SourceCardNo is the lost card and
// TagCardNo the new one. A change here alters both lists.
QVector<grid::GridColumn> transferColumns(const char* source, const char* target)
{
    return {grid::gridColumn(source, "SourceCardNo"),
            grid::gridColumn(target, "TagCardNo"),
            grid::gridColumn("转帐金额", "VirementMoney"),
            grid::gridColumn("转帐赠送金额", "VirementGiftMoney"),
            grid::gridColumn("转帐积分", "VirementJiFen"),
            grid::gridColumn("备注", "Remark"),
            grid::gridColumn("授权人", "AuthorizeUser"),
            grid::gridColumn("操作员", "UserCode"),
            grid::gridColumn("操作时间", "ModiTime", TimeShown),
            grid::gridColumn("ID", "ID")};
}
} // namespace

CardListMember VirementListMember()
{
    CardListMember m;
    m.name = QStringLiteral("frmCard_Virement_List");
    m.caption = QStringLiteral("贵宾卡转帐记录查询");
    m.list = CardList::Virement;
    m.columns = transferColumns("转出卡号", "转入卡号");
    // Separators count as positions, so 转帐 is button 3 and the receipt is button 5. The keys find
    // the same buttons whatever their position.
    m.buttons = {query("查 询", "Query"),       separator(),
                 open("转 帐", "Virement", "frmCard_Virement"), separator(),
                 reprint("确认单", "PrintVirement"), printList("打印报表", "PrintList"),
                 quit("退 出", "Quit")};
    m.reprint = &PrintVirementReceipt;
    return m;
}

CardListMember ItemConvertListMember()
{
    CardListMember m;
    m.name = QStringLiteral("frmCard_ItemConvertMoney_List");
    m.caption = QStringLiteral("项目转金额");
    m.list = CardList::ItemConvert;
    m.columns = {grid::gridColumn("卡号", "CardNo"),
                 grid::gridColumn("兑换项目", "ItemList"),
                 grid::gridColumn("兑换金额", "ConvertMoney"),
                 grid::gridColumn("授权人", "AuthorizeUser"),
                 grid::gridColumn("备注", "Remark"),
                 grid::gridColumn("操作员", "UserCode"),
                 grid::gridColumn("操作时间", "ModiTime", TimeShown),
                 grid::gridColumn("ID", "ID")};
    // The opened window's name lacks the _List ending of this list's own name; the two are
    // registered separately, so they must stay different.
    m.buttons = {query("查 询", "Query"),       separator(),
                 open("兑 换", "Convert", "frmCard_ItemConvertMoney"), separator(),
                 reprint("确认单", "PrintConvert"), printList("打印报表", "PrintList"),
                 quit("退 出", "Quit")};
    m.reprint = &PrintConvertReceipt;
    return m;
}

CardListMember JFExchangeListMember()
{
    CardListMember m;
    m.name = QStringLiteral("frmCard_JFExchange_List");
    m.caption = QStringLiteral("贵宾卡积分兑换明细表");
    m.list = CardList::JFExchange;
    // Turns on both the sums and the colour of cancelled rows in the frame. The frame addresses
    // them by the headings 兑换数, 使用积分, 获取金额, 赠送金额 and 撤消时间, so renaming one of these columns means
    // changing CardListFrame too.
    m.footer = true;
    m.columns = {grid::gridColumn("卡号", "CardNo"),
                 grid::gridColumn("兑换模板", "TemplateName"),
                 grid::gridColumn("兑换数", "ExchangeNum"),
                 grid::gridColumn("使用积分", "UseJiFen"),
                 grid::gridColumn("获取金额", "GainMoney"),
                 grid::gridColumn("赠送金额", "GainGiftMoney"),
                 grid::gridColumn("获取项目列表", "PriceList"),
                 grid::gridColumn("备注", "Remark"),
                 grid::gridColumn("授权人", "AuthorizeUser"),
                 grid::gridColumn("操作员", "UserCode"),
                 grid::gridColumn("操作时间", "ModiTime", TimeShown),
                 grid::gridColumn("撤消人", "CancelUser"),
                 grid::gridColumn("撤消时间", "CancelTime", TimeShown),
                 grid::gridColumn("撤消授权人", "CancelAuthorizeUser"),
                 grid::gridColumn("ID", "ID")};
    // The cancellation of the current line; the list is read again whenever
    // the cancellation itself was started.
    CardListButton cancel = button(CardListButton::Custom, "兑换撤消", "Cancel");
    // Keeps afterOperation() from reading the list after every click; the action below decides
    // that itself from the result of the cancellation.
    cancel.queryAfter = false;
    // The frame comes in as an argument and not as a capture, because this description is made
    // before its window exists.
    cancel.action = [](CardListFrame& f) {
        const auto cell = [&f](const char* caption) { return f.TDBGrid1->cellValue(QString::fromUtf8(caption)).toString(); };
        JFExchangeCancelHooks h;
        h.userCode = CurUserCode;
        h.caption = f.windowTitle();
        // The dialog hands back its outcome through the global AffirmUserCode, which is read as
        // soon as exec() returns. The reference to f is good for the length of this action, so the
        // hooks must not be kept beyond it.
        h.affirm = [&f] {
            frmAffirm dialog(&f);
            dialog.exec();
            return AffirmUserCode;
        };
        // The four texts are matched by position: record, cancellation time, operator, card
        // number. Requery() is used so that a card number typed meanwhile does not change which
        // rows are listed.
        if (RunJFExchangeCancel(db::AdoConn(), {cell("ID"), cell("撤消时间"), cell("操作员"), cell("卡号")}, h)) f.Requery();
    };
    m.buttons = {query("查 询", "Query"),
                 separator(),
                 open("兑 换", "Exchange", "frmCard_JFExchange"),
                 cancel,
                 separator(),
                 reprint("确认单", "PrintExchange"),
                 printList("打印报表", "PrintList"),
                 quit("退 出", "Quit")};
    // A reprint that fails says so as the other lists do, not in the exchange window's words.
    m.reprint = [](db::Database& db, qint64 id, const QString& caption) {
        return PrintJFExchangeReport(db, id, caption, PrintFailedText);
    };
    return m;
}

CardListMember LostReplaceListMember()
{
    CardListMember m;
    m.name = QStringLiteral("frmCard_LostReplace_List");
    m.caption = QStringLiteral("贵宾卡遗失补卡查询");
    m.list = CardList::LostReplace;
    m.columns = transferColumns("遗失卡号", "补卡卡号");
    m.buttons = {query("查 询", "Query"),       separator(),
                 open("补卡", "Replace", "frmCard_LostReplace"), separator(),
                 reprint("确认单", "PrintReplace"), printList("打印报表", "PrintList"),
                 quit("退 出", "Quit")};
    m.reprint = &PrintLostReplaceReceipt;
    return m;
}

CardListMember PayAuthorizedMember()
{
    CardListMember m;
    m.name = QStringLiteral("frmCard_PayAuthorized");
    m.caption = QStringLiteral("贵宾卡结帐预授权");
    // This value makes the frame create the hand-code and status boxes and include them in the
    // filter.
    m.list = CardList::PayAuthorized;
    // Status has no value list here, so the grid receives it just as the query returns it.
    m.columns = {grid::gridColumn("状态", "Status"),
                 grid::gridColumn("卡号", "CardNo"),
                 grid::gridColumn("手牌", "HandCode"),
                 grid::gridColumn("操作员", "UserCode"),
                 grid::gridColumn("操作时间", "ModiTime", TimeShown),
                 grid::gridColumn("作废操作员", "CancelUser"),
                 grid::gridColumn("作废时间", "CancelTime", TimeShown),
                 grid::gridColumn("ID", "ID")};
    // Voiding reads the list again as it was queried.
    CardListButton cancel = button(CardListButton::Custom, "作 废", "Cancel");
    // The outcome of the voiding is not looked at: the frame goes on to afterOperation() once the
    // action returns, so the rows are read again whether or not anything was voided.
    cancel.action = [](CardListFrame& list) {
        VoidPreAuthorisation(db::AdoConn(), list.TDBGrid1->cellValue(QStringLiteral("ID")).toString(), CurUserCode,
                             list.windowTitle());
    };
    // Takes precedence over queryAfter, which is still true here, so boxes edited since the last
    // query are ignored.
    cancel.sameStatement = true;
    m.buttons = {query("查 询", "Query"),
                 separator(),
                 open("登 记", "Add", "frmCard_PayAuthorized_Add"),
                 cancel,
                 separator(),
                 printList("打印报表", "PrintList"),
                 separator(),
                 quit("退 出", "Quit")};
    return m;
}

// Has to run before any of these lists is opened by name.
void RegisterListWindows()
{
    // make is a plain function pointer captured by value, so the stored callback stays valid after
    // reg is gone. It is called once here for the name and again at each opening, so every window
    // starts from an untouched description.
    const auto reg = [](CardListMember (*make)()) {
        const QString name = make().name;
        mainwin::RegisterTaskWindow(name, [make] {
            CardListFrame w(make(), ui::ownerWindow());
            // Blocks until the window closes, after which w is destroyed. Code that opened the
            // list by name therefore continues only when the user has finished with it.
            w.exec();
        });
    };
    reg(&BossChangeListMember);
    reg(&PauseListMember);
    reg(&VirementListMember);
    reg(&ItemConvertListMember);
    reg(&JFExchangeListMember);
    reg(&LostReplaceListMember);
    reg(&PayAuthorizedMember);
}

} // namespace cardservice
