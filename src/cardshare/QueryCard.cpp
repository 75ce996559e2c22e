/*
 * Checks a card answer held in a RemoteCard_Ctl and turns it into what the query window shows. The
 * functions read the control's reply variables, which the next reply overwrites, so they must be
 * called while the wanted answer is still there. CheckQueriedCard comes first, CardExpired is a
 * separate test, and CardPanelTexts fills the panel. UseList gathers the history one answer at a
 * time, with MoreHistory deciding whether another record should be asked for.
 */
#include "cardshare/QueryCard.h"

#include "cardshare/FindCard.h"
#include "cardshare/RemoteCard_Ctl.h"
#include "platform/money/Money.h"

#include <QDate>
#include <QDateTime>

namespace cardshare {

namespace {

// Reads the part before the first space, so a time after the day is ignored. Returns an invalid
// date when no format fits.
QDate readDay(const QString& text)
{
    const QString t = text.trimmed();
    for (const char* f : {"yyyy-MM-dd", "yyyy/MM/dd", "yyyy-M-d", "yyyy/M/d"}) {
        const QDate d = QDate::fromString(t.section(QLatin1Char(' '), 0, 0), QString::fromLatin1(f));
        if (d.isValid()) return d;
    }
    return {};
}

// A reply's date-time, or null when the text is no date.
QVariant readMoment(const QString& text)
{
    const QString t = text.trimmed();
    for (const char* f : {"yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm", "yyyy/MM/dd hh:mm:ss", "yyyy/M/d h:mm:ss"}) {
        const QDateTime m = QDateTime::fromString(t, QString::fromLatin1(f));
        if (m.isValid()) return m.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    const QDate d = readDay(t);
    // Ten characters is the length of "yyyy-MM-dd". Longer text holds something the formats above
    // could not read, and gives null instead of a made-up midnight.
    if (d.isValid() && t.size() <= 10) return d.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    return {};
}

// Goes through Money, so a number sent with decimals is still read; the fraction is dropped.
qint64 number(const QString& text)
{
    return Money::parse(text).wholePart();
}

QString amount(const QString& text)
{
    return Money::parse(text).toString();
}

} // namespace

QString CheckQueriedCard(const RemoteCard_Ctl& rc, qint32 sourceWkid, const QString& asked)
{
    // The service's own message comes first: such an answer may lack the card fields, and the
    // later tests would then report a misleading fault.
    if (!rc.C_Info.isEmpty()) return QStringLiteral("未成功读取卡信息，服务器返回的消息：\r\n") + rc.C_Info;
    if (sourceWkid <= 0) return QStringLiteral("返回的工作站点ID出错");
    // Keeps an answer for another chip, for instance a late one, from being shown as the card just
    // read.
    if (rc.C_IDCardNo != asked) return QStringLiteral("返回的卡标识码与当前的读入的不相同");
    if (rc.C_CardNo.trimmed().isEmpty()) return QStringLiteral("返回的卡号为空");
    if (rc.C_ReplDay.isEmpty()) return QStringLiteral("该卡未发行");
    if (!rc.C_LostDate.isEmpty()) return QStringLiteral("该卡已挂失");
    if (!rc.C_PauseTime.isEmpty()) return QStringLiteral("该卡已暂停使用");
    return {};
}

QString DayText(const QString& day)
{
    const QDate d = readDay(day);
    return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : day;
}

bool CardExpired(const QString& today, const QString& endDay)
{
    // Comparing text works because both sides are zero-padded year first. An end day of "2025/3/9"
    // becomes "2025-03-09": the card is still good on that day and expired on "2025-03-10". An
    // empty end day sorts before any date.
    return today > DayText(endDay);
}

std::array<QString, 13> CardPanelTexts(const RemoteCard_Ctl& rc, const QString& workstationName)
{
    std::array<QString, 13> t;
    t[0] = workstationName;
    t[1] = rc.C_CardNo;
    t[2] = rc.C_CardTypeName;
    t[3] = Money::parse(rc.C_BrokeRate).toFixed(1);
    t[4] = rc.C_ClientName;
    t[5] = rc.C_RemainNum;
    t[6] = rc.C_JiFen;
    t[7] = rc.C_GiftMoney;
    t[8] = rc.C_StartDay + QStringLiteral(" 至 ") + rc.C_EndDay;
    t[9] = rc.C_Tele;
    t[10] = rc.C_Explain;
    t[11] = rc.C_LockMoney;
    t[12] = rc.C_Birthday;
    return t;
}

bool MoreHistory(qint64 index, qint64 count, bool lastTenOnly)
{
    // With the limit, record 9 of 25 goes on and record 10 stops; without it, record 10 goes on
    // and record 25 stops.
    return count > index && (!lastTenOnly || index < 10);
}

const QStringList& UseList::columns()
{
    static const QStringList c{QStringLiteral("RecordNum"),     QStringLiteral("BillCode"),
                               QStringLiteral("Use_CardMoney"), QStringLiteral("Use_JiFen"),
                               QStringLiteral("Use_GiftMoney"), QStringLiteral("Use_BrokeMoney"),
                               QStringLiteral("Gain_JiFen"),    QStringLiteral("Gain_Money"),
                               QStringLiteral("Gain_GiftMoney"), QStringLiteral("RecvTime"),
                               QStringLiteral("Remark"),        QStringLiteral("WorkstationID")};
    return c;
}

bool UseList::addReply(const RemoteCard_Ctl& rc)
{
    // A zero index or count marks an answer without a record; unreadable text is treated alike if
    // it parses to zero.
    const qint64 index = number(rc.C_RecordIndex), count = number(rc.C_RecordCount);
    if (index == 0 || count == 0) return false;
    // The values must follow the order of columns(), since recordSet() pairs the two by position.
    rows_.append({index, rc.C_BillCode, amount(rc.C_UseMoney), amount(rc.C_UseJiFen), amount(rc.C_UseGiftMoney),
                  amount(rc.C_BrokeMoney), amount(rc.C_GainJiFen), amount(rc.C_GainMoney),
                  amount(rc.C_GainGiftMoney), readMoment(rc.C_ModiTime), rc.C_Explain,
                  QString::number(number(rc.C_WKID))});
    return true;
}

db::RecordSet UseList::recordSet() const
{
    return db::RecordSet::fromRows(columns(), rows_);
}

} // namespace cardshare
