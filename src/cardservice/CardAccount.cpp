/*
 * Reads a card's display data, ledger, totals, open arrears and photo, and writes loss reports and
 * logout marks. The reads look a card up by its number and return plain values, with an empty
 * optional or text where there is nothing to show. A loss report runs from the cashier's answers
 * in RunLossReport to MarkCardLost, whose result picks the closing message. PassCardHubGate keeps
 * its state in the caller's flag, so one confirmation serves later operations while that flag
 * stays true.
 */
#include "cardservice/CardAccount.h"

#include "app/UserRole.h"
#include "cards/CardLoad.h"
#include "cardservice/CardOperations.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/db/RecordSet.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QDate>
#include <QFile>

namespace cardservice {

// The order is shared by position: LedgerTotals puts the sum of entry i into totals[i]. The names
// are also pasted into the SQL and read back as aliases, so they must be columns of Card_UseList.
const std::array<QString, 9> LedgerSumFields = {
    QStringLiteral("Use_CardMoney"),      QStringLiteral("Use_GiftMoney"),      QStringLiteral("Use_JiFen"),
    QStringLiteral("Use_CardPriceMoney"), QStringLiteral("Use_FreePriceMoney"), QStringLiteral("Use_BrokeMoney"),
    QStringLiteral("Gain_Money"),         QStringLiteral("Gain_GiftMoney"),     QStringLiteral("Gain_JiFen")};

// The loss date is tested first, so a card with both dates reads as 挂失. Blank text counts as no
// date for both.
QString CardStateWord(const QString& lostDate, const QString& replDay)
{
    if (!lostDate.trimmed().isEmpty()) return QStringLiteral("挂失");
    if (replDay.trimmed().isEmpty()) return QStringLiteral("未发行");
    return QStringLiteral("已发行");
}

// Keeps the first ten characters, which drops a time of day: "2024-03-05 14:20:00" becomes
// 2024年03月05日. Text that is no real date in that form, such as "2024-02-30", gives an empty
// string.
QString ValidityDay(const QString& dateText)
{
    const QDate d = QDate::fromString(dateText.trimmed().left(10), QStringLiteral("yyyy-MM-dd"));
    return d.isValid() ? d.toString(QStringLiteral("yyyy年MM月dd日")) : QString();
}

std::optional<AccountCard> ReadAccountCard(db::Database& db, const QString& cardNo)
{
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT c.CardNo, c.RemainNum, c.GiftMoney, c.JiFen, c.StartDay, c.EndDay, c.LostDate, "
                       "c.ReplDay, c.ClientName, c.PassWord, c.Tele, c.Explain, t.CardName "
                       "FROM Cards c LEFT JOIN CardTypes t ON t.CardType = c.CardType WHERE c.CardNo = ?"),
        {cardNo});
    if (rs.isEmpty()) return std::nullopt;
    const db::Row& r = rs.first();
    AccountCard c;
    c.cardNo = r.text(QStringLiteral("CardNo"));
    c.typeName = r.text(QStringLiteral("CardName"));
    c.remain = r.money(QStringLiteral("RemainNum"));
    c.gift = r.money(QStringLiteral("GiftMoney"));
    c.jiFen = r.money(QStringLiteral("JiFen"));
    c.validity = ValidityDay(r.text(QStringLiteral("StartDay"))) + QStringLiteral(" 至 ")
                 + ValidityDay(r.text(QStringLiteral("EndDay")));
    c.state = CardStateWord(r.text(QStringLiteral("LostDate")), r.text(QStringLiteral("ReplDay")));
    c.clientName = r.text(QStringLiteral("ClientName"));
    c.replDay = r.text(QStringLiteral("ReplDay")).trimmed().left(10);
    c.hasPassword = !r.text(QStringLiteral("PassWord")).isEmpty();
    c.tele = r.text(QStringLiteral("Tele"));
    c.remark = r.text(QStringLiteral("Explain"));
    return c;
}

std::optional<Money> UnpaidArrears(db::Database& db, const QString& cardNo)
{
    const QVariant sum = db.scalar(
        QStringLiteral("SELECT SUM(QianKuanMoney) FROM Card_AC_QianKuan WHERE CardNo = ? AND RecvTime IS NULL"),
        {cardNo});
    // SUM over no rows is Null in SQL, which is how a card without open arrears differs from one
    // whose open rows add up to 0.
    if (sum.isNull()) return std::nullopt;
    return Money::fromDb(sum);
}

