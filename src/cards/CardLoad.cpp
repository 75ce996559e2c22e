#include "cards/CardLoad.h"

#include "cards/CardPayInfo.h"
#include "core/ErrorLog.h"
#include "core/ServerTime.h"
#include "mainwin/CheckoutHandOff.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QDate>
#include <optional>

using namespace box;

namespace cards {

namespace {

const QString Tip = QStringLiteral("提示");

// What the card type says about the first card's discount; read in the
// type step, applied once the row is shown.
struct TypeRules {
    bool found = false;
    bool zero = false;        // BrokeDisabled_Zero
    bool lessPay = false;     // BrokeDisabled_LessPay
    QString repCardType;      // BrokeDisabled_RepCardType
};

// A date column read as the server wrote it ("yyyy-mm-dd[ hh:mm:ss]").
QDate dateOf(const QString& text)
{
    return QDate::fromString(text.trimmed().left(10), QStringLiteral("yyyy-MM-dd"));
}

// Today by the server's clock.
QDate serverToday()
{
    const QDateTime now = wsclock::parse(GetServerTime());
    return (now.isValid() ? now : wsclock::now()).date();
}

void disableDiscount(CardPayInfo& row)
{
    row.BrokeRate = Money::fromInt(1);
    row.NoBrokeBL = true;
}

// Gift money gained by top-ups in the last `hours` hours by the server's
// clock, capped at the row's gift balance. A fraction of a minute is cut off,
// as the server's date arithmetic does.
Money acLimitGiftMoney(db::Database& db, const QString& cardNo, Money hours, Money giftMoney)
{
    const qint64 minutes = (hours * Money::fromInt(60)).wholePart();
    const Money sum = Money::fromDb(db.scalar(
        QStringLiteral("SELECT SUM(Gain_GiftMoney) FROM Card_UseList WHERE CardNo = ? AND BillCode LIKE ? "
                       "AND RecvTime >= DATEADD('minute', ?, GETDATE())"),
        {cardNo, QStringLiteral("%充值%"), -minutes}));
    if (sum <= Money()) return {};
    return std::min(sum, giftMoney);
}

// The card type's fields of the row; the rules for the first card's
// discount are handed back.
TypeRules loadCardType(db::Database& db, CardReadView& view, int r)
{
    CardPayInfo& row = PayCards()[r];
    TypeRules rules;
    const db::RecordSet rs = db.query(QStringLiteral("SELECT * FROM CardTypes WHERE CardType = ?"), {row.CardType});
    if (rs.isEmpty()) return rules;
    const db::Row& t = rs.first();
    rules.found = true;
    row.JiFen_Multiple = t.money(QStringLiteral("JiFen_Multiple"));
    row.CardName = t.text(QStringLiteral("CardName"));
    row.BrokeRate = t.isNull(QStringLiteral("BrokeRate")) ? Money::fromInt(1) : t.money(QStringLiteral("BrokeRate"));
    row.BrokeDisabled_CardPay = t.toBool(QStringLiteral("BrokeDisabled_CardPay"));
    row.BrokeDisabled_GiftMoneyPay = t.toBool(QStringLiteral("BrokeDisabled_GiftMoneyPay"));
    row.GiftMoneyPayRate = t.money(QStringLiteral("GiftMoneyPayRate"));
    if (t.toBool(QStringLiteral("BrokeCustom")) && r == 1) {
        view.showCustomBroke();
        InputCustomBroke(db, view);
    }
    rules.zero = t.toBool(QStringLiteral("BrokeDisabled_Zero"));
    rules.lessPay = t.toBool(QStringLiteral("BrokeDisabled_LessPay"));
    rules.repCardType = t.text(QStringLiteral("BrokeDisabled_RepCardType")).trimmed();

    row.ACLimitGiftMoney = Money();
    const Money hours = t.money(QStringLiteral("GiftMoneyACLimit"));
    if (hours > Money()) {
        row.ACLimitGiftMoney = acLimitGiftMoney(db, row.CardNo, hours, row.GiftMoney);
        if (row.ACLimitGiftMoney > Money())
            MsgBox(QStringLiteral("请注意，系统设置了该卡近期充值获取的赠送金额不允许使用，总额为：")
                       + row.ACLimitGiftMoney.toString(),
                   vbOKOnly);
    }
    return rules;
}

// The card's first items of kind "保健" into the row's item arrays; true
// when any of its items has a count left.
bool loadCardItems(db::Database& db, int r)
{
    CardPayInfo& row = PayCards()[r];
    row.CardItemID.fill(0);
    row.CardItemPriceID.fill(QString());
    row.CardItemFreeBL.fill(QString());
    row.CardItemReMainNum.fill(Money());
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT ID, PriceID, FreeBL, ReMainNum FROM Card_Item_Prices WHERE CardNo = ? AND PriceType = ? "
                       "ORDER BY ID"),
        {row.CardNo, QStringLiteral("保健")});
    bool itemsLeft = false;
    int k = 0;
    for (const db::Row& item : rs) {
        const Money left = item.money(QStringLiteral("ReMainNum"));
        if (left > Money()) itemsLeft = true;
        if (k >= CardItemSlots) continue;
        row.CardItemID[k] = static_cast<qint32>(item.toInt(QStringLiteral("ID")));
        row.CardItemPriceID[k] = item.text(QStringLiteral("PriceID"));
        row.CardItemFreeBL[k] = item.toBool(QStringLiteral("FreeBL")) ? QStringLiteral("1") : QStringLiteral("0");
        row.CardItemReMainNum[k] = left;
        ++k;
    }
    return itemsLeft;
}

