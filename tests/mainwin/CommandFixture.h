#pragma once

// The main window as the key entry, toolbar, timers and menus see it: the
// working bill and the pending-lines grid loaded from the database, the
// controls as plain members. Its selection takes a tag's pending lines
// straight into the working bill and refuses a tag that another cashier
// holds, with the hold message: enough to drive the commands.

#include "PricedVenue.h"
#include "core/LoginState.h"
#include "mainwin/CommandHost.h"
#include "mainwin/KeyEntry.h"
#include "mainwin/MainMenus.h"
#include "mainwin/MainTimers.h"
#include "mainwin/PendingLines.h"
#include "mainwin/Toolbar.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QStringList>

class CommandHostStub : public mainwin::CommandHost {
public:
    QString text;
    int kind = mainwin::HandTagKey;
    db::RecordSet bill;
    db::RecordSet pending;
    mainwin::SqlFilter lastFilter;
    QStringList batch;
    bool panel = false;
    QString label1;
    QStringList selected;  // every tag handed to SelectOrders
    int trees = 0;
    int polls = 0;
    bool unread = false;
    int color = mainwin::MainTimers::MessageButtonColor;
    bool active = true;
    bool hms = false;
    int newCashier = 0;
    bool textSelected = false;
    // The working bill in the main window's grid order (tag, technician,
    // room, then ID), not by ID.
    bool gridOrder = false;

    QString caption() const override { return QStringLiteral("收银台"); }
    QString keyText() const override { return text; }
    void setKeyText(const QString& t) override { text = t; textSelected = false; }
    void selectAllKeyText() override { textSelected = true; }
    int keyKind() const override { return kind; }
    void setKeyKind(int k) override { kind = k; }
    const db::RecordSet& workingBill() const override { return bill; }
    void LoadOrderTemp() override
    {
        if (gridOrder) {
            bill = mainwin::QueryOrderTemp(db::AdoConn()).rows;
            return;
        }
        bill = db::AdoConn().query(QStringLiteral("SELECT * FROM OrderTemp WHERE UserCode = ? ORDER BY OrderID"),
                                   {CurUserCode});
    }
    void SelectOrders(const QString& tag, const mainwin::PendingQuery&, bool) override
    {
        selected << tag;
        const db::RecordSet held = db::AdoConn().query(
            QStringLiteral("SELECT UserCode FROM OrderTemp WHERE UserCode <> ? AND HandCode = ?"), {CurUserCode, tag});
        if (!held.isEmpty()) {
            box::ShowMessageBox(QStringLiteral("手牌 ") + tag + QStringLiteral(" 的单已被收银 (")
                                    + held.first().text(QStringLiteral("UserCode")) + QStringLiteral(") 锁定"),
                                QStringLiteral("vbOKOnly"), QStringLiteral("提示信息"), QStringLiteral("vbExclamation"));
            return;
        }
        mainwin::PaySelect_SendPayMoney(db::AdoConn(), mainwin::PendingQuery::byKey(QStringLiteral("HandCode"), tag),
                                        [](db::Database&, qint64, const QString&, const QString&, const QString&) {});
        LoadOrderTemp();
    }
    void LoadCenterOrders(const mainwin::SqlFilter& filter) override
    {
        if (!filter.isEmpty()) lastFilter = filter;
        pending = db::AdoConn().query(QStringLiteral("SELECT Center_Orders.* FROM Center_Orders WHERE OrderID = 0")
                                          + lastFilter.sql + QStringLiteral(" ORDER BY ID"),
                                      lastFilter.params);
    }
    void clearCenterOrders() override { pending = db::RecordSet(); }
    const db::RecordSet& centerOrders() const override { return pending; }
    void showBatchList(const QStringList& tags) override { batch = tags; }
    bool batchPanelVisible() const override { return panel; }
    void setBatchPanelVisible(bool v) override { panel = v; }
    void setLabel1(const QString& t) override { label1 = t; }
    void SetTreeView() override { ++trees; }
    std::optional<bool> CheckNewMessage(bool) override
    {
        ++polls;
        return unread;
    }
    int messageButtonColor() const override { return color; }
    void setMessageButtonColor(int c) override { color = c; }
    bool isActiveWindow() const override { return active; }
    bool HMSExists() const override { return hms; }
    void refreshForNewCashier() override { ++newCashier; }

    // Tags of the pending-lines grid, in order.
    QStringList pendingTags() const
    {
        QStringList t;
        for (const db::Row& r : pending) t << r.text(QStringLiteral("HandCode"));
        return t;
    }
    QStringList billTags() const
    {
        QStringList t;
        for (const db::Row& r : bill)
            if (!t.contains(r.text(QStringLiteral("HandCode")))) t << r.text(QStringLiteral("HandCode"));
        return t;
    }
};

// The four controllers wired as the window wires them.
struct Commands {
    CommandHostStub host;
    QStringList toolbarRuns; // buttons run by key entry
    mainwin::KeyEntry keys{host, [this](const QString& k) {
                               toolbarRuns << k;
                               toolbar.Toolbar1_ButtonClick(k);
                           }};
    mainwin::MainTimers timers{host, [this] { keys.Command1_Click(); }};
    mainwin::Toolbar toolbar{host, timers, keys};
    mainwin::MainMenus menus{host, timers, toolbar};

    // Types a key of the kind and presses Enter.
    void enter(const QString& key, int kind = mainwin::HandTagKey)
    {
        host.kind = kind;
        host.text = key;
        timers.Text1_KeyDown(Qt::Key_Return);
    }
    bool timersRunning() const { return timers.Timer1.isActive() && timers.Timer2.isActive() && timers.Timer3.isActive(); }
    bool timersStopped() const { return !timers.Timer1.isActive() && !timers.Timer2.isActive() && !timers.Timer3.isActive(); }
};
