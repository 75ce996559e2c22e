/*
 * Lists collections for the signed-in user and reverses or reprints the one whose button is
 * clicked. LoadARRecvList fills the grid, and TDBGrid1_ButtonClick later reads the ID, company,
 * amount and time back from those cells, since the window keeps no other copy of the rows.
 * Reversing goes through ReverseCollection with Affirm as its supervisor prompt; reprinting shares
 * PrintCollectionReceipt with the collection window.
 */
#include "accounts/windows/frmContract_ARRecv_Cancel.h"

#include "accounts/Collection.h"
#include "accounts/CollectionReversal.h"
#include "accounts/windows/frmContract_ARRecv.h"
#include "app/windows/frmAffirm.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/OwnerWindow.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace accounts {

frmContract_ARRecv_Cancel::frmContract_ARRecv_Cancel(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(ReversalCaption);
    auto* top = new QVBoxLayout(this);
    TDBGrid1 = new QTableWidget(0, 6, this);
    TDBGrid1->setHorizontalHeaderLabels({QStringLiteral("撤消"), QStringLiteral("打印单据"), QStringLiteral("合约单位"),
                                         QStringLiteral("挂帐金额"), QStringLiteral("收款时间"), QStringLiteral("ID")});
    TDBGrid1->verticalHeader()->hide();
    // The cells are read back when a collection is reversed, so the cashier must not be able to
    // change them.
    TDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    TDBGrid1->horizontalHeader()->setSectionResizeMode(ColContract, QHeaderView::Stretch);
    TDBGrid1->setColumnWidth(ColTime, 150);
    top->addWidget(TDBGrid1);
    resize(720, 420);

    Affirm = [this] {
        // Cleared so that a closed dialog gives an empty code and not the previous supervisor.
        AffirmUserCode.clear();
        frmAffirm dialog(this);
        dialog.exec();
        return AffirmUserCode;
    };
    LoadARRecvList();
}

void frmContract_ARRecv_Cancel::LoadARRecvList()
{
    // Stays empty when the read fails, so the grid is emptied after the message and offers no
    // outdated rows.
    db::RecordSet rs;
    try {
        rs = accounts::LoadARRecvList(db::AdoConn(), CurUserCode, GetServerTime());
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取收款记录时出错，"), CashierReason(e)), box::vbCritical, ReversalCaption);
    }
    TDBGrid1->setRowCount(rs.size());
    for (int r = 0; r < rs.size(); ++r) {
        const db::Row& row = rs.at(r);
        const QString buttons[] = {QStringLiteral("撤消"), QStringLiteral("打印")};
        // buttons is indexed by the column itself, so the two button columns must stay 0 and 1.
        for (int c = ColCancel; c <= ColPrint; ++c) {
            auto* b = new QPushButton(buttons[c], TDBGrid1);
            // Finds the button's row at click time rather than relying on the row number it was
            // built with.
            connect(b, &QPushButton::clicked, this, [this, b, c] {
                for (int k = 0; k < TDBGrid1->rowCount(); ++k)
                    if (TDBGrid1->cellWidget(k, c) == b) TDBGrid1_ButtonClick(k, c);
            });
            TDBGrid1->setCellWidget(r, c, b);
        }
        // Keeps the first 19 characters of the time, the length of yyyy-MM-dd hh:mm:ss, so a
        // fraction of a second is dropped.
        const QString cells[] = {row.text(QStringLiteral("ContractName")), row.money(QStringLiteral("ARMoney")).toString(),
                                 row.text(QStringLiteral("RecvTime")).left(19), row.text(QStringLiteral("ID"))};
        for (int k = 0; k < 4; ++k) {
            auto* item = new QTableWidgetItem(cells[k]);
            if (ColContract + k == ColMoney) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            TDBGrid1->setItem(r, ColContract + k, item);
        }
    }
}

void frmContract_ARRecv_Cancel::TDBGrid1_ButtonClick(int row, int column)
{
    const QTableWidgetItem* idCell = TDBGrid1->item(row, ColId);
    if (!idCell || idCell->text().trimmed().isEmpty()) return;
    const qint64 id = idCell->text().toLongLong();
    db::Database& db = db::AdoConn();
    if (column == ColPrint) {
        QString breakdown;
        try {
            // The payment text is read here, before printing and outside PrintCollectionReceipt's
            // own error handling, hence the separate catch.
            breakdown = ReprintBreakdown(db, id);
        } catch (const db::DbError& e) {
            box::MsgBox(report::ReportPrintFailedText + u'\n' + CashierReason(e), box::vbCritical, ReversalCaption);
            return;
        }
        PrintCollectionReceipt(db, id, breakdown, ReversalCaption, report::ReportPrintFailedText);
        return;
    }
    bool shown = false;
    // An amount that cannot be parsed is passed on as nullopt, not as zero, so it is not mistaken
    // for a real figure.
    const Money amount = Money::parse(TDBGrid1->item(row, ColMoney)->text(), &shown);
    const ListedCollection listed{id, TDBGrid1->item(row, ColContract)->text(), TDBGrid1->item(row, ColTime)->text(),
                                  shown ? std::optional<Money>(amount) : std::nullopt};
    ReversalOutcome outcome = ReversalOutcome::Failed;
    try {
        outcome = ReverseCollection(db, listed, CurUserCode, GetServerTime(), Affirm);
    } catch (const db::DbError& e) {
        // The checks' reads (settings, roles) failed before anything was written.
        box::MsgBox(box::withReason(QStringLiteral("处理时出错，"), CashierReason(e)), box::vbCritical, ReversalCaption);
        return;
    }
    // After these two outcomes the listed row no longer stands; after any other one the list stays
    // as it is.
    if (outcome == ReversalOutcome::Reversed || outcome == ReversalOutcome::Gone) LoadARRecvList();
}

void frmContract_ARRecv_Cancel::registerWindow()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmContract_ARRecv_Cancel"), [] {
        frmContract_ARRecv_Cancel window(ui::ownerWindow());
        window.exec();
    });
}

} // namespace accounts
