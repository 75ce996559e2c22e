/*
 * Shows one bill, taken from the shared PassValue, in a modal window that does all its reading in
 * the constructor: controls first, then the columns, then load(). PassValue must therefore be set
 * before the window is built. load() fills the grid, the captions, the footer sums and the
 * right-hand text in that order, so a failure midway leaves the earlier parts on screen. After
 * that, a header click re-sorts the rows already held, and the button opens a further window by
 * name that shares the same globals.
 */
#include "receipts/windows/frmBillDetail.h"

#include "core/Failures.h"
#include "core/LoginState.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "receipts/reversal/BillDetail.h"
#include "ui/windows/OwnerWindow.h"
#include "ui/windows/PressOnEnter.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Laid out in twips as drawn, 15 to a pixel.
QRect twips(int left, int top, int width, int height)
{
    // Integer division drops any remainder. The text panel's twips(8880, 420, 5355, 8565) gives
    // left 592, top 28, width 357 and height 571, so it ends at 949 by 599, just inside the fixed
    // 952 by 600 window.
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

QFont songFont()
{
    QFont f;
    // Qt tries the families in this order, so a machine without the Windows fonts falls through to
    // the later ones.
    f.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("NSimSun"),
                   QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    f.setPointSizeF(9.75);
    return f;
}

const QColor DarkRed(128, 0, 0);

} // namespace

