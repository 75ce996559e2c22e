#pragma once

#include "platform/db/RecordSet.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <array>

namespace cardshare {

class RemoteCard_Ctl;

// The first fault of a QueryCard answer for the chip `asked`, as the
// cashier is told it; "" when the card may be shown. Expiry is asked
// separately (CardExpired).
QString CheckQueriedCard(const RemoteCard_Ctl& rc, qint32 sourceWkid, const QString& asked);

// The card's end day as "yyyy-MM-dd" (a day given with a time or with
// slashes is read as a day; other text is compared as it stands; none: "").
QString DayText(const QString& day);
// Whether the card is past its end day on `today` ("yyyy-MM-dd"). A card
// without an end day counts as expired.
bool CardExpired(const QString& today, const QString& endDay);

// The thirteen values of the card panel, by label index (LabCard(0)..(12)),
// from the answer held in `rc` and the card's workstation name.
std::array<QString, 13> CardPanelTexts(const RemoteCard_Ctl& rc, const QString& workstationName);

// Whether the history goes on after the answer to record `index` of
// `count`: while more records exist, and with the last-10 limit only up to
// record 10.
bool MoreHistory(qint64 index, qint64 count, bool lastTenOnly);

// The history table shown under the card, one row per record answered.
class UseList {
public:
    static const QStringList& columns();
    // Adds the record of a QueryCardUseList answer held in `rc`, when its
    // index and count are both non-zero; false when it added nothing.
    bool addReply(const RemoteCard_Ctl& rc);
    int size() const { return rows_.size(); }
    void clear() { rows_.clear(); }
    db::RecordSet recordSet() const;

private:
    QVector<QVariantList> rows_;
};

} // namespace cardshare