// The first card's zero- and short-balance rules. A reload after a top-up
// runs the zero-balance rule again but keeps the decision on a short
// balance taken when the card came.
void firstCardRules(db::Database& db, CardReadView& view, const TypeRules& rules, bool reload)
{
    CardPayInfo& row = PayCards()[1];
    if (rules.zero && row.RemainNum + row.GiftMoney <= Money()) {
        disableDiscount(row);
        MsgBox(QStringLiteral("请注意：该卡余额为零，将禁止折扣！"), vbExclamation, view.caption());
    }
    if (reload || (rules.repCardType.isEmpty() && !rules.lessPay) || row.NoBrokeBL) return;
    CalcuCardSum(view);
    if (view.discountedBillTotal() <= row.RemainNum + row.GiftMoney) return;
    if (rules.lessPay) {
        disableDiscount(row);
        MsgBox(QStringLiteral("请注意：该卡余额不足，将禁止折扣！"), vbExclamation, view.caption());
        return;
    }
    const db::RecordSet rs = db.query(QStringLiteral("SELECT * FROM CardTypes WHERE CardType = ?"), {rules.repCardType});
    if (rs.isEmpty()) {
        disableDiscount(row);
        MsgBox(QStringLiteral("请注意：该卡余额不足，并且未找到代替折扣的卡类型，将禁止折扣！"), vbExclamation,
               view.caption());
        return;
    }
    const db::Row& t = rs.first();
    row.BrokeRate = t.isNull(QStringLiteral("BrokeRate")) ? Money::fromInt(1) : t.money(QStringLiteral("BrokeRate"));
    row.RepCardType = t.text(QStringLiteral("CardType"));
    MsgBox(QStringLiteral("请注意：该卡余额不足，将使用卡类型：") + t.text(QStringLiteral("CardName"))
               + QStringLiteral("  的折扣率代替！"),
           vbExclamation, view.caption());
}

// The card of `cardNo`, or when that is empty of its chip identifier
// `idCardNo`; none when no card has it. An empty key would match a card
// whose number or chip is blank.
std::optional<CardFacts> readCard(db::Database& db, const QString& cardNo, const QString& idCardNo)
{
    db::RecordSet rs;
    if (!cardNo.isEmpty())
        rs = db.query(QStringLiteral("SELECT * FROM Cards WHERE CardNo = ?"), {cardNo});
    else if (!idCardNo.isEmpty())
        rs = db.query(QStringLiteral("SELECT * FROM Cards WHERE IDCardNo = ?"), {idCardNo});
    if (rs.isEmpty()) return std::nullopt;
    const db::Row& r = rs.first();
    CardFacts card;
    card.cardNo = r.text(QStringLiteral("CardNo"));
    card.bossCardNo = r.text(QStringLiteral("BossCardNo")).trimmed();
    card.cardType = r.text(QStringLiteral("CardType"));
    card.password = r.text(QStringLiteral("PassWord"));
    card.lost = !r.isNull(QStringLiteral("LostDate"));
    card.paused = !r.isNull(QStringLiteral("PauseTime"));
    card.registered = !r.text(QStringLiteral("ReplDay")).trimmed().isEmpty();
    card.endDay = dateOf(r.text(QStringLiteral("EndDay")));
    card.birthday = dateOf(r.text(QStringLiteral("Birthday")));
    card.remainNum = r.money(QStringLiteral("RemainNum"));
    card.jiFen = r.money(QStringLiteral("JiFen"));
    card.giftMoney = r.money(QStringLiteral("GiftMoney"));
    card.lockMoney = r.money(QStringLiteral("LockMoney"));
    return card;
}

