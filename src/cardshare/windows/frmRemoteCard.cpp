/*
 * Shows the shared-card operations confirmed at this workstation and starts the other shared-card
 * windows. One table of buttons drives the toolbar: a click arrives in ToolbarClick as a key,
 * which finds the window to open, the value to pass and whether to read the list again afterwards.
 * QueryOptList turns the filter boxes into a HubListFilter and fills the rows and footers from it.
 * setUpGrid has to run before the first query, because it fills the boxes and the WKIDList that
 * filter() reads.
 */
#include "cardshare/windows/frmRemoteCard.h"

#include "core/Failures.h"
#include "core/Lookups.h"
#include "core/LoginState.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/PressOnEnter.h"
#include "ui/windows/SelectOnFocus.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace cardshare {

namespace {

// One toolbar entry. The key is also the object name of its action, by which button() finds it, so
// keys must be unique.
struct HubButton {
    const char* caption;
    const char* key;
    const char* window;    // opened modally by name; none for "Quit"
    const char* passValue; // put into PassValue first; none: left alone
    bool requery;          // the list is read again once the window has closed
};

// The table's order is the toolbar's order. Two entries open the same frmRemoteCard_ACCancel and
// differ in passValue, which tells that window whether an issue or a top-up is to be cancelled.
const HubButton Buttons[] = {
    {"查询卡信息", "Query", "frmRemoteCard_QueryCard", nullptr, false},
    {"发 行", "CardReg", "frmRemoteCard_Reg", nullptr, true},
    {"发行撤消", "RegCancel", "frmRemoteCard_ACCancel", "发行", true},
    {"充 值", "CardAC", "frmRemoteCard_AC", nullptr, true},
    {"充值撤消", "ACCancel", "frmRemoteCard_ACCancel", "充值", true},
    {"消费撤消", "UseCancel", "frmRemoteCard_UseCancel", nullptr, true},
    {"在线工作站", "OnLine", "frmRemoteCard_OnLineWK", nullptr, false},
    {"退  出", "Quit", nullptr, nullptr, false},
};

// First item of both filter boxes. filter() recognises it by its position 0, not by this text, so
// nothing may be inserted before it.
const QString All = QStringLiteral("(全部)");

// The captions serve as keys too: setUpGrid attaches value lists and QueryOptList sets footers by
// them, so a caption changed here must be changed there as well.
QVector<grid::GridColumn> hubColumns()
{
    using grid::gridColumn;
    return {
        gridColumn("ID", "ID", {}, 50),
        gridColumn("操作类别", "OptType", {}, 70),
        gridColumn("远程工作站", "TagWKID", {}, 100),
        gridColumn("卡类别", "WKCardType", {}, 90),
        gridColumn("卡号", "CardNo", {}, 100),
        gridColumn("充值模板", "ACTemplateName", {}, 100),
        gridColumn("充值收款额", "ACSellPrice", {}, 80),
        gridColumn("消费结帐流水号", "RecvBillCode", {}, 110),
        gridColumn("消费金额", "UseMoney", {}, 80),
        gridColumn("消费赠送金额", "UseGiftMoney", {}, 90),
        gridColumn("本地工作站执行时间", "SourceRunTime", {}, 140),
        gridColumn("结帐/确认时间", "RecvTime", {}, 140),
        gridColumn("操作员", "UserCode", {}, 100),
        gridColumn("远程工作站执行时间", "TagRunTime", {}, 140),
        gridColumn("RecvBillID", "RecvBillID", {}, 70),
    };
}

} // namespace

