#pragma once

#include "mainwin/WorkingBill.h"
#include "platform/db/RecordSet.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>

// What the key entry, the toolbar, the timers and the menus need of the main
// window: its controls and its grids' loads. The window implements it; tests
// implement it with plain members.
namespace mainwin {

// A condition appended to the pending-lines query (" AND HandCode IN (?, ?)"),
// with its values bound.
struct SqlFilter {
    QString sql;
    QVariantList params;
    bool isEmpty() const { return sql.isEmpty(); }
};

// The kind of key in the entry box (the option buttons Option1).
enum KeyKind { RoomKey = 0, TechnicianKey = 1, HandTagKey = 2 };

class CommandHost {
public:
    virtual ~CommandHost() = default;

    // The window's caption (title of most of its boxes).
    virtual QString caption() const = 0;

    // The entry box Text1 and the kind of key Option1.
    virtual QString keyText() const = 0;
    virtual void setKeyText(const QString& text) = 0;
    virtual void selectAllKeyText() = 0;
    virtual int keyKind() const = 0;
    virtual void setKeyKind(int kind) = 0;

    // The working bill as last loaded (OrderTemp rows of the cashier, with
    // OrderID, HandCode and EmpCode at least), and its reload.
    virtual const db::RecordSet& workingBill() const = 0;
    virtual void LoadOrderTemp() = 0;
    // Takes one hand tag into the working bill (an empty query: all its
    // pending lines) and reloads the working bill.
    virtual void SelectOrders(const QString& handCode, const PendingQuery& query, bool followBoss) = 0;
    // False while the working bill holds lines that no repricing has priced
    // since they were taken (the checkout must not start then).
    virtual bool workingBillPriced() const { return true; }

    // The pending-lines grid: loaded with a filter, or (empty filter) the
    // last query again; emptied; its rows as loaded (HandCode at least).
    virtual void LoadCenterOrders(const SqlFilter& filter) = 0;
    virtual void clearCenterOrders() = 0;
    virtual const db::RecordSet& centerOrders() const = 0;

    // The same-batch list TreeView2 (shown as given), its panel Picture1,
    // and the batch line Label1.
    virtual void showBatchList(const QStringList& tags) = 0;
    virtual bool batchPanelVisible() const = 0;
    virtual void setBatchPanelVisible(bool visible) = 0;
    virtual void setLabel1(const QString& text) = 0;

    // The tree rebuild (Timer1).
    virtual void SetTreeView() = 0;
    // The timer's rebuild of the tree: as SetTreeView, but a database
    // failure reaches the timer, which tells the cashier once.
    virtual void RefreshTreeView() { SetTreeView(); }
    // The message poll: true while unread messages exist, false when none,
    // nothing when it failed (the blink then stays as it is).
    virtual std::optional<bool> CheckNewMessage(bool forced) = 0;
    // Background colour of the message button CmdShowMessage (0xBBGGRR).
    virtual int messageButtonColor() const = 0;
    virtual void setMessageButtonColor(int color) = 0;
    // Whether the main window itself is the active window.
    virtual bool isActiveWindow() const = 0;

    // Whether the hotel management system is present.
    virtual bool HMSExists() const = 0;
    // After a shift handover: the caption for the new cashier and the grids.
    virtual void refreshForNewCashier() = 0;
};

} // namespace mainwin
