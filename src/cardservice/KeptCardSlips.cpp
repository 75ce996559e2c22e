/*
 * Registers, for each kind of card operation, how its slip is printed when a commit that was first
 * unknown is settled later. RegisterKeptCardServiceSlips passes each kind, with the slip key
 * holding its record ID and a print function, to offer(), which wraps them in a handler for
 * KeptCommits. Nothing prints at registration; the handler runs later with the kept commit and
 * takes the ID, texts and caption from it.
 */
#include "cardservice/KeptCardSlips.h"

#include "cards/CardCommits.h"
#include "cardservice/CardBoss.h"
#include "cardservice/CardBossChange.h"
#include "cardservice/CardIssue.h"
#include "cardservice/CardItemConvert.h"
#include "cardservice/CardJFExchange.h"
#include "cardservice/CardLostReplace.h"
#include "cardservice/CardReceipt.h"
#include "cardservice/CardReversal.h"
#include "cardservice/CardVirement.h"
#include "cardservice/TopUpTransaction.h"
#include "commitoutcome/KeptCommits.h"

#include <functional>

namespace cardservice {

namespace {

using cards::SlipId;
using Print = std::function<void(db::Database&, const KeptCommit&, qint64 id)>;

// Offers the slip of record `key`, asked first; nothing when the slip names
// no record. `once`: done once on its record (a reversal, a cancellation),
// so that one found in refuses its like.
void offer(const QString& kind, const QString& key, Print print, bool once = false)
{
    // Key and print function are captured by value because the handler outlives this call. The ID
    // is tested before the question, so the user is not asked about a slip that cannot be printed.
    KeptCommits::Handling h;
    h.spent = once;
    h.offerSlip = [key, print = std::move(print)](db::Database& db, const KeptCommit& kept) {
        const qint64 id = SlipId(kept, key);
        if (id > 0 && AskKeptSlip(kept)) print(db, kept, id);
    };
    KeptCommits::handle(kind, std::move(h));
}

// A key missing from the slip gives an empty string, not an error.
QString text(const KeptCommit& kept, const char* key)
{
    return kept.slip.value(QLatin1String(key)).toString();
}

} // namespace

void RegisterKeptCardServiceSlips()
{
    offer(TopUpKind, QStringLiteral("recordId"),
          [](db::Database& db, const KeptCommit& k, qint64 id) {
              PrintCardReceipt(db, id, text(k, "receiptText"), true, k.caption);
          });
    offer(IssueKind, QStringLiteral("recordId"),
          [](db::Database& db, const KeptCommit& k, qint64 id) {
              PrintCardReceipt(db, id, text(k, "receiptText"), false, k.caption);
          });
    // RunVirement stores the ID under this same key.
    offer(VirementKind, QStringLiteral("virementId"),
          [](db::Database& db, const KeptCommit& k, qint64 id) { PrintVirementReceipt(db, id, k.caption); });
    offer(ConvertKind, QStringLiteral("recordId"),
          [](db::Database& db, const KeptCommit& k, qint64 id) { PrintConvertReceipt(db, id, k.caption); });
    offer(JFExchangeKind, QStringLiteral("exchangeId"),
          [](db::Database& db, const KeptCommit& k, qint64 id) { PrintJFExchangeReport(db, id, k.caption); });
    // The last argument marks a cancellation as done once for its record, as it does for the
    // reversal below.
    offer(
        JFExchangeCancelKind, QStringLiteral("counterId"),
        [](db::Database& db, const KeptCommit& k, qint64 id) {
            PrintJFExchangeCancelReport(db, id, text(k, "confirming"), k.caption);
        },
        true);
    offer(LostReplaceKind, QStringLiteral("replaceId"),
          [](db::Database& db, const KeptCommit& k, qint64 id) { PrintLostReplaceReceipt(db, id, k.caption); });
    offer(
        ReversalKind, QStringLiteral("reversalId"),
        [](db::Database& db, const KeptCommit& k, qint64 id) {
            // The slip keeps only the confirmer, so the receipt text is built again from it.
            PrintCardReceipt(db, id, ReversalReceiptText(text(k, "confirmer")), false, k.caption);
        },
        true);
    // Binding and releasing share one record key and one receipt, so a single handler form serves
    // both.
    for (const QString& kind : {BossBindKind, BossReleaseKind})
        offer(kind, QStringLiteral("changeId"),
              [](db::Database& db, const KeptCommit& k, qint64 id) { PrintBossChangeReceipt(db, id, k.caption); });
}

} // namespace cardservice