frmRemoteCard::frmRemoteCard(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmRemoteCard"));
    setWindowTitle(QStringLiteral("远程贵宾卡"));
    resize(1100, 620);

    Toolbar1 = new QToolBar(this);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const HubButton& b : Buttons) {
        QAction* a = Toolbar1->addAction(QString::fromUtf8(b.caption));
        const QString key = QString::fromUtf8(b.key);
        a->setObjectName(key);
        // The key is captured by value, since the local it comes from is gone when the button is
        // clicked.
        connect(a, &QAction::triggered, this, [this, key] { ToolbarClick(key); });
    }

    auto* strip = new QHBoxLayout;
    const auto labelled = [&](const QString& text, QWidget* box) {
        auto* l = new QLabel(text, this);
        l->setBuddy(box);
        strip->addWidget(l);
        strip->addWidget(box);
        strip->addSpacing(12);
    };
    for (int i = 0; i < 2; ++i) {
        Combo2[i] = new QComboBox(this);
        Combo2[i]->setObjectName(QStringLiteral("Combo2_%1").arg(i));
        Combo2[i]->setMinimumWidth(110);
    }
    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1_0"));
    Text1->setMaxLength(30);
    Text1->setMinimumWidth(130);
    Command1 = new QPushButton(QStringLiteral("查询记录"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    // A push button in a QDialog is auto-default, so Enter in the card number box would press it
    // as well as emit returnPressed, and the query would run twice.
    Command1->setAutoDefault(false);
    PressOnEnter(this, {Command1});
    labelled(QStringLiteral("操作类别"), Combo2[0]);
    labelled(QStringLiteral("工作站"), Combo2[1]);
    labelled(QStringLiteral("卡号"), Text1);
    strip->addWidget(Command1);
    strip->addStretch(1);

    TDBGrid1 = new grid::DataGrid(this);
    TDBGrid1->setObjectName(QStringLiteral("TDBGrid1"));
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    Panel1 = new QLabel(StatusBar1);
    Panel1->setMinimumWidth(160);
    StatusBar1->addWidget(Panel1);

    // The grid keeps 20 units from either side and 30 above the status bar.
    auto* body = new QVBoxLayout;
    body->setContentsMargins(20, 4, 20, 30);
    body->addLayout(strip);
    body->addWidget(TDBGrid1, 1);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(Toolbar1);
    root->addLayout(body, 1);
    root->addWidget(StatusBar1);

    connect(Command1, &QPushButton::clicked, this, &frmRemoteCard::QueryOptList);
    connect(Text1, &QLineEdit::returnPressed, this, &frmRemoteCard::QueryOptList);
    Text1->installEventFilter(this);
    connect(TDBGrid1, &grid::DataGrid::currentRowChanged, this, &frmRemoteCard::positionChanged);
    connect(TDBGrid1, &grid::DataGrid::headerClicked, this, &frmRemoteCard::HeaderClick);

    setUpGrid();

    // This window reads no card: the workstation's card-reader request goes,
    // and the main window registers its own again when the hub closes.
    QString reason;
    // A failed delete is logged and the window opens all the same, as the list does not depend on
    // it.
    if (!db::AdoConn().tryExec(QStringLiteral("DELETE FROM Request_Affirm WHERE Computer_Name = ?"), {PCName},
                               &reason))
        qWarning("frmRemoteCard: card-reader request not removed: %s", qPrintable(reason));
    QueryOptList();
}

frmRemoteCard::~frmRemoteCard() = default;

void frmRemoteCard::setUpGrid()
{
    Combo2[0]->addItem(All);
    // The type code travels as item data, so filter() does not depend on the displayed name or on
    // the order of the types.
    for (OptType code : OptTypes()) Combo2[0]->addItem(OptTypeName(static_cast<int>(code)), static_cast<int>(code));
    Combo2[0]->setCurrentIndex(0);
    Combo2[1]->addItem(All);
    Combo2[1]->setCurrentIndex(0);
    // The 0 pairs with the "(全部)" item just added. The loop below appends one name and one id
    // together, so a position in the box is also a position in WKIDList.
    WKIDList = {0};

    TDBGrid1->setColumns(hubColumns());
    TDBGrid1->setValueList(QStringLiteral("操作类别"), OptTypeValueList());
    // Stays empty if the load throws; the lines below then add no stations and attach empty lists.
    OptListNames names;
    try {
        names = LoadOptListNames(db::AdoConn());
    } catch (const std::exception& e) {
        // The list still works; its codes show untranslated.
        box::MsgBox(QStringLiteral("查询时出现错误，原因：") + CashierReason(e), box::vbCritical,
                    windowTitle());
    }
    QVector<QPair<QString, QString>> workstations;
    for (const auto& [id, name] : names.workstations) {
        Combo2[1]->addItem(name);
        WKIDList.append(id);
        workstations.append({QString::number(id), name});
    }
    TDBGrid1->setValueList(QStringLiteral("远程工作站"), workstations);
    TDBGrid1->setValueList(QStringLiteral("卡类别"), names.cardTypes);
    TDBGrid1->setValueList(QStringLiteral("操作员"), names.users);
}

QAction* frmRemoteCard::button(const QString& key) const
{
    for (QAction* a : Toolbar1->actions())
        if (a->objectName() == key) return a;
    return nullptr;
}

// A box standing on "(全部)", or with nothing selected (index -1), leaves its field at the default
// of HubListFilter. The card number is passed on as typed.
HubListFilter frmRemoteCard::filter() const
{
    HubListFilter f;
    f.ownWkid = GetOwnWorkStationID();
    const int wk = Combo2[1]->currentIndex();
    if (wk > 0 && wk < WKIDList.size()) f.tagWkid = WKIDList.at(wk);
    f.cardNo = Text1->text();
    if (Combo2[0]->currentIndex() > 0) f.optType = Combo2[0]->currentData().toInt();
    return f;
}

void frmRemoteCard::QueryOptList()
{
    HubListFilter f = filter();
    try {
        // One moment for both: the footers sum exactly the rows listed.
        f.since = HubListSince(db::AdoConn());
        // Rows are replaced before the totals are read. If the totals query throws, the new rows
        // stay and the footers keep their earlier figures.
        TDBGrid1->setRows(QueryHubList(db::AdoConn(), f));
        const HubTotals totals = QueryHubTotals(db::AdoConn(), f);
        TDBGrid1->setFooter(QStringLiteral("充值收款额"), totals.acSellPrice.toString());
        TDBGrid1->setFooter(QStringLiteral("消费金额"), totals.useMoney.toString());
        TDBGrid1->setFooter(QStringLiteral("消费赠送金额"), totals.useGiftMoney.toString());
    } catch (const std::exception& e) {
        box::MsgBox(QStringLiteral("查询时出现错误，原因：") + CashierReason(e), box::vbCritical,
                    windowTitle());
    }
    // Outside the try block, so the position panel matches the grid after a failure too.
    positionChanged();
}

void frmRemoteCard::HeaderClick(int column)
{
    if (column < 0 || column >= TDBGrid1->columnCount()) return;
    // The HeaderSort object keeps the state between clicks and answers with the order to apply,
    // built on the column's data field, not its caption.
    const QString order = sort.click(TDBGrid1->column(column).dataField);
    if (!order.isEmpty()) TDBGrid1->sort(order);   // a refused sort keeps the rows' order
    positionChanged();
}

void frmRemoteCard::ToolbarClick(const QString& key)
{
    for (const HubButton& b : Buttons) {
        if (key != QLatin1String(b.key)) continue;
        // The entry without a window is "Quit", which closes the hub.
        if (!b.window) {
            reject();
            return;
        }
        // Has to be set before the window opens, because that window runs modally and would
        // otherwise meet the value left by an earlier click.
        if (b.passValue) PassValue = QString::fromUtf8(b.passValue);
        mainwin::OpenTaskWindow(QString::fromUtf8(b.window), windowTitle());
        // Reached once the modal window has closed, so an operation made in it can already be
        // listed.
        if (b.requery) QueryOptList();
        return;
    }
}

void frmRemoteCard::positionChanged()
{
    const int rows = TDBGrid1->rowCount();
    const int row = TDBGrid1->currentRow();
    // The current row counts from 0 and the display from 1: row 2 of 5 shows "3/5". Without a
    // current row the first figure is 0, and an empty list shows "0/0".
    Panel1->setText(QStringLiteral("记录: %1/%2").arg(rows > 0 && row >= 0 ? row + 1 : 0).arg(rows));
}

bool frmRemoteCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Text1 && event->type() == QEvent::FocusIn)
        SelectAllOnceFocused(Text1);
    // The focus event is passed on, not consumed, so the box still handles gaining the focus
    // itself.
    return QDialog::eventFilter(watched, event);
}

} // namespace cardshare
