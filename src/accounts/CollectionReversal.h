#pragma once

// Reversing a cashier's own recent collection: the list of the cashier's
// collections still standing within the hour limit, the reversal's checks
// in their order (asking through the message-box layer) and its one
// transaction, and the receipt's reprint. A reversal opens the collected
// charges again, deletes the collection's payment lines, gives the card back
// what the collection took (relative updates, each with a counter-row in the
// card's ledger) and stamps the collection reversed, only while it is not.
// Its card movements are those that carry the collection's ID; only a
// movement written before the ledger had that link is found by the
// cashier and the second.
#include "commitoutcome/CommitOutcome.h"
#include "commitoutcome/KeptCommits.h"
#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace db { class Database; }

namespace accounts {

inline const QString ReversalCaption = QStringLiteral("合约单位挂帐收款撤消");
inline const QString ReversalHoursSetting = QStringLiteral("允许撤消设定小时数之内的合约单位挂帐收款记录");
inline const QString ReversalRolesSetting = QStringLiteral("允许撤消合约单位挂帐收款的权限ID");
inline const QString AlreadyReversedText = QStringLiteral("该记录已经撤消，不可以重复撤消操作！");

// The hour setting's leading number ("12", "1.5"; no number: 0); a missing
// setting is created with `defaultText`.
double CollectionReversalHours(db::Database& db, const QString& defaultText);
// The hours as the refusal prints them: 12, 1.5.
QString HoursText(double hours);

// The cashier's standing collections made since `now` less the hour setting
// (default "12"), newest first: Contract_ARRecv's columns and ContractName.
db::RecordSet LoadARRecvList(db::Database& db, const QString& cashier, const QString& now);

// A listed collection as its row shows it.
struct ListedCollection {
    qint64 id = 0;
    QString contractName;
    QString recvTime;   // "yyyy-mm-dd hh:mm:ss"
    std::optional<Money> amount = std::nullopt; // ARMoney, where the list shows it
};

enum class ReversalOutcome {
    Declined,   // refused or declined; the list stays as it was
    Reversed,   // committed ("撤消操作完成" shown); reload the list
    Gone,       // reversed meanwhile by another station; reload the list
    Failed,     // rolled back with the error shown; the list stays
    Unknown,    // the commit went unanswered and could not be looked up
                // (told and kept); the list stays
};

// The reversal as the cashier knows it, for the message of an unknown outcome.
inline const QString CollectionReversalOperation = QStringLiteral("撤消");
// The reversal of `row`, as a kept commit names it. A collection is reversed
// once: there is no other request on it.
CommitParticulars CollectionReversalRequest(const ListedCollection& row);

// The transaction alone, shown nothing: stamps the collection (only while
// standing), reopens its charges, deletes its payment lines and refunds its
// card. Gone when it was reversed meanwhile; Failed with the reason. A
// commit whose answer was lost is looked up by the collection's stamp (its
// ID, this moment and confirming user); Unknown, with the cashier's
// message, when the look-up cannot tell.
struct ReversalWrite {
    ReversalOutcome outcome = ReversalOutcome::Failed;
    QString reason;
    // With Unknown: what ReverseCollection keeps (KeptCommits).
    std::shared_ptr<const CommitOutcomeUnknown> unknown;
};
ReversalWrite WriteReversal(db::Database& db, const ListedCollection& row, const QString& cashier, const QString& now,
                            const QString& confirmer);

// The checks and the transaction at server time `now`, after a reversal of
// the same collection told as not known is settled (KeptCommits::mayRun;
// Declined when it must not run). One told as not known is told and kept.
// `affirm` is the supervisor dialog ("" when closed). The messages are
// titled as the window, the question with the program's title.
ReversalOutcome ReverseCollection(db::Database& db, const ListedCollection& row, const QString& cashier,
                                  const QString& now, const std::function<QString()>& affirm);

// The reprint's breakdown: "收款说明：" + name(amount) ；per payment line of
// the collection, in the order the database returns them; "" when none.
QString ReprintBreakdown(db::Database& db, qint64 id);

} // namespace accounts