// Asks the card's password, three tries at most; false when not given.
bool passwordGiven(CardReadView& view, const QString& password)
{
    for (int tries = 1;; ++tries) {
        const QString answer = view.askPassword(QStringLiteral("请输入密码:"));
        if (answer.isEmpty()) return false;
        if (answer == password) return true;
        MsgBox(QStringLiteral("密码错，请重新输入"), vbCritical, view.caption());
        if (tries >= 3) {
            MsgBox(QStringLiteral("输入错误已超过三次!"), vbInformation, view.caption());
            return false;
        }
    }
}

// The checks and questions before a card takes a new row: not twice on the
// bill, its use limit, its password, a free row, its open arrears; then the
// birthday note. The row it may take, 0 when it is not loaded.
int newCardRow(db::Database& db, CardReadView& view, const CardFacts& card, const CardCheck& check,
               const QString& suppCardNo, bool askPassWord)
{
    if (CardRowOf(card.cardNo) != 0) {
        MsgBox(QStringLiteral("同一张卡不可以同时使用两次或以上"), vbInformation, view.caption());
        return 0;
    }
    if (!CheckCardTimesLimit(db, view, card.cardType, card.cardNo)) return 0;
    if (askPassWord && !card.password.isEmpty() && !passwordGiven(view, card.password)) return 0;

    const int r = FirstFreeCardRow();
    if (r == 0) return 0;

    const QVariant arrears = db.scalar(
        QStringLiteral("SELECT SUM(QianKuanMoney) FROM Card_AC_QianKuan WHERE CardNo = ? AND RecvTime IS NULL"), {card.cardNo});
    if (!arrears.isNull()
        && MsgBox(QStringLiteral("该卡还有欠款") + Money::fromDb(arrears).toString() + QStringLiteral(" 元 未缴，是否继续使用？"),
                  vbYesNo | vbQuestion, view.caption())
               == vbNo)
        return 0;

    if (suppCardNo.isEmpty() && check.birthday)
        MsgBox(QStringLiteral("当天(") + card.birthday.toString(QStringLiteral("MM-dd")) + QStringLiteral(")为该持卡人的生日"),
               vbInformation, view.caption());
    return r;
}

// The row's cells as loaded, and the note of a pre-authorised amount.
void showCardRow(CardReadView& view, int r, const CardPayInfo& row)
{
    view.setCell(r, CellCardNo, row.CardNo);
    view.setCell(r, CellCardName, row.CardName);
    view.setCell(r, CellRemainNum, row.RemainNum.toString());
    view.setCell(r, CellGiftMoney, row.GiftMoney.toString());
    view.setCell(r, CellJiFen, row.JiFen.toString());
    view.setCell(r, CellLockMoney, row.LockMoney.toString());
    view.setCell(r, CellBrokeRate, row.BrokeRate.toString());
    if (!row.LockMoney.isZero())
        MsgBox(QStringLiteral("请注意，该卡有预授权金额：") + row.LockMoney.toString(), vbInformation, view.caption());
}

// The typed-entry markers of the card's type: what the card may not do on
// this bill, shown as "禁用" in its cells.
void applyMarkers(CardReadView& view, int r, CardPayInfo& row, const QString& markers)
{
    if (markers.contains(QStringLiteral("NoPay"))) {
        view.setCell(r, CellRemainNum, QStringLiteral("禁用"));
        view.setCell(r, CellGiftMoney, QStringLiteral("禁用"));
        row.RemainNum = Money();
        row.GiftMoney = Money();
    }
    if (markers.contains(QStringLiteral("NoJiFen"))) {
        view.setCell(r, CellJiFen, QStringLiteral("禁用"));
        row.JiFen_Multiple = Money();
    }
    if (markers.contains(QStringLiteral("NoBroke"))) {
        view.setCell(r, CellBrokeRate, QStringLiteral("禁用"));
        disableDiscount(row);
    }
}

