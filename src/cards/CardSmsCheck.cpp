/*
 * Issues and redeems the text-message codes that stand in for a card number. SendSmsCode stores a
 * fresh code in Temp_CardSMSCheck and queues its message in SMS_BatchSend within one transaction;
 * RedeemSmsCode later exchanges the code for the card number and deletes it. Redeeming does not
 * look at SendTime, so the lifetime takes effect only through PurgeExpiredSmsCodes, which has to
 * run beforehand.
 */
#include "cards/CardSmsCheck.h"

#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <cmath>

namespace cards {

namespace {

const QString kDefaultText = QStringLiteral("尊敬的顾客,您卡号[卡号]的本次消费验证码：[验证码]");

// The number a setting's text begins with (blanks before it allowed), 0
// when it begins with none.
double leadingNumber(const QString& text)
{
    // Matches a prefix only, so "180秒" gives 180 and ".5" gives 0.5, while a text starting with a
    // letter gives 0.
    static const QRegularExpression re(QStringLiteral("^\\s*([-+]?(\\d+\\.?\\d*|\\.\\d+))"));
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

// Card numbers are checked as well as pending codes, so that a new code cannot equal the number of
// an existing card.
bool codeInUse(db::Database& db, const QString& code)
{
    return !db.scalar(QStringLiteral("SELECT ID FROM Temp_CardSMSCheck WHERE CheckCode = ? LIMIT 1"), {code}).isNull()
        || !db.scalar(QStringLiteral("SELECT ID FROM Cards WHERE CardNo = ? LIMIT 1"), {code}).isNull();
}

} // namespace

SmsSettings ReadSmsSettings(db::Database& db)
{
    SmsSettings s;
    const double life = leadingNumber(GetSystemSetup(db, QStringLiteral("收银"),
                                                     QStringLiteral("贵宾卡无卡使用时发送短信验证码的有效时间(秒)"),
                                                     QStringLiteral("180")));
    s.lifeSeconds = int(std::lround(life));
    s.text = GetSystemSetup(db, QStringLiteral("收银"), QStringLiteral("贵宾卡无卡使用时发送短信验证码的内容"), kDefaultText);
    // A setting that is present but empty would otherwise send a blank message.
    if (s.text.isEmpty()) s.text = kDefaultText;
    return s;
}

void PurgeExpiredSmsCodes(db::Database& db, int lifeSeconds)
{
    // The lifetime is negated to reach back from the database's clock: 180 deletes rows sent more
    // than 180 seconds ago.
    db.exec(QStringLiteral("DELETE FROM Temp_CardSMSCheck WHERE SendTime < DATEADD('second', ?, GETDATE())"),
            {-qint64(lifeSeconds)});
}

QString RedeemSmsCode(db::Database& db, const QString& text)
{
    const db::RecordSet rs = db.query(
        QStringLiteral("SELECT CardNo FROM Temp_CardSMSCheck WHERE CheckCode = ? ORDER BY ID LIMIT 1"), {text});
    if (rs.isEmpty()) return {};
    const QString cardNo = rs.first().text(QStringLiteral("CardNo"));
    // The delete is the redemption: a workstation that finds the rows gone
    // was beaten to it, and the code is no longer a code.
    if (db.exec(QStringLiteral("DELETE FROM Temp_CardSMSCheck WHERE CheckCode = ?"), {text}) == 0) return {};
    return cardNo;
}

// Draws until a code is free, so a supplied `draw` must sooner or later yield an unused number.
// The upper bound of the default draw is exclusive, giving 100000 to 999999, six digits
// throughout.
QString DrawSmsCode(db::Database& db, const std::function<int()>& draw)
{
    for (;;) {
        const int n = draw ? draw() : int(QRandomGenerator::system()->bounded(100000, 1000000));
        const QString code = QString::number(n);
        if (!codeInUse(db, code)) return code;
    }
}

QString SmsMessageText(const QString& templ, const QString& cardNo, const QString& code)
{
    // Every occurrence of a placeholder is replaced; a template without placeholders is sent
    // unchanged.
    QString text = templ;
    text.replace(QStringLiteral("[卡号]"), cardNo);
    text.replace(QStringLiteral("[验证码]"), code);
    return text;
}

QString SmsSendMessage(SmsSendResult result)
{
    switch (result) {
    case SmsSendResult::Sent: return QStringLiteral("验证码发送成功！");
    case SmsSendResult::NoSmsModule: return QStringLiteral("本系统没有短信模块！");
    case SmsSendResult::BadPhone: return QStringLiteral("该卡未登记合法的手机号码，无法发送验证码！");
    case SmsSendResult::TooSoon: return QStringLiteral("同一张卡30秒内不允许重复发送验证码！");
    }
    return {};
}

SmsSendResult SendSmsCode(db::Database& db, const QString& cardNo, const QString& tele, const SmsSettings& settings,
                          const QString& sendTime, const QString& userCode, const QString& computerName,
                          QString* code)
{
    if (!db.tableExists(QStringLiteral("SMS_BatchSend"))) return SmsSendResult::NoSmsModule;
    // Only the length is tested, not whether the characters are digits.
    if (tele.size() != 11) return SmsSendResult::BadPhone;

    // The 30-second rule and the uniqueness of the code hold between
    // workstations too: the check and the insert it allows cannot
    // interleave with another workstation's.
    db::Transaction t(db);
    const QString lock = db.dialect().lockTableForWriteSql(QStringLiteral("Temp_CardSMSCheck"));
    // A dialect may supply no lock statement, and then there is nothing to execute.
    if (!lock.isEmpty()) db.exec(lock);
    // Runs before either insert, so a refusal leaves no code and no queued message behind.
    if (!db.scalar(QStringLiteral("SELECT ID FROM Temp_CardSMSCheck WHERE CardNo = ? "
                                  "AND SendTime >= DATEADD('second', -30, GETDATE()) LIMIT 1"),
                   {cardNo})
             .isNull())
        return SmsSendResult::TooSoon;
    // Drawn after the lock statement and inside the transaction, so the uniqueness check belongs
    // to the same unit as the insert.
    const QString c = DrawSmsCode(db);
    db.exec(QStringLiteral("INSERT INTO Temp_CardSMSCheck (CardNo, CheckCode, SendUser, SendTime, ComputerName) "
                           "VALUES (?, ?, ?, ?, ?)"),
            {cardNo, c, userCode, sendTime, computerName});
    db.exec(QStringLiteral("INSERT INTO SMS_BatchSend (CardNo, TelNo, SMSTxt, SendTime, UserCode, ModiTime) "
                           "VALUES (?, ?, ?, ?, ?, ?)"),
            {cardNo, tele, SmsMessageText(settings.text, cardNo, c), sendTime, userCode, sendTime});
    t.commit();
    // Handed out only after the commit, so the caller does not receive a code whose rows failed to
    // be stored.
    if (code) *code = c;
    return SmsSendResult::Sent;
}

} // namespace cards