QString ArrearsWarning(const Money& sum)
{
    return QStringLiteral("请注意该卡还有欠款") + sum.toString() + QStringLiteral(" 元未缴清!");
}

// The inner join to Cards means a number with no row there yields no ledger, while LedgerTotals
// reads Card_UseList alone. The ID settles the order of rows with the same time.
db::RecordSet ReadLedger(db::Database& db, const QString& cardNo)
{
    // The type's name is joined beside the rows, never in their way: a card
    // whose type was removed keeps its history on screen.
    return db.query(
        QStringLiteral("SELECT u.BillCode, u.Use_CardMoney, u.Use_GiftMoney, u.Use_JiFen, u.Use_CardPriceMoney, "
                       "u.Use_FreePriceMoney, u.Use_BrokeMoney, u.Gain_Money, u.Gain_GiftMoney, u.Gain_JiFen, "
                       "u.Cu_CardMoney, u.Cu_GiftMoney, u.Cu_JiFen, u.RecvUser, u.RecvTime, u.ReMark, u.ID, u.BillID, "
                       "t.CardName FROM Card_UseList u JOIN Cards c ON c.CardNo = u.CardNo "
                       "LEFT JOIN CardTypes t ON t.CardType = c.CardType WHERE c.CardNo = ? "
                       "ORDER BY u.RecvTime DESC, u.ID DESC"),
        {cardNo});
}

std::array<Money, 9> LedgerTotals(db::Database& db, const QString& cardNo)
{
    QStringList sums;
    // arg replaces both marks, so the first entry becomes SUM(Use_CardMoney) AS Use_CardMoney and
    // is read back below under the column's own name.
    for (const QString& f : LedgerSumFields) sums << QStringLiteral("SUM(%1) AS %1").arg(f);
    const db::RecordSet rs =
        db.query(QStringLiteral("SELECT %1 FROM Card_UseList WHERE CardNo = ?").arg(sums.join(u',')), {cardNo});
    std::array<Money, 9> totals{};
    if (rs.isEmpty()) return totals;
    for (size_t i = 0; i < LedgerSumFields.size(); ++i) totals[i] = rs.first().money(LedgerSumFields[i]);
    return totals;
}

// The photo is read before the old file is touched. A card without one leaves an earlier file at
// the path in place, so callers must go by the returned path, not by the file being there.
QString WriteHolderPhoto(db::Database& db, const QString& cardNo, const QString& path)
{
    const QByteArray bytes = cards::ReadCardPhoto(db, cardNo);
    if (bytes.isEmpty()) return {};
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
    return path;
}

namespace {

// side × to / from to the nearest whole number, halves to even.
int scaledEven(qint64 side, qint64 to, qint64 from)
{
    // The product is taken in 64 bits, as two int sides multiplied could overflow 32. The sides
    // must be positive, which FitPicture checks before calling.
    const qint64 num = side * to;
    qint64 q = num / from;
    const qint64 twiceRest = 2 * (num % from);
    // Doubling the rest compares it with a half without fractions: 5/2 has q 2, rest 1 and stays
    // 2, while 7/2 has q 3, rest 1 and becomes 4.
    if (twiceRest > from || (twiceRest == from && (q % 2) != 0)) ++q;
    return int(q);
}

} // namespace

QSize FitPicture(QSize picture, QSize box)
{
    const int w = picture.width(), h = picture.height();
    const int bw = box.width(), bh = box.height();
    if (w <= 0 || h <= 0 || bw <= 0 || bh <= 0) return {0, 0};
    if (bh >= h && bw >= w) return picture;
    if (h >= w) {
        // 300×400 in a 120×200 box: full height 200 gives width 150, wider than 120, so the width
        // becomes 120 and the height 160.
        int nh = bh, nw = scaledEven(w, bh, h);
        if (nw > bw) nw = bw, nh = scaledEven(h, bw, w);
        return {nw, nh};
    }
    // 400×300 in a 200×100 box: full width 200 gives height 150, too high, so the height becomes
    // 100 and the width 133.
    int nw = bw, nh = scaledEven(h, bw, w);
    if (nh >= bh) nh = bh, nw = scaledEven(w, bh, h);
    return {nw, nh};
}

