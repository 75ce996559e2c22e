#pragma once

// The group checkout selection window's state and rules, without widgets:
// the booking list, the entry box's commands, taking a guest's tag or the
// guide's chosen tags into the working bill at the booking's prices, taking
// lines out, the hand-over to the checkout window and the closing rule.
#include "commitoutcome/KeptCommits.h"
#include "groups/GroupPricing.h"
#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class CommitOutcomeUnknown;
namespace db { class Database; }

namespace groups {

// The tags the guide's choice returns, in the list's order; the caller
// empties it before the choice opens, so empty means nothing chosen (or the
// choice was cancelled). Any number of tags fits.
extern QStringList GroupHandCodes;

class GroupCheckout {
public:
    static inline const QString Caption = QStringLiteral("团体结帐选择");
    // As named in the message of an unknown outcome.
    static inline const QString GuideTagsOperation = QStringLiteral("领队结帐选单");
    // What a take of tags into the working bill is kept under when its
    // commit is not known: the guide's tags of a booking, a guest's tag.
    static inline const QString GuideTagsKind = QStringLiteral("groupbill.guide");
    static inline const QString GuestTagKind = QStringLiteral("grouptag.guest");
    static CommitParticulars GuideTagsRequest(const QString& bookingNo, const QStringList& tags);
    static CommitParticulars GuestTagRequest(const QString& tag);

    struct Booking {
        QString bookingNo;
        QString text; // "T0012 -> 阳光旅行团(王导) 人数:25"
    };
    // What the entry box's text asked for.
    enum class Entry { Nothing, Refused, Paid, Close, TakenOut, Tag };

    explicit GroupCheckout(db::Database& db);
    ~GroupCheckout();
    GroupCheckout(const GroupCheckout&) = delete;
    GroupCheckout& operator=(const GroupCheckout&) = delete;

    // Load: clears the clicked booking and the guide mode, reads the working
    // bill and the booking list. A database error reaches the caller.
    void Load();
    // Re-reads the cashier's working bill and its total.
    void LoadOrderTemp();
    // The bookings expected from 24 hours before to 24 hours after the
    // server's clock, latest first; a failed read leaves the list empty.
    void SetTreeView();

    void ClickHeader();
    void ClickBooking(const QString& bookingNo);

    // "查    询" with the entry box's text: "+" checkout, "*" close (the
    // caller then tries CanClose), "-" take every line out, anything else a
    // tag to take in. A typed quote is refused. Errors are told here.
    Entry Query(const QString& typed);
    // A guest's tag at guest prices, with the checks and notices. Errors
    // are told here.
    void TakeTag(const QString& typed);
    // The key "领队结帐": the guide's chosen tags of the clicked booking at
    // guide prices. Errors are told here.
    void GroupPay();
    // Loads the guide's chosen tags (as the choice returned them) at guide
    // prices and prices the whole bill once. A take whose commit is not
    // known is kept (GuideTagsRequest, a guest's GuestTagRequest) and told;
    // the next take of it is refused while it is not known.
    void TakeGuideTags(const QStringList& tags);
    // The key "已选单结帐": hands the working bill to the checkout window.
    void Pay();
    // The button "取消选择" of the working line `orderId`.
    void CancelLine(qint64 orderId);
    // "-": every line of the working bill back to pending.
    void CancelAll();
    // Closing: refused with a message while the working bill has lines.
    bool CanClose();

    // State, read by the window.
    const db::RecordSet& workingBill() const { return bill_; }
    Money total() const { return total_; }
    const QList<Booking>& bookings() const { return bookings_; }
    QString CurBookingNo;
    QString SelBookingNo;
    bool GuideMode = false;      // the bill is at guide prices
    bool groupPayEnabled = true; // the key "领队结帐"
    QString bookingLine;         // the line under the grid
    PriceColumn column() const { return GuideMode ? PriceColumn::Guide : PriceColumn::Guest; }

    // The window's part around the modal windows this one opens (stop and
    // restart the card-reader polling, register the request again) and its
    // progress panel for a guide checkout (done, total; total 0 hides it).
    std::function<void()> beforeModal;
    std::function<void()> afterModal;
    std::function<void(int done, int total)> progress;
    // The working bill was read again by itself (a take told as not known
    // found in): the window shows it.
    std::function<void()> billChanged;

private:
    // Whether lines were taken.
    bool takeTag(const QString& tag);
    bool takeGuideTags(QStringList tags, const CommitParticulars& request);
    void cancelLine(qint64 orderId);
    void updateGroupPayKey() { groupPayEnabled = bill_.isEmpty(); }
    bool billHasTagExactly(const QString& tag) const;
    void tellError(const QString& what, const std::exception& e);
    // A take whose commit is not known: kept, and the cashier told.
    void keepUnknown(const CommitParticulars& request, const CommitOutcomeUnknown& e);
    // A take of this checkout found in: the working bill read again.
    void foundIn();
    // After a failed change the bill shown is read again; when even that
    // fails the reason goes to the error log (the cashier was just told).
    void reloadAfterError();

    db::Database& db_;
    db::RecordSet bill_;
    Money total_;
    QList<Booking> bookings_;
};

} // namespace groups
