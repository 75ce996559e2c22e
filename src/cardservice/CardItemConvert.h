#pragma once

// Converting units of the items a VIP card holds into its stored balance.
// One transaction lowers each chosen item (only while it still holds the
// units), writes an item-ledger row per item, raises the card's balance
// (only while the card may still be used), writes a balance-ledger row and
// the Card_ItemConvertMoney record, all with one server time. Opens no
// window: questions and messages go through the message-box layer, the
// supervisor dialog is a callback.
#include "commitoutcome/KeptCommits.h"
#include "platform/money/Money.h"
#include "platform/printing/ReportTemplate.h"

#include <QHash>
#include <QString>
#include <QVector>
#include <functional>
#include <optional>
#include <stdexcept>

namespace db { class Database; }

namespace cardservice {

inline const QString ConvertCaption = QStringLiteral("项目转金额");
inline const QString ConvertRolesSetting = QStringLiteral("允许贵宾卡项目兑换金额的权限ID");
inline const QString ConvertBillCode = QStringLiteral("项目转金额");
// The conversion as the message of a commit not known names it.
inline const QString ConvertOperation = QStringLiteral("项目转金额");
inline const QString ConvertKind = QStringLiteral("card.convert"); // its kept commits' kind
inline const QString ConvertChangedText = QStringLiteral("该卡的项目已变更，请退出后重新操作！");
inline const QString ConvertNothingChosenText = QStringLiteral("请选要兑换的项目及数量才可以操作！");

// A refusal found by a check or inside the transaction (then rolled back).
// `plain`: shown in a plain box under the program's title.
class ConvertRefused : public std::runtime_error {
public:
    explicit ConvertRefused(const QString& message, bool plain = false)
        : std::runtime_error(message.toStdString()), message_(message), plain_(plain) {}
    const QString& message() const { return message_; }
    bool plain() const { return plain_; }

private:
    QString message_;
    bool plain_;
};

// One row of the card's items with units left, as the grid shows it.
struct ConvertItem {
    qint64 id = 0;
    QString cardNo, priceType, priceId;
    bool gift = false;
    Money remain, accountMoney;
    QString name;   // as the grid shows it (column 项目名称)
};

// A chosen count for one item row; `name` is written into the record.
struct ConvertChoice {
    qint64 itemId = 0;
    QString name;
    Money count;
};

// The card's checks, in their order: the refusal's text, or nothing when
// the card may be converted on `today` ("yyyy-mm-dd..."; valid on its EndDay).
std::optional<QString> ConvertCardRefusal(db::Database& db, const QString& cardNo, const QString& today);

// The card's items with units left, by PriceType then PriceID. `name`
// gives each item's shown name from "PriceType PriceID" (unchanged if null).
QVector<ConvertItem> ReadConvertItems(db::Database& db, const QString& cardNo,
                                      const std::function<QString(const QString&)>& name = {});

// The grid's names of the items: "保健 " + PriceID from Prices and, with the
// beauty system, "美容 " + the code from its second-level sorts.
QHash<QString, QString> ConvertItemNames(db::Database& db, bool beautySystem);

// The count entry's checks against the row's units left: the refusal's
// text, or an empty text when `text` is a count to keep.
QString ConvertCountRefusal(const QString& text, const Money& remain);

// The amount of the chosen counts (counts of 0 take no part).
Money ConvertAmount(const QVector<ConvertItem>& items, const QVector<ConvertChoice>& choices);

// "A(2)、B(0.5)" from the chosen rows with a count above 0, in their order.
QString ConvertItemList(const QVector<ConvertChoice>& choices);

// A conversion as a kept commit names it: the card, the amount of the
// chosen counts (as the grid shows them) and the items with their counts.
CommitParticulars ConvertRequest(const QString& cardNo, const QVector<ConvertItem>& shownItems,
                                 const QVector<ConvertChoice>& choices);

struct ConvertWrite {
    qint64 recordId = 0;   // the Card_ItemConvertMoney row, as the insert gave it
    Money amount;          // added to the card's balance
};

// The transaction. Throws ConvertRefused (item changed, card no longer
// usable) or db::DbError, both after the rollback. A commit whose answer was
// lost is looked up by the record's ID (commitoutcome/CommitOutcome.h): found, the
// conversion is returned as done; not known, CommitOutcomeUnknown.
ConvertWrite WriteConversion(db::Database& db, const QString& cardNo, const QVector<ConvertChoice>& choices,
                             const QString& authoriser, const QString& remark, const QString& userCode,
                             const QString& time);

struct ConvertHooks {
    QString userCode;                      // the cashier (CurUserCode)
    QString caption = ConvertCaption;      // title of the messages
    QString programTitle;                  // title of the plain boxes
    std::function<QString()> affirm;       // supervisor's code, "" when closed
    std::function<QString()> serverTime;   // "yyyy-mm-dd hh:mm:ss"; empty: the database's clock
};

struct ConvertResult {
    enum Outcome { Cancelled, Refused, Failed, Unknown, Done };
    Outcome outcome = Refused;
    qint64 recordId = 0;
    Money amount;
    QString authoriser;
};

// "兑换确认": the checks of the choice and the remark, the authorisation, the
// question, the card's and the items' re-reads, the transaction. The amount
// asked about is that of `shownItems` (the grid). Every refusal and failure
// is shown; the caller asks about the printout on Done. A conversion whose
// commit is not known is told so (Unknown) and kept (ConvertRequest); the
// next conversion on that card is refused while it is not known
// (KeptCommits::mayRun).
ConvertResult ConvertCardItems(db::Database& db, const QString& cardNo, const QVector<ConvertItem>& shownItems,
                               const QVector<ConvertChoice>& choices, const QString& remark, const ConvertHooks& hooks);

inline const QString ConvertReceiptFile = QStringLiteral("Card_ItemConvertMoney.html");

// The printout's values of conversion `recordId`; report::ReportError when
// the row is missing.
report::ReportData ConvertReceiptData(db::Database& db, qint64 recordId);
// Prints it with the card receipts' options; a failure is told with
// "系统出错，未能完成打印。原因：" and nothing is rolled back.
bool PrintConvertReceipt(db::Database& db, qint64 recordId, const QString& caption = ConvertCaption);

} // namespace cardservice