frmBillDetail::frmBillDetail(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmBillDetail"));
    setWindowTitle(QStringLiteral("结帐情况明细"));
    setModal(true);
    setFixedSize(952, 600);

    tdbgrdItem = new grid::DataGrid(this);
    tdbgrdItem->setObjectName(QStringLiteral("tdbgrdItem"));
    tdbgrdItem->setGeometry(twips(30, 30, 8805, 8445));

    Label1 = new QLabel(QStringLiteral("结帐信息"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(twips(8910, 150, 4215, 225));
    Label1->setFont(songFont());
    Label1->setAttribute(Qt::WA_TranslucentBackground);
    QPalette lp = Label1->palette();
    lp.setColor(QPalette::WindowText, DarkRed);
    Label1->setPalette(lp);

    TxtPayRemark = new QPlainTextEdit(this);
    TxtPayRemark->setObjectName(QStringLiteral("TxtPayRemark"));
    TxtPayRemark->setGeometry(twips(8880, 420, 5355, 8565));
    TxtPayRemark->setFont(songFont());
    // Locked: the cashier scrolls, selects and copies, never edits.
    TxtPayRemark->setReadOnly(true);
    // Has to follow setReadOnly(), which resets the interaction flags itself and would overwrite
    // these.
    TxtPayRemark->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    TxtPayRemark->setLineWrapMode(QPlainTextEdit::NoWrap);
    TxtPayRemark->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    TxtPayRemark->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette tp = TxtPayRemark->palette();
    // The background takes the button colour, so the locked text does not look like an input
    // field.
    tp.setColor(QPalette::Base, tp.color(QPalette::Button));
    tp.setColor(QPalette::Text, DarkRed);
    TxtPayRemark->setPalette(tp);

    Command1 = new QPushButton(QStringLiteral("查询原始开单记录"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(twips(6750, 8580, 2025, 375));
    // A push button in a QDialog is auto-default, so without this Enter pressed in another control
    // could trigger it.
    Command1->setAutoDefault(false);
    PressOnEnter(this, {Command1});

    connect(tdbgrdItem, &grid::DataGrid::headerClicked, this, &frmBillDetail::headerClick);
    connect(Command1, &QPushButton::clicked, this, &frmBillDetail::showOrderLines);

    // The columns must exist before load(), which attaches the footers and the value list to them
    // by caption.
    setUpColumns();
    load();
}

void frmBillDetail::setUpColumns()
{
    auto col = [](const char* caption, const char* field, const char* format = "") {
        grid::GridColumn c;
        c.caption = QString::fromUtf8(caption);
        c.dataField = QString::fromLatin1(field);
        c.numberFormat = QString::fromLatin1(format);
        return c;
    };
    // The captions double as lookup keys: load() addresses 数量, 应收金额, 实收金额 and 上钟类别 by these texts,
    // so a caption changed here must be changed there too.
    tdbgrdItem->setColumns({
        col("流水号", "BillCode"),
        col("手牌号", "HandCode"),
        col("房号", "HouseCode"),
        col("技师", "EmpCode"),
        col("项目名称", "PriceName"),
        col("数量", "ItemNum"),
        col("应收金额", "ShouldMoney"),
        col("实收金额", "RecvMoney"),
        col("团体预约号", "BookingNo"),
        col("团体结帐方式", "Group_PayMode"),
        col("团体提成", "Group_TcMoney"),
        col("上钟类别", "WorkSele"),
        col("上钟时间", "WorkStartTime", "mm-dd hh:mm"),
        col("下钟时间", "WorkEndTime", "mm-dd hh:mm"),
        col("结帐人", "RecvUser"),
        col("结帐时间", "RecvTime", "yy-mm-dd hh:mm"),
    });
}

void frmBillDetail::load()
{
    // The bill id is the whole number PassValue begins with.
    const qint64 billId = Money::parse(PassValue).wholePart();
    try {
        db::Database& db = db::AdoConn();
        TxtPayRemark->clear();
        const db::RecordSet lines = receipts::BillDetailLines(db, billId);
        tdbgrdItem->setRows(lines);
        // Derived from the rows just read, without another query. An empty label leaves the 结帐信息
        // set by the constructor and sets no grid caption.
        const receipts::BillDetailCaptions captions = receipts::BillDetailCaptionsOf(lines);
        if (!captions.label.isEmpty()) {
            Label1->setText(captions.label);
            tdbgrdItem->setCaption(captions.grid);
        }
        const receipts::BillDetailTotals sums = receipts::BillDetailSums(db, billId);
        tdbgrdItem->setFooter(QStringLiteral("数量"), sums.itemNum.toString());
        tdbgrdItem->setFooter(QStringLiteral("应收金额"), sums.shouldMoney.toString());
        tdbgrdItem->setFooter(QStringLiteral("实收金额"), sums.recvMoney.toString());
        payRemark_ = receipts::BillDetailText(db, billId);
        // QString::replace() works in place, so it is applied to a copy: payRemark_ keeps its CRLF
        // for payRemark(), while the control receives plain line feeds.
        TxtPayRemark->setPlainText(QString(payRemark_).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        // Comes last, so if this lookup fails the rows, sums and text are already shown.
        tdbgrdItem->setValueList(QStringLiteral("上钟类别"), receipts::ClockKindValueList(db), true);
    } catch (const std::exception& e) {
        // The window stays open with what it could read.
        box::MsgBox(box::withReason(QStringLiteral("读取结帐信息时出错，"), CashierReason(e)),
                    box::vbExclamation, windowTitle());
    }
}

void frmBillDetail::headerClick(int column)
{
    if (column < 0 || column >= tdbgrdItem->columnCount()) return;
    // Sorts by the column's data field, not its caption. An empty result means there is nothing to
    // sort by.
    const QString order = sort_.click(tdbgrdItem->column(column).dataField);
    // A sort the rows refuse leaves them as they were.
    if (!order.isEmpty()) tdbgrdItem->sort(order);
}

void frmBillDetail::showOrderLines()
{
    // PassValue still holds the bill id for the next window; PassValue2 is emptied so that no
    // value left from earlier use travels with it.
    PassValue2.clear();
    mainwin::OpenTaskWindow(QStringLiteral("frmRptCenter_Order"), windowTitle());
}

void frmBillDetail::registerWindow()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmBillDetail"), [] {
        // The window is built anew on each call, so it reads the current PassValue, and it is
        // destroyed when exec() returns.
        frmBillDetail w(ui::ownerWindow());
        w.exec();
    });
}

namespace receipts {
void RegisterBillDetailWindow() { frmBillDetail::registerWindow(); }
} // namespace receipts