LossWrite MarkCardLost(db::Database& db, const QString& cardNo, const QString& reason, const QString& serverTime)
{
    // This read tells a missing number from a card already lost; the update's row count of 0 could
    // not tell them apart.
    const db::RecordSet rs = db.query(QStringLiteral("SELECT LostDate FROM Cards WHERE CardNo = ?"), {cardNo});
    if (rs.isEmpty()) return LossWrite::NoSuchCard;
    if (!rs.first().isNull(QStringLiteral("LostDate"))) return LossWrite::AlreadyLost;
    // Only while no report is on the card: of two workstations reporting it
    // at once, the second finds the row taken and the first report stays.
    const int n = db.exec(QStringLiteral("UPDATE Cards SET LostDate = ?, LostReason = ? WHERE CardNo = ? AND LostDate IS NULL"),
                          {serverTime, reason, cardNo});
    return n > 0 ? LossWrite::Done : LossWrite::AlreadyLost;
}

QString RunLossReport(db::Database& db, const QString& caption)
{
    const QString title = QStringLiteral("挂失卡操作");
    auto inform = [&](const QString& text) { box::MsgBox(text, box::vbInformation, caption); };
    auto hasQuote = [](const QString& s) { return s.contains(u'"') || s.contains(u'\''); };

    const QString cardNo = box::InputBox(QStringLiteral("请输入要挂失的卡号："), title);
    if (cardNo.isEmpty()) return {};
    if (hasQuote(cardNo)) {
        inform(QStringLiteral("输入卡号非法"));
        return {};
    }
    // An empty second answer differs from the number and ends with the mismatch message, while an
    // empty first answer ends silently.
    if (box::InputBox(QStringLiteral("请再输入一次要挂失的卡号："), title) != cardNo) {
        inform(QStringLiteral("两次输入的卡号不相同，操作无效！"));
        return {};
    }
    const QString reason = box::InputBox(QStringLiteral("请输入要挂失的原因："), title);
    if (reason.isEmpty()) {
        inform(QStringLiteral("挂失原因不能为空"));
        return {};
    }
    if (hasQuote(reason)) {
        inform(QStringLiteral("挂失原因非法，不能包括有引号"));
        return {};
    }
    // The second button, No, is the default, so pressing Enter alone reports nothing.
    if (box::MsgBox(QStringLiteral("确认要对卡号为 ") + cardNo + QStringLiteral(" 的贵宾卡进行挂失处理？"),
                    box::vbYesNo | box::vbQuestion | box::vbDefaultButton2, caption)
        != box::vbYes)
        return {};
    switch (MarkCardLost(db, cardNo, reason, GetServerTime())) {
    case LossWrite::NoSuchCard:
        inform(QStringLiteral("输入的卡号不存在，操作失败!"));
        return {};
    case LossWrite::AlreadyLost:
        inform(QStringLiteral("该卡已挂失，不可以重复挂失！"));
        return {};
    case LossWrite::Done:
        break;
    }
    inform(QStringLiteral("操作完成"));
    return cardNo;
}

bool PassCardHubGate(bool& passed, const std::function<QString()>& affirm, const QString& caption)
{
    if (passed) return true;
    if (GetSystemSetup(SetupMain, QStringLiteral("操作贵宾卡管理时是否要重新输入工号及密码"), QStringLiteral("是"))
        != QStringLiteral("是")) {
        // With the setting off the flag is set as well, so later calls with it return at once
        // without reading the setting again.
        passed = true;
        return true;
    }
    const QString confirmed = affirm ? affirm() : QString();
    if (confirmed.isEmpty()) return false;
    // Another user's confirmation counts only when this setting is 是. A refusal leaves the flag
    // false, so the next operation asks again.
    if (GetSystemSetup(SetupMain, QStringLiteral("是否允许非登录工号确认操作贵宾卡管理前的权限确认"), QStringLiteral("否"))
            != QStringLiteral("是")
        && confirmed != CurUserCode) {
        box::MsgBox(QStringLiteral("必须为进入本系统的工号才可以操作！"), box::vbInformation, caption);
        return false;
    }
    passed = true;
    return true;
}

void MarkCardHubLogout(db::Database& db, const QString& userCode, const QString& computerName)
{
    // Rows that already have a logout time keep it; one call closes all matching open rows.
    db.exec(QStringLiteral("UPDATE Logs SET LogoutTime = GETDATE() WHERE LogoutTime IS NULL AND UserCode = ? "
                           "AND Operate = ? AND CmptName = ?"),
            {userCode, QStringLiteral("贵宾卡发行与充值"), computerName});
}

} // namespace cardservice
