#pragma once
// Drives the station's windows in tests as its event loop and its cashier
// do: timers ticked by hand, the main window opened, a bill settled in cash.
// Header only: a test that includes it links the main window's and the
// checkout's windows.
#include "PayWindowDriver.h"
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "mainwin/CheckoutHandOff.h"
#include "mainwin/SelectOrders.h"
#include "mainwin/windows/frmPaySelect.h"

#include <QCoreApplication>
#include <QList>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>
#include <memory>

// Each tick goes through the application's event delivery, as the event
// loop delivers it, whatever the timer's interval.
inline void tick(const QList<QTimer*>& timers)
{
    for (QTimer* timer : timers) {
        if (!timer->isActive()) timer->start();
        QTimerEvent e(timer->timerId());
        QCoreApplication::sendEvent(timer, &e);
    }
}

// The main window after its load; the test ends when it does not load.
inline std::unique_ptr<frmPaySelect> openMainWindow()
{
    std::unique_ptr<frmPaySelect> w(frmPaySelect::create());
    if (!w) qFatal("the main window did not load");
    return w;
}

// A drink of 60 on the venue's hand tag, taken into the working bill and
// settled in cash at the checkout window (F8, and 是 to its question). The
// settle command must be registered.
inline void settleOneCashBill(PricedVenue& v, ScriptedBoxes& boxes)
{
    PricedVenue::Pending drink;
    drink.money = QStringLiteral("60");
    v.addPending(drink);
    mainwin::SelectOrders(TestVenue::HandTag, {}, false, QStringLiteral("结帐"));
    OrderTempWhere.clear();
    for (const db::Row& row : v.workingBill()) OrderTempWhere << row.toInt("OrderID");
    QCOMPARE(OrderTempWhere.size(), 1);
    frmPay pay;
    open(pay);
    if (QTest::currentTestFailed()) return;
    boxes.answer(box::vbYes);
    QTest::keyClick(&pay, Qt::Key_F8);
    QVERIFY(pay.BillPaid);
}
