#pragma once

// Exchanging a VIP card's points by template for card balance, gift money and
// card items, and cancelling such an exchange. Both are one transaction each
// that re-checks inside it what another workstation may have changed: the
// card's state, its arrears and points for an exchange; the exchange's open
// mark and every credit still on the card for a cancellation. Opens no window.
#include "platform/money/Money.h"

#include <QDate>
#include <QString>
#include <optional>
#include <stdexcept>

namespace db { class Database; }

namespace cardservice {

inline const QString JFExchangeCaption = QStringLiteral("贵宾卡积兑换");
inline const QString JFExchangeCode = QStringLiteral("积分兑换");
inline const QString JFExchangeCancelCode = QStringLiteral("积分兑换撤消");

// A refusal found inside the transaction, with the message the cashier sees;
// everything was rolled back.
class JFExchangeRefused : public std::runtime_error {
public:
    explicit JFExchangeRefused(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

// The count box: a whole number of at least 1, or the refusal's message in
// `refusal`.
std::optional<int> ReadExchangeCount(const QString& text, QString* refusal);

struct JFExchangeRequest {
    QString cardNo;
    qint64 templateId = 0;
    QString templateName;   // as the template list showed it
    int count = 1;
    QString userCode;
    QString authoriser;     // "" when nobody was asked
    QString time;           // "yyyy-mm-dd hh:mm:ss", carried by every row written
    QDate today;            // for the card's validity
    bool printCard = false; // leave a print request for the visual-card program
    QString pcName;
};

// The "积分兑换" text of the granted items: name(quantity) joined by "/".
QString ExchangePriceList(db::Database& db, qint64 templateId, int count);

// The exchange in one transaction; returns the exchange row's ID. The card
// is refused when missing, lost, paused, unissued or expired, when it has
// open arrears, and when its points do not cover the template at the moment
// of the update. Throws JFExchangeRefused (rolled back) or db::DbError.
qint64 WriteJFExchange(db::Database& db, const JFExchangeRequest& r);

// Cancels exchange `exchangeId` made by `userCode` in one transaction, at
// `time`; returns the counter-row's ID. Only an open exchange is marked; the
// balance, gift money and the exchange's own items are taken back only while
// the card still holds them. Throws JFExchangeRefused (rolled back) or
// db::DbError.
qint64 CancelJFExchange(db::Database& db, qint64 exchangeId, const QString& userCode, const QString& confirmingUser,
                        const QString& time);

} // namespace cardservice