// Steps up to the load; false when the routine stops without the totals
// being recomputed.
bool checkAndLoad(db::Database& db, CardReadView& view, int index, QString cardNo, const QString& idCardNo,
                  const QString& suppCardNo, bool askPassWord, const QString& markers)
{
    if (index > MaxCards) return false;
    if (index > 0) {
        cardNo = PayCards()[index].CardNo;
        if (cardNo.isEmpty()) return false; // nothing to read again
    }
    const std::optional<CardFacts> found = readCard(db, cardNo.trimmed(), idCardNo.trimmed());
    if (!found) {
        MsgBox(QStringLiteral("非法卡！"), vbExclamation, Tip);
        return true;
    }
    const CardFacts& card = *found;

    if (!card.bossCardNo.isEmpty() && suppCardNo.isEmpty() && index == 0) {
        if (MsgBox(QStringLiteral("该卡已被 ") + card.bossCardNo + QStringLiteral(" 设为附属卡，是否使用主卡？"),
                   vbYesNo | vbQuestion, view.caption())
            == vbYes)
            LoadCardInfo(db, view, 0, card.bossCardNo, {}, card.cardNo, false, markers);
    }

    const CardCheck check = CheckCard(card, serverToday());
    if (!check.refusal.isEmpty()) {
        MsgBox(check.refusal, vbExclamation, Tip);
        return true;
    }

    const int r = index > 0 ? index : newCardRow(db, view, card, check, suppCardNo, askPassWord);
    if (r == 0) return false;

    CardPayInfo& row = PayCards()[r];
    FillCardRow(row, card, suppCardNo);
    const TypeRules rules = loadCardType(db, view, r);
    const bool itemsLeft = loadCardItems(db, r);
    if (itemsLeft || index == 0) view.enableRowButtons(r, itemsLeft);
    showCardRow(view, r, row);
    if (index == 0) {
        view.showPhoto(r, ReadCardPhoto(db, row.CardNo));
        view.moveEntryButtons(r + 1);
    }
    if (r == 1 && rules.found) firstCardRules(db, view, rules, index > 0);
    applyMarkers(view, r, row, markers);
    return true;
}

} // namespace


CardCheck CheckCard(const CardFacts& card, QDate today)
{
    CardCheck c;
    if (card.lost)
        c.refusal = card.cardNo + QStringLiteral(" 已挂失，不可以再使用");
    else if (card.paused)
        c.refusal = card.cardNo + QStringLiteral(" 已暂停使用，不可以使用");
    else if (card.endDay.isValid() && today > card.endDay)
        c.refusal = card.cardNo + QStringLiteral(" 卡有效使用期已过，不可以再使用！");
    else if (!card.registered)
        c.refusal = card.cardNo + QStringLiteral(" 卡并未登记，不可以使用！");
    c.birthday = card.birthday.isValid() && card.birthday.month() == today.month() && card.birthday.day() == today.day();
    return c;
}

void FillCardRow(CardPayInfo& row, const CardFacts& card, const QString& suppCardNo)
{
    row.CardNo = card.cardNo;
    row.RemainNum = card.remainNum;
    row.JiFen = card.jiFen;
    row.GiftMoney = card.giftMoney;
    row.LockMoney = std::max(card.lockMoney, Money());
    row.CardType = card.cardType;
    row.EmpCardBL = false;
    row.SuppCardNo = suppCardNo;
}

void LoadCardInfo(db::Database& db, CardReadView& view, int index, const QString& cardNo, const QString& idCardNo,
                  const QString& suppCardNo, bool askPassWord, const QString& markers)
{
    if (!checkAndLoad(db, view, index, cardNo, idCardNo, suppCardNo, askPassWord, markers)) return;
    CalcuCardSum(view);
    if (InfoKind != QStringLiteral("贵宾卡结帐")) return;
    const CardPayInfo& all = PayCards()[0];
    const Money covered = all.RemainNum + all.GiftMoney + all.UseCardPriceMoney + all.UseFreePriceMoney;
    if (covered < CardBillMoney())
        SendRoomVoice(InfoHouseCode,
                      QStringLiteral("卡余额不足消费额//还差：") + (CardBillMoney() - covered).toString()
                          + QStringLiteral("元"),
                      QStringLiteral("46"));
}

} // namespace cards
