/*
 * Reads a card's row and judges it against the server's date, without touching a widget. The row
 * from ReadTopUpCard feeds TopUpRefusal for the card typed and DecideMasterCredit for its master
 * card; both use PastValidity, so the two agree on when a card has expired. CheckTopUpEntries
 * looks at the typed texts alone and needs no database. Results come back as values with their
 * message text, and showing them is left to the caller.
 */
#include "cardservice/TopUpWindow.h"

#include "cards/CardBoxes.h"
#include "platform/db/Database.h"
#include "platform/db/RecordSet.h"
#include "platform/dialogs/MessageBoxes.h"

namespace cardservice {

namespace {

// A value such as "2024-05-31 00:00:00" becomes "2024-05-31", the form in which dates can be
// compared as text.
QString dateOf(const db::Row& r, const QString& column)
{
    return r.text(column).trimmed().left(10);
}

} // namespace

std::optional<TopUpCard> ReadTopUpCard(db::Database& db, const QString& cardNo)
{
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT CardNo, CardType, ClientName, StartDay, EndDay, ReplDay, LostDate, PauseTime, Birthday, "
                       "BossCardNo, RemainNum, GiftMoney FROM Cards WHERE CardNo = ?"),
        {cardNo});
    if (rs.isEmpty()) return std::nullopt;
    const db::Row& r = rs.first();
    TopUpCard c;
    c.cardNo = r.text(QStringLiteral("CardNo"));
    c.cardType = r.text(QStringLiteral("CardType"));
    c.clientName = r.text(QStringLiteral("ClientName"));
    c.clientNameNull = r.isNull(QStringLiteral("ClientName"));
    c.startDay = dateOf(r, QStringLiteral("StartDay"));
    c.endDay = dateOf(r, QStringLiteral("EndDay"));
    // The three states are trimmed because only their being empty or not is tested later; a column
    // holding just blanks then counts as not set.
    c.replDay = r.text(QStringLiteral("ReplDay")).trimmed();
    c.lostDate = r.text(QStringLiteral("LostDate")).trimmed();
    c.pauseTime = r.text(QStringLiteral("PauseTime")).trimmed();
    c.birthday = dateOf(r, QStringLiteral("Birthday"));
    c.bossCardNo = r.text(QStringLiteral("BossCardNo")).trimmed();
    c.remain = r.money(QStringLiteral("RemainNum"));
    c.gift = r.money(QStringLiteral("GiftMoney"));
    return c;
}

// The end date itself is still valid: an end of 2024-05-31 is not past on 2024-05-31 but is on
// 2024-06-01. The server date may carry a time, which is cut off; endDay must already be a bare
// date, as dateOf leaves it.
bool PastValidity(const QString& endDay, const QString& serverDate)
{
    return !endDay.isEmpty() && endDay < serverDate.left(10);
}

QString TopUpRefusal(const TopUpCard& card, const QString& serverDate)
{
    if (!card.lostDate.isEmpty()) return QStringLiteral("该卡已挂失，不可以充值！");
    if (!card.pauseTime.isEmpty()) return QStringLiteral("该卡已暂停使用，不可以充值！");
    if (card.replDay.isEmpty()) return QStringLiteral("该卡未发行，不可以充值！");
    if (PastValidity(card.endDay, serverDate)) return QStringLiteral("该卡已过有效期，不可以充值!");
    return {};
}

QString BirthdayNotice(const QString& birthday, const QString& serverDate)
{
    // Anything shorter than a full date gives no notice, so the month and day can be taken from
    // fixed places: "1990-05-31" yields "05-31". A holder born on 02-29 gets the notice in leap
    // years only.
    if (birthday.size() < 10 || serverDate.size() < 10) return {};
    const QString monthDay = birthday.mid(5, 5);
    if (monthDay != serverDate.mid(5, 5)) return {};
    return QStringLiteral("当天(") + monthDay + QStringLiteral(")为该持卡人的生日");
}

