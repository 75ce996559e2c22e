#pragma once

#include <QHash>
#include <QList>
#include <QString>

namespace db { class Database; }
struct ImportBoxes;

// Other subsystems' orders taken into the cashier's working bill (OrderTemp)
// and back out again. A taken beauty-salon line carries the working line's
// OrderID in mr_O_Orders.OrderID and the cashier in RecvUser; a taken
// submitted bill carries it in Other_Orders.RecvOrderID and RecvUser.
//
// A source row is marked only while it is still free, and the marking checks
// how many rows it changed: a row that another cashier's line took in the
// meantime is never taken a second time, and a step that falls short is
// undone whole (its working line goes away again). Each step is one
// transaction, a savepoint when the caller has a transaction open.

// Takes the tag's free beauty-salon lines (of bills whose guest arrived in
// the last 360 hours) into one working line of item "999". True when a line
// was written; false when there was nothing to take, item "999" is missing,
// or after an error, which it reports itself. Call it only when the beauty
// subsystem is present (MRSystemExists).
// `held`: see ImportBoxes.
bool LoadMROrders(const QString& handCode, const QString& bookingNo, ImportBoxes* held = nullptr);

// Takes the tag's unsettled submitted bills, one working line each. When the
// first bill is held by this cashier, nothing is taken; when it is held by
// another cashier, the cashier is asked whether to go on. Going on takes the
// bills that are free and those whose holding working line no longer exists;
// a bill that is in another cashier's working bill stays there. Stops with a
// message at a bill whose item is not in Prices (the bills taken before it
// stay taken). True when every bill was taken; false otherwise (a bill left
// with another cashier included), and after an error, which it reports itself.
bool LoadOtherOrders(const QString& handCode, const QString& bookingNo, ImportBoxes* held = nullptr);

// The boxes of LoadMROrders and LoadOtherOrders for a caller that runs them
// inside a transaction of its own: no box may wait on the cashier while one
// is open (the server ends a session left silent inside a transaction, and
// other tills wait for its locks meanwhile). LoadOtherOrders' question is
// asked before the transaction (askBefore); the other boxes are kept and
// shown, in the order they were due, once it has ended (showAll). A tag not
// asked about beforehand takes no bill another cashier holds.
struct ImportBoxes {
    // Asks now, for the tag as it will be passed, what LoadOtherOrders would
    // ask: whether to take its submitted bills that another cashier holds.
    // A database error reaches the caller.
    void askBefore(const QString& handCode);
    void showAll();

    struct Kept {
        QString text;
        int style = 0;
        QString title;
    };
    QList<Kept> kept;
    // The answer for each tag asked about, by the tag in upper case.
    QHash<QString, int> answers;
    // The working lines (OrderIDs) the import wrote and kept, for the
    // caller's look-up of its own commit.
    QList<qint64> lines;
};

// Takes one working line (of any cashier) out of the working bill and frees
// the sources that this line holds: its merged order lines, its beauty-salon
// lines and its submitted bill, each only where it still points at this line
// and is not settled. Nothing happens for an OrderID that is not in
// OrderTemp, nor for one a settlement at another workstation holds and
// settles meanwhile (waited for). All or nothing, the line locked before what
// it holds, in the station's lock order; a database error reaches the caller.
void CancelOrders(qint64 orderId);
// The same on a given connection.
void CancelOrders(db::Database& conn, qint64 orderId);
// Several working lines given back as one: all of them locked at once,
// ascending by OrderID, before any of them or what they hold is written (the
// station's lock order, as a settlement of the same lines takes them), then
// each taken out as above; lines gone meanwhile are left alone. Through
// runTransaction: run again after a deadlock when it is the outermost
// transaction; a caller whose transaction holds it runs its whole work through
// runTransaction itself, and calls this once for all its lines.
void CancelOrders(db::Database& conn, const QList<qint64>& orderIds);
