#pragma once

#include "mainwin/CommandHost.h"

#include <QString>
#include <QStringList>
#include <functional>

// Key entry of the main window: the entry box's text is a command character
// ("+" checkout, "*" group checkout, "-" give the whole working bill back) or
// a key (a hand tag, a technician or a room, by the kind chosen) whose hand
// tags are taken into the working bill one by one; then the same-batch list,
// the batch line and the pending-lines grid follow the key. Every key goes
// into the statements as a bound value.
namespace mainwin {

// Full-width letters, digits and signs (and the ideographic space) as their
// narrow forms.
QString ToNarrow(const QString& text);

class KeyEntry {
public:
    // `toolbar` runs a toolbar button by its key ("Pay", "GroupPay").
    KeyEntry(CommandHost& host, std::function<void(const QString&)> toolbar);

    // The query button (and Enter in the entry box, a card read).
    void Command1_Click();
    // "-": every working line back to pending, without a question.
    void CancelAll();
    // Select all tags of the same-batch list (or show/hide it when empty).
    void Command2_Click();
    // Show or hide the same-batch panel; returns the button's new caption.
    QString Command4_Click();
    // A tag clicked in the same-batch list.
    void TreeView2_NodeClick(const QString& tag);

    const QStringList& batchList() const { return batch_; }
    void clearBatchList();

    // The status line Label1 shows `text` (empty: nothing) in place of the
    // batch line.
    void setStatusLine(const QString& text);
    // The working bill was loaded again: the batch line, while it is shown,
    // counts the batch's tags in the bill, and goes once the bill is empty.
    void followWorkingBill();

    // Fills the same-batch list from rows with HandCode (and BackTime when
    // `notReturnedOnly`), leaving out the key's own tag, empty tags, tags
    // handed back (when asked) and repeats (letter case ignored).
    void SetBatchTreeView(const db::RecordSet& rows, const QString& keyTag, bool notReturnedOnly);
    // The tags sharing an order sheet with the key's pending lines: fills
    // the list and returns the filter over them (empty when none).
    SqlFilter GetSourceBatchWhere(const QString& column, const QString& key);

    // Column of Center_Orders that a kind of key is matched against.
    static QString keyColumn(int kind);

private:
    void keyEntry();
    bool inWorkingBill(const QString& tag) const;
    void selectTag(const QString& tag, bool followBoss = true);
    SqlFilter arrivalBatch(const QString& key);
    // The batch line of the arrival read last, with the count of its tags in
    // the working bill.
    QString batchLine() const;
    void mergedRooms(const QStringList& tags, int mode);
    void setBatch(const QStringList& tags);

    CommandHost& host_;
    std::function<void(const QString&)> toolbar_;
    QStringList batch_;
    // The arrival the status line describes (HandCode, LeaveTime, RBL, BBL);
    // empty while it shows something else.
    db::RecordSet arrival_;
};

} // namespace mainwin
