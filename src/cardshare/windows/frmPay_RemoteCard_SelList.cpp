/*
 * Lets the cashier take one earlier voucher for the bill and hands its ID back in SelectID. The
 * constructor reads the station names and the eligible vouchers once, so the list does not change
 * while the dialog is open. A row's button leads to Choose, which asks for confirmation, stores
 * the ID and accepts the dialog. Unless that happens SelectID stays 0.
 */
#include "cardshare/windows/frmPay_RemoteCard_SelList.h"

#include "cardshare/Voucher.h"
#include "checkout/PayRecords.h"
#include "core/LoginState.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/grid/windows/DataGrid.h"

#include <QResizeEvent>

namespace cardshare {

namespace {
const QString Caption = QStringLiteral("选择凭证记录结帐");
constexpr int Margin = 30;
} // namespace

frmPay_RemoteCard_SelList::frmPay_RemoteCard_SelList(qint32 localWorkId, const QString& now, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(Caption);
    resize(820, 420);
    TDBGrid1 = new grid::DataGrid(this);
    TDBGrid1->setColumns({grid::gridColumn("ID", "ID"), grid::gridColumn("工作站点", "TagWKID"),
                          grid::gridColumn("卡号", "CardNo"), grid::gridColumn("扣款金额", "UseMoney", "0.00"),
                          grid::gridColumn("扣赠送金额", "UseGiftMoney", "0.00"), grid::gridColumn("操作员", "UserCode"),
                          grid::gridColumn("操作时间", "SourceRunTime", "yyyy-mm-dd hh:mm:ss"), grid::gridColumn("选择", "")});
    // The column is found by its caption, so this has to follow setColumns.
    TDBGrid1->setButtonColumn(TDBGrid1->columnIndex(QStringLiteral("选择")), QStringLiteral("选择"));
    db::Database& db = db::AdoConn();
    QVector<QPair<QString, QString>> names;
    const db::RecordSet ws = db.query(QStringLiteral(
        "SELECT WorkStationID, WorkStationName FROM CardShare_Client_WorkstationList WHERE WorkStationID > 0"));
    for (int i = 0; i < ws.size(); ++i)
        names.append({ws.at(i).text(QStringLiteral("WorkStationID")), ws.at(i).text(QStringLiteral("WorkStationName"))});
    TDBGrid1->setValueList(QStringLiteral("工作站点"), names);
    TDBGrid1->setRows(VoucherChoices(db, localWorkId, CurUserCode, RemotePay.OptIDList, now));
    connect(TDBGrid1, &grid::DataGrid::buttonClicked, this, [this](int, int row) { Choose(row); });
}

void frmPay_RemoteCard_SelList::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    // In a window narrower or lower than 60 units the margins exceed the space; qMax then gives a
    // size of 0 instead of a negative one.
    TDBGrid1->setGeometry(Margin, Margin, qMax(0, width() - 2 * Margin), qMax(0, height() - 2 * Margin));
}

void frmPay_RemoteCard_SelList::Choose(int row)
{
    if (row < 0) return;
    TDBGrid1->setCurrentRow(row);
    const QString id = TDBGrid1->cellText(QStringLiteral("ID")).trimmed();
    if (id.isEmpty()) return;
    if (box::MsgBox(QStringLiteral("是否选择卡号为：") + TDBGrid1->cellText(QStringLiteral("卡号")) +
                        QStringLiteral(" 的凭证记录？"),
                    box::vbYesNo | box::vbQuestion, Caption)
        != box::vbYes)
        return;
    // Stored before accept(), because the caller may read it as soon as the dialog ends.
    SelectID = id.toLongLong();
    accept();
}

} // namespace cardshare
