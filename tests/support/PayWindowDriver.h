#pragma once
// Drives the checkout window in window tests as a cashier would.
#include "checkout/windows/MulitiPC_Control.h"
#include "checkout/windows/frmPay.h"

#include <QApplication>
#include <QTableView>
#include <QTest>

// Shows the window and lets its opening work run.
inline void open(frmPay& w)
{
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.FormActivate();
    QVERIFY(!w.FirstActivate);
}

// The editable split line of a payment method, -1 when there is none.
inline int splitRow(frmPay& w, const QString& payMentCode)
{
    const auto& lines = w.MulitiPC_Control1->payment().lines();
    for (int i = 0; i < lines.size(); ++i)
        if (lines.at(i).payMentCode == payMentCode && !lines.at(i).locked) return i;
    return -1;
}

// Keys on a split line's amount cell, as the cashier types them: the first
// opens the cell's editor, Enter ends the entry.
inline void typeInSplit(frmPay& w, int row, const QString& keys)
{
    QTableView* grid = w.MulitiPC_Control1->TDBCu;
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(row, MulitiPC_Control::ColRecv));
    QTest::keyClick(grid, keys.at(0).toLatin1());
    if (QWidget* e = grid->indexWidget(grid->currentIndex())) {
        QTest::keyClicks(e, keys.mid(1));
        QTest::keyClick(e, Qt::Key_Return);
    }
    QApplication::processEvents();
}

// The amount received typed into 收到 over what it shows, with Enter after
// it or not (a command pressed straight after).
inline void typeReceived(frmPay& w, const QString& amount, bool enter)
{
    w.Text4[0]->setFocus();
    QApplication::processEvents();
    w.Text4[0]->clear();
    QTest::keyClicks(w.Text4[0], amount);
    if (enter) QTest::keyClick(w.Text4[0], Qt::Key_Return);
}
