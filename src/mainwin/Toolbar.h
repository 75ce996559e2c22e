#pragma once

#include "mainwin/CommandHost.h"

#include "mainwin/CheckoutHandOff.h"

#include <QString>

// The main window's toolbar Toolbar1: take every pending tag, check out the
// working bill, group checkout, bill reversal, loans and tips.
namespace mainwin {

class KeyEntry;
class MainTimers;

class Toolbar {
public:
    Toolbar(CommandHost& host, MainTimers& timers, KeyEntry& keys);

    struct Button {
        QString key;
        QString caption;
    };
    // The buttons in their order (1 SelectALL … 6 InputXiaoFei).
    static const QList<Button>& buttons();

    // A button's click by its key; an unknown key does nothing.
    void Toolbar1_ButtonClick(const QString& key);

    void SelectALL();
    void Pay();
    void GroupPay();
    void RepBill();
    void Loan();
    void InputXiaoFei();
    // A bill settled after its checkout window had closed (LastPay holds
    // it): the working bill read again and the last-settled line, as after
    // a checkout.
    void SettledMeanwhile(const PayResult& last);

    // The working bill's OrderIDs in its order; empty when there are no lines.
    static QList<qint64> BuildOrderTempWhere(const db::RecordSet& workingBill);
    // The status line after a settled bill.
    static QString LastPayLine(const PayResult& last);

private:
    // After a checkout: the working bill read again; the last-settled line
    // when LastPay holds a bill.
    void showWorkingBillAfterPay();
    void openEmptyBillWindow(const QString& window, bool clearPassValue);

    CommandHost& host_;
    MainTimers& timers_;
    KeyEntry& keys_;
};

} // namespace mainwin
