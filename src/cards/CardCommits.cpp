/*
 * Tells the kept commits that a card has changed, and registers how a kept arrears collection
 * offers its receipt, rebuilt from the ledger ID and remark in its slip.
 */
#include "cards/CardCommits.h"

#include "cards/CardArrears.h"

namespace cards {

void CardChanged(const QString& cardNo)
{
    if (cardNo.trimmed().isEmpty()) return;
    // Any kind of the card's: only its sort and the card count.
    KeptCommits::done({QStringLiteral("card.changed"), {}, cardNo.trimmed(), {}, std::nullopt, {}});
}

qint64 SlipId(const KeptCommit& kept, const QString& key)
{
    return kept.slip.value(key).toString().toLongLong();
}

void RegisterKeptCardSlips()
{
    KeptCommits::Handling arrears;
    arrears.offerSlip = [](db::Database& db, const KeptCommit& kept) {
        const CollectedArrears done{SlipId(kept, QStringLiteral("ledgerId")),
                                    kept.slip.value(QStringLiteral("remark")).toString()};
        // A slip without a ledger ID reads as 0, so nothing is asked or printed.
        if (done.ledgerId > 0 && AskKeptSlip(kept)) PrintArrearsReceipt(db, done, kept.caption);
    };
    KeptCommits::handle(ArrearsKind, arrears);
}

} // namespace cards