// Tests the master card's states in the same order as TopUpRefusal. A missing, lost, unissued or
// expired master does not stop the top-up: creditCardNo stays empty, which ValidateTopUp reads as
// the card typed, and the message tells the cashier so. A paused master is the one outcome for
// which refused() is true.
MasterCredit DecideMasterCredit(const QString& mode, const QString& typedCardNo, const QString& bossCardNo,
                                const std::optional<TopUpCard>& master, const QString& serverDate)
{
    MasterCredit m;
    // The mode is trimmed and compared as text, so " 1 " counts as "1" but "01" does not.
    if (mode.trimmed() != QStringLiteral("1") || bossCardNo.isEmpty()) return m;
    const QString master_ = QStringLiteral("主卡(") + bossCardNo + QStringLiteral(")");
    const QString toSelf = QStringLiteral("，将自动充值到附属卡(") + typedCardNo + QStringLiteral(")中！");
    if (!master) {
        m.outcome = MasterCredit::Missing;
        m.message = QStringLiteral("没有找到该卡的主卡信息(") + bossCardNo + QStringLiteral(")") + toSelf;
    } else if (!master->lostDate.isEmpty()) {
        m.outcome = MasterCredit::Lost;
        m.message = master_ + QStringLiteral("已挂失") + toSelf;
    } else if (!master->pauseTime.isEmpty()) {
        m.outcome = MasterCredit::Paused;
        // Leaves out toSelf, since a paused master stops the top-up instead of sending it to the
        // card typed.
        m.message = master_ + QStringLiteral("已暂停使用，不可以充值！");
    } else if (master->replDay.isEmpty()) {
        m.outcome = MasterCredit::NotIssued;
        m.message = master_ + QStringLiteral("未发行") + toSelf;
    } else if (PastValidity(master->endDay, serverDate)) {
        m.outcome = MasterCredit::Expired;
        m.message = master_ + QStringLiteral("已过有效期") + toSelf;
    } else {
        m.outcome = MasterCredit::Credited;
        m.creditCardNo = bossCardNo;
        m.message = QStringLiteral("该卡的主卡为：") + bossCardNo + QStringLiteral("，本次充值操作将自动入帐到主卡的帐户!");
    }
    return m;
}

// Stops at the first entry that fails, so the cashier sees one message at a time. The focus names
// the box to return to and is set only for the two typed amounts.
std::optional<AcRefusal> CheckTopUpEntries(const TopUpEntries& e)
{
    const auto refuse = [](const QString& text, int icon, AcRefusal::Focus focus = AcRefusal::NoFocus) {
        return std::optional<AcRefusal>(AcRefusal{text, icon, focus});
    };
    if (!cards::IsNumericText(e.received)) return refuse(QStringLiteral("实收应该为数字"), box::vbInformation);
    // Zero is accepted, since arrears or mobile payment may cover the whole price.
    if (Money::typed(e.received).isNegative()) return refuse(QStringLiteral("实收不可以小于零!"), box::vbInformation);
    if (e.templateMode) {
        if (e.templateText.isEmpty()) return refuse(QStringLiteral("充值模板不能为空"), box::vbInformation);
        // In template mode the amounts come from the template, so whatever is in the amount and
        // gift boxes is not examined.
        return std::nullopt;
    }
    bool ok = false;
    const Money amount = Money::typed(e.amount, &ok);
    // Both tests must pass: the text has to look numeric and also convert to Money.
    if (!cards::IsNumericText(e.amount) || !ok)
        return refuse(QStringLiteral("输入的充值金额应为数字"), box::vbExclamation, AcRefusal::AmountBox);
    if (amount <= Money()) return refuse(QStringLiteral("输入的充值金额应大于零"), box::vbExclamation, AcRefusal::AmountBox);
    // An empty gift box means no gift and ends the checks; the amount has already passed.
    if (e.gift.isEmpty()) return std::nullopt;
    const Money gift = Money::typed(e.gift, &ok);
    if (!cards::IsNumericText(e.gift) || !ok)
        return refuse(QStringLiteral("输入的赠送金额应为数字"), box::vbExclamation, AcRefusal::GiftBox);
    // A gift of 0 is allowed, whereas the amount above must be greater than 0.
    if (gift.isNegative())
        return refuse(QStringLiteral("输入的赠送金额应大于或等于零"), box::vbExclamation, AcRefusal::GiftBox);
    return std::nullopt;
}

QString CardTypeName(db::Database& db, const QString& cardType)
{
    const db::RecordSet rs = db.query(QStringLiteral("SELECT CardName FROM CardTypes WHERE CardType = ?"), {cardType});
    return rs.isEmpty() ? QString() : rs.first().text(QStringLiteral("CardName"));
}

// A code that is given is looked up in PayMents, so an unknown one returns "" and does not fall
// back to the name. By name, methods with a Null or empty code are left out, and of two with the
// same name the lowest code wins: "02" before "05".
QString GetPayMentCode(db::Database& db, const QString& code, const QString& name)
{
    const db::RecordSet rs =
        !code.isEmpty()
            ? db.query(QStringLiteral("SELECT PayMentCode FROM PayMents WHERE PayMentCode = ?"), {code})
            : db.query(QStringLiteral("SELECT PayMentCode FROM PayMents WHERE COALESCE(PayMentCode, '') <> '' "
                                      "AND PayMentName = ? ORDER BY PayMentCode"),
                       {name});
    return rs.isEmpty() ? QString() : rs.first().text(QStringLiteral("PayMentCode"));
}

} // namespace cardservice
