#pragma once

#include "platform/money/Money.h"

#include <QList>
#include <QString>
#include <optional>

namespace db { class Database; }

// Top-up templates (Card_AC_Template with its items in
// Card_AC_Template_Prices) and the two rules a card item may carry: the
// expiry "K,N" (K 1 days, 2 months, 3 years, other days; N of them from the
// top-up) and the use limit "K,N" (K 1 per day, 2 per week, 3 per month,
// other per day; N uses). A rule that does not split into exactly two parts
// at the commas is malformed; each part is read as its leading number, whole.
namespace cardservice {

// One template as the top-up applies it; empty amounts read as 0.
struct TopUpTemplate {
    qint32 id = 0;
    QString name;          // TempLate_Name
    QString applyCardType; // ",01,02,"
    Money sellPrice;
    Money gainMoney;
    Money gainGiftMoney;
    Money gainPoints;      // Gain_JF
    Money setValidity;     // months; 0 = validity unchanged
    QString setCardType;   // "" = the type stays
    bool hasGainMoney = false;      // the text shows nothing for an empty amount
    bool hasGainGiftMoney = false;
};

// One item a template grants. freeBL is 0 or 1 (R_FreeBL); accountMoney is
// 0 when empty (R_AccountMoney).
struct TemplateItem {
    QString priceType; // "保健", "美容", or any other kind (granted, not shown)
    QString priceId;
    Money itemNum;
    Money itemMoney;
    int freeBL = 0;
    Money accountMoney;
    QString expireDate; // rule text, "" when none (Null or empty)
    QString timesLimit; // rule text, "" when none
};

// The templates a card of `cardType` may use: those whose Apply_CardType
// holds the code with a comma on each side, in the order the database
// returns them. The code is bound, wildcards in it match themselves.
QList<TopUpTemplate> TemplatesForCardType(db::Database& db, const QString& cardType);

// One template by its ID; nothing when it is gone.
std::optional<TopUpTemplate> ReadTemplate(db::Database& db, qint32 id);

// Every item of the template, in the order the database returns them.
QList<TemplateItem> ReadTemplateItems(db::Database& db, qint32 templateId);

// "yyyy-mm-dd" plus `months` calendar months; a day the target month lacks
// becomes its last day (2024-01-31 + 1 = 2024-02-29). `date` may carry a
// time, which is dropped. "" when `date` is no date.
QString AddMonthsClamped(const QString& date, int months);

// The expiry rule's period text ("30 日", "1 月", "1 年") and, in *endDate,
// the day the item stays usable until when granted at `now` (server time
// "yyyy-mm-dd hh:mm:ss" or a date). Malformed: "" and an empty end date.
QString ExpireDateText(const QString& rule, const QString& now, QString* endDate);

// The use limit in words: "每周 3 次"; "" when malformed.
QString TimesLimitText(const QString& rule);

// The text shown for a template in the top-up window (CRLF line breaks):
// its money, gift and points, then its "保健" items (known in Prices) and its
// "美容" items (known in mr_F_Sort, when that table exists) with their rules,
// end dates counted from `now`.
QString TemplateText(db::Database& db, const TopUpTemplate& t, const QString& now);

} // namespace cardservice
