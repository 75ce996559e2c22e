/*
 * Decides whether a pressed top-up may go ahead and collects the figures to be written.
 * ValidateTopUp fills one TopUpValues step by step: first the state of the credited card, then the
 * payment and its authorisations, last the template's gains or the typed amounts. The first check
 * that fails ends the run, and the half-filled values are dropped. Later steps build on earlier
 * ones: the type rule needs the card type read before it, and the new end of validity needs the
 * current end, the server time and the template's months.
 */
#include "cardservice/TopUpValidation.h"

#include "cardservice/CardOperations.h"
#include "cardservice/TopUpTransaction.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QCoreApplication>

namespace cardservice {

// Both dates are cut to "yyyy-mm-dd", where text order is date order, so plain string comparison
// works. With an end of 2024-03-10, a time of 2024-05-31 09:00:00 and 1 month, today is later, so
// the count starts at 2024-05-31 and gives 2024-06-30. An end that is today or later stays the
// start unless fromOperationDate is set.
QString NewEndOfValidity(const QString& currentEnd, const QString& time, int months, bool fromOperationDate)
{
    QString start = currentEnd.left(10);
    const QString today = time.left(10);
    // An expired card (or the setting) counts the months from today.
    if (fromOperationDate || today > start) start = today;
    return AddMonthsClamped(start, months);
}

namespace {

// Takes the clock of the database server, not of the workstation. 19 characters is the length of
// "yyyy-mm-dd hh:mm:ss", so fractions of a second are cut off.
QString serverNow(db::Database& db)
{
    return db.scalar(QStringLiteral("SELECT GETDATE() AS Now")).toString().left(19);
}

void say(const TopUpWindowState& w, const QString& text, int icon = box::vbInformation)
{
    box::MsgBox(text, icon | box::vbOKOnly, w.panel.caption);
}

// The card type rule of a template that sets a type: new type, its name and
// the old type, or all empty when the type stays. False (message shown) when
// the template's type does not exist.
bool cardTypeChange(db::Database& db, const TopUpWindowState& w, const TopUpTemplate& t, TopUpValues& v)
{
    // A template without a type leaves newType, newTypeName and oldType empty, which stands for no
    // change.
    if (t.setCardType.isEmpty()) return true;
    const db::RecordSet target = db.query(
        QStringLiteral("SELECT CardType, CardName, CardRank FROM CardTypes WHERE CardType = ?"), {t.setCardType});
    if (target.isEmpty()) {
        say(w, QStringLiteral("该充值模板升级后的卡类型：") + t.setCardType + QStringLiteral(" 不存在！"));
        return false;
    }
    // This comes after the existence check, so a template naming a type that CardTypes lacks is
    // refused even when the card already has that type.
    if (t.setCardType.compare(v.cardType, Qt::CaseInsensitive) == 0) return true;
    const QString name = target.first().text(QStringLiteral("CardName"));
    v.newType = t.setCardType;
    v.newTypeName = name.isEmpty() ? QStringLiteral("0") : name;
    v.oldType = v.cardType;
    // The ranks are compared unless the setting reads exactly "是"; without a setting the default
    // "否" applies.
    if (GetSystemSetup(db, SetupMain, TopUpDowngradeSetting, QStringLiteral("否")) == QStringLiteral("是")) return true;
    const db::RecordSet present =
        db.query(QStringLiteral("SELECT CardRank FROM CardTypes WHERE CardType = ?"), {v.cardType});
    // Only a strictly lower rank cancels the change: from rank 3 to rank 2 the type stays, from 3
    // to 3 it changes. When the card's present type has no CardTypes row there is nothing to
    // compare and the change stands.
    if (!present.isEmpty()
        && target.first().toInt(QStringLiteral("CardRank")) < present.first().toInt(QStringLiteral("CardRank"))) {
        // A lower rank is not taken: the top-up goes on with the type kept.
        v.newType.clear();
        v.newTypeName.clear();
        v.oldType.clear();
    }
    return true;
}

// Gives the items in ID order; a card without items gives an empty list, which is no error.
QList<HeldCardItem> heldItems(db::Database& db, const QString& cardNo)
{
    QList<HeldCardItem> out;
    const db::RecordSet rows = db.query(
        QStringLiteral("SELECT ID, PriceType, PriceID, FreeBL, ItemMoney, AccountMoney, RemainNum, ExpireDate, TimesLimit "
                       "FROM Card_Item_Prices WHERE CardNo = ? ORDER BY ID"),
        {cardNo});
    for (const db::Row& r : rows) {
        HeldCardItem h;
        h.id = r.toInt(QStringLiteral("ID"));
        h.priceType = r.text(QStringLiteral("PriceType"));
        h.priceId = r.text(QStringLiteral("PriceID"));
        h.freeBL = r.toBool(QStringLiteral("FreeBL")) ? 1 : 0;
        h.itemMoney = r.money(QStringLiteral("ItemMoney"));
        h.accountMoney = r.money(QStringLiteral("AccountMoney"));
        h.remainNum = r.money(QStringLiteral("RemainNum"));
        h.expireDate = r.text(QStringLiteral("ExpireDate"));
        h.timesLimit = r.text(QStringLiteral("TimesLimit"));
        out << h;
    }
    return out;
}

} // namespace

std::optional<TopUpValues> ValidateTopUp(db::Database& db, const TopUpWindowState& w, const TopUpHooks& hooks)
{
    if (hooks.acCheck && !hooks.acCheck()) return std::nullopt;

    TopUpValues v;
    v.panel = w.panel;
    v.panel.mode = PayPanelMode::TopUp;
    v.cardText = w.cardText;
    // From here on the checks look at the card that gets the money: the master card when one was
    // chosen, else the card typed.
    v.creditCardNo = w.creditCardNo.isEmpty() ? w.cardText : w.creditCardNo;
    v.creditedToMaster = !w.creditCardNo.isEmpty();
    v.cardTypeName = w.cardTypeName;
    v.templateMode = !w.panel.amountMode;
    v.printCardFace = w.printCardFace;
    const QString& c = v.creditCardNo;

    // A card still owing arrears is never topped up.
    const QVariant owed = db.scalar(
        QStringLiteral("SELECT SUM(QianKuanMoney) FROM Card_AC_QianKuan WHERE CardNo = ? AND RecvTime IS NULL"), {c});
    // SUM over no rows is NULL, so this asks whether unpaid arrears rows exist, not whether their
    // total is above zero.
    if (!owed.isNull()) {
        say(w, QStringLiteral("卡号 ") + c + QStringLiteral(" 还有欠款") + Money::fromDb(owed).toString()
                   + QStringLiteral(" 元，不可以充值!"));
        return std::nullopt;
    }

    const db::RecordSet cards = db.query(
        QStringLiteral("SELECT RemainNum, GiftMoney, JiFen, CardType, EndDay, LostDate, ReplDay FROM Cards WHERE CardNo = ?"),
        {c});
    if (cards.isEmpty()) {
        say(w, QStringLiteral("卡号 ") + c + QStringLiteral(" 该卡号不存在"));
        return std::nullopt;
    }
    const db::Row& card = cards.first();
    if (!card.text(QStringLiteral("LostDate")).isEmpty()) {
        // The window is emptied before the message opens; the text still has the number because c
        // refers to the copy in v.
        if (hooks.clearWindow) hooks.clearWindow();
        say(w, QStringLiteral("卡号 ") + c + QStringLiteral(" 已挂失，不可以充值！"));
        return std::nullopt;
    }
    // ReplDay works the other way round from LostDate: here the empty column is the reason to
    // refuse.
    if (card.text(QStringLiteral("ReplDay")).isEmpty()) {
        if (hooks.clearWindow) hooks.clearWindow();
        say(w, QStringLiteral("卡号 ") + c + QStringLiteral(" 未发行，不可以充值！"));
        return std::nullopt;
    }
    v.remainNum = card.money(QStringLiteral("RemainNum"));
    v.giftMoney = card.money(QStringLiteral("GiftMoney"));
    v.jiFen = card.money(QStringLiteral("JiFen"));
    v.cardType = card.text(QStringLiteral("CardType"));
    const QString now = serverNow(db);
    // A card without an end date counts as ending today, so an extension starts from today.
    v.currentEnd = card.isNull(QStringLiteral("EndDay")) || card.text(QStringLiteral("EndDay")).isEmpty()
                       ? now.left(10)
                       : card.text(QStringLiteral("EndDay")).left(10);

    v.received = w.panel.received;
    v.mobile = w.panel.mobile;
    // Arrears only by template and never beside a paying card.
    v.arrears = v.templateMode && !w.panel.payByCard ? w.panel.arrears : Money();
    // The panel copy gets the corrected arrears too, so the checks that are handed v.panel work
    // with the same amount as v.arrears.
    v.panel.arrears = v.arrears;

    // With a paying card, CheckPayingCard takes the place of the payment method, price and
    // collection checks in the other branch.
    if (w.panel.payByCard) {
        if (!CheckPayingCard(db, v.panel, v.checked)) return std::nullopt;
    } else {
        if (w.panel.payMentCode.isEmpty()) {
            say(w, QStringLiteral("请选择收款方式"));
            return std::nullopt;
        }
        // The three parts must meet the template's price exactly: 500 is covered by 300 received,
        // 150 arrears and 50 mobile, while 499 or 501 in total is refused. Amount mode has no
        // price to compare.
        if (v.templateMode && w.price != v.received + v.arrears + v.mobile) {
            say(w, QStringLiteral("收款金额不等于售价"));
            return std::nullopt;
        }
        if (!ConfirmCollection(v.panel)) return std::nullopt;
        if (!CheckSeveralMethods(v.panel)) return std::nullopt;
    }
    if (v.mobile > Money() && !CheckMobileOrders(db, v.panel, v.checked)) return std::nullopt;
    if (!CheckSaleUser(v.panel, v.checked)) return std::nullopt;
    // Authorisation follows the payment checks, so nobody is asked to approve a payment that those
    // have already refused.
    if (!AuthoriseOperation(db, v.panel, hooks.dialogs)) return std::nullopt;
    if (!AuthorisePayMethods(db, v.panel, hooks.dialogs, v.checked)) return std::nullopt;

    QCoreApplication::processEvents();
    // The time is read again because the dialogs above may have stayed open for long. If midnight
    // passed meanwhile, a currentEnd filled in from the earlier reading is now yesterday, and
    // NewEndOfValidity then counts from the new day.
    v.time = serverNow(db);

    if (v.templateMode) {
        // No template chosen and a template no longer found end in the same message.
        const std::optional<TopUpTemplate> t = w.templateId ? ReadTemplate(db, *w.templateId) : std::nullopt;
        if (!t) {
            say(w, QStringLiteral("充值时发生错误，未找到充值模板"), box::vbCritical);
            return std::nullopt;
        }
        v.money = t->gainMoney;
        v.gift = t->gainGiftMoney;
        v.points = t->gainPoints;
        // Only whole months count, so 3.5 gives 3; with 0 the extension below is skipped and
        // newEnd stays empty.
        v.months = int(t->setValidity.wholePart());
        if (!cardTypeChange(db, w, *t, v)) return std::nullopt;
        v.templateItems = ReadTemplateItems(db, t->id);
        v.cardItems = heldItems(db, c);
        v.templateText = w.templateName;
        v.templateId = t->id;
    } else {
        // Amount mode sets nothing else: points, months, card type and item lists keep their empty
        // defaults, so validity and type do not change.
        v.money = w.typedAmount;
        v.gift = w.typedGift;
    }

    if (v.months > 0) {
        bool ok = false;
        // Only a setting that parses to 1 counts from the operation's date. Text that is no number
        // leaves ok false and counts from the card's end, as 0 does.
        const Money from = Money::parse(GetSystemSetup(db, SetupMain, TopUpExtendFromSetting, QStringLiteral("0"),
                                                       QStringLiteral("0.卡有效结束时间,1.当前时间")),
                                        &ok);
        v.newEnd = NewEndOfValidity(v.currentEnd, v.time, v.months, ok && from == Money::fromInt(1));
    }

    v.remark = w.remark;
    v.remark.remove(u'\'').remove(u'"');
    if (hooks.setRemark) hooks.setRemark(v.remark);
    // Built from the window state as it was pressed, so the quotes removed from v.remark are not
    // removed in w.
    v.request = TopUpRequest(w);
    return v;
}

} // namespace cardservice
