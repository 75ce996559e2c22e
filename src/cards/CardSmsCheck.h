#pragma once

#include <QString>
#include <functional>

namespace db { class Database; }

// SMS check codes: a guest without the card asks for a code, which goes to
// the card holder's phone through the venue's SMS sender (table
// SMS_BatchSend, an outside program's queue); the cashier types the code in
// place of the card number. A code is six digits, the first never 0, drawn
// from the system's cryptographic random source and unique among the open
// codes and the card numbers. Codes are shared by every workstation: one
// sent at one may be redeemed at another, once. Database errors reach the
// caller.
namespace cards {

// The two settings of the codes (main item "收银").
struct SmsSettings {
    int lifeSeconds = 180; // how long a code stays valid
    QString text;          // message template with "[卡号]" and "[验证码]"
};
SmsSettings ReadSmsSettings(db::Database& db);

// Deletes the codes sent more than `lifeSeconds` before the server's present
// moment.
void PurgeExpiredSmsCodes(db::Database& db, int lifeSeconds);

// When `text` is an open code: deletes it and returns its card number. ""
// when it is none, or when another workstation redeemed it first.
QString RedeemSmsCode(db::Database& db, const QString& text);

// A fresh code: unique among the open codes and the card numbers. `draw`
// gives the candidates (100000..999999); by default the system's
// cryptographic random source.
QString DrawSmsCode(db::Database& db, const std::function<int()>& draw = {});

// The message of `templ` for a card and a code.
QString SmsMessageText(const QString& templ, const QString& cardNo, const QString& code);

enum class SmsSendResult {
    Sent,
    NoSmsModule, // the database has no SMS_BatchSend table
    BadPhone,    // the card's phone number is not 11 characters long
    TooSoon,     // a code was sent for the card within the last 30 seconds
};
// The cashier's message for a result other than Sent ("验证码发送成功！" for Sent).
QString SmsSendMessage(SmsSendResult result);

// Sends a code for the card to `tele`: the code row and the queued message
// in one transaction, stamped `sendTime` (the server's time text) and the
// cashier and workstation. `code` receives the code sent.
SmsSendResult SendSmsCode(db::Database& db, const QString& cardNo, const QString& tele, const SmsSettings& settings,
                          const QString& sendTime, const QString& userCode, const QString& computerName,
                          QString* code = nullptr);

} // namespace cards
