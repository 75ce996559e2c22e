/*
 * Shows the authorisation list and starts the actions on its current row. The controls are
 * gathered by filter(), QueryBindList turns that into grid rows, and the toolbar's keys arrive in
 * Toolbar_ButtonClick, which takes the row's ID from currentId. Other windows are reached through
 * shared variables: HMSBindID carries an ID to the editor and back, while HMSPayBindID and
 * HMSPayAcID carry the choice for checkout out of the window. The list is reloaded after a saved
 * edit or a successful cancellation.
 */
#include "accounts/windows/frmHMSBind.h"

#include "accounts/HandOver.h"
#include "accounts/windows/RegisterAccountWindows.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
// Against the layers, and so said in the README's table: the authorisation
// chosen here is what the main window's checkout then settles.
#include "mainwin/CheckoutHandOff.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/printing/ReportTemplate.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace accounts {

namespace {

// Serves three uses: what the pickers show, how the server's time is parsed and how filter()
// writes its times. The server's text must fit it, or the parsed date is invalid and the default
// range with it.
const QString PickerFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QColor SettledColour(194, 222, 194);
const QColor CancelledColour(251, 202, 202);
// Combo1's items, in order.
const QStringList StateItems{QStringLiteral("(全部)"), QStringLiteral("有效"), QStringLiteral("已结帐"),
                             QStringLiteral("已作废")};
// Runs parallel to StateItems: item 2, 已结帐, gives AuthorisationSettled, and -1 stands for all
// states. A new item needs an entry in both lists and a higher upper bound in filter().
const int StateOfItem[] = {-1, AuthorisationValid, AuthorisationSettled, AuthorisationCancelled};

grid::GridColumn column(const char* caption, const char* field) { return grid::gridColumn(caption, field); }

} // namespace

// Builds the window and sets the default filter but does not query; the first showing does. None
// of the signals connected here come from the pickers or the combo boxes, so filling in the
// defaults starts nothing.
frmHMSBind::frmHMSBind(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmHMSBind"));
    setWindowTitle(AuthorisationCaption);
    resize(1100, 600);

    Frame1 = new QFrame(this);
    Frame1->setFrameShape(QFrame::StyledPanel);
    Check1 = new QCheckBox(QStringLiteral("登记时间"), Frame1);
    Check1->setObjectName(QStringLiteral("Check1"));
    for (int i = 0; i < 2; ++i) {
        DTP1[i] = new QDateTimeEdit(Frame1);
        DTP1[i]->setObjectName(QStringLiteral("DTP1_%1").arg(i));
        DTP1[i]->setDisplayFormat(PickerFormat);
        DTP1[i]->setCalendarPopup(true);
        // Matches Check1, which starts unticked; Check1_Click enables both pickers.
        DTP1[i]->setEnabled(false);
    }
    Combo1 = new QComboBox(Frame1);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo2 = new QComboBox(Frame1);
    Combo2->setObjectName(QStringLiteral("Combo2"));
    Text1 = new QLineEdit(Frame1);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setMaximumWidth(100);
    Toolbar1 = new QToolBar(this);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const QList<QPair<QString, QString>> buttons{
        {QStringLiteral("查 询"), QStringLiteral("View")},     {QStringLiteral("登 记"), QStringLiteral("Add")},
        {QStringLiteral("修改/查阅"), QStringLiteral("Edit")}, {QStringLiteral("作 废"), QStringLiteral("Cancel")},
        {QStringLiteral("结 帐"), QStringLiteral("Pay")},      {QStringLiteral("打 印"), QStringLiteral("Print")},
        {QStringLiteral("退 出"), QStringLiteral("Quit")}};
    for (const auto& [caption, key] : buttons) {
        QAction* a = Toolbar1->addAction(caption);
        a->setObjectName(key);
        // The key is copied into the lambda by an initialiser because C++17 does not let a
        // structured binding be captured by name. It must stay equal to a text compared in
        // Toolbar_ButtonClick, or the button does nothing.
        connect(a, &QAction::triggered, this, [this, key = key] { Toolbar_ButtonClick(key); });
    }

    auto* strip = new QHBoxLayout(Frame1);
    strip->setContentsMargins(6, 4, 6, 4);
    strip->addWidget(Check1);
    strip->addWidget(DTP1[0]);
    strip->addWidget(new QLabel(QStringLiteral("至"), Frame1));
    strip->addWidget(DTP1[1]);
    strip->addSpacing(8);
    strip->addWidget(new QLabel(QStringLiteral("状态"), Frame1));
    strip->addWidget(Combo1);
    strip->addWidget(new QLabel(QStringLiteral("登记人"), Frame1));
    strip->addWidget(Combo2);
    strip->addWidget(new QLabel(QStringLiteral("消费牌"), Frame1));
    strip->addWidget(Text1);
    strip->addStretch(1);

    TDBGrid1 = new grid::DataGrid(this);
    TDBGrid1->setObjectName(QStringLiteral("TDBGrid1"));
    grid::GridColumn state = column("状态", "State");
    state.translate = true;
    // Stored State values and their shown texts: 1 reads 结帐, 99 reads 作废 and 0 stays blank, so a
    // valid authorisation has an empty cell.
    state.valueList = {{QStringLiteral("0"), QString()},
                       {QStringLiteral("1"), QStringLiteral("结帐")},
                       {QStringLiteral("99"), QStringLiteral("作废")}};
    // The captions ID and 状态 are also lookup names: currentId and the Cancel and Pay branches find
    // their cells by them.
    TDBGrid1->setColumns({column("ID", "ID"), state, column("客单号", "HM_ACID"), column("客房号码", "HM_HouseCode"),
                          column("客人名称", "HM_GuestName"), column("帐务结余", "HM_Balance"),
                          column("信用额", "HM_CreditMoney"), column("授权金额", "CreditMoney"),
                          column("已消费金额", "OrderMoney"), column("消费牌列表", "GuestList"), column("备注", "Remark"),
                          column("登记人", "UserCode"), column("登记时间", "ModiTime"), column("结帐人", "RecvUser"),
                          column("结帐时间", "RecvTime"), column("作废人", "CancelUser"),
                          column("作废时间", "CancelTime")});
    // The column argument is ignored, so a settled or cancelled row is coloured across its whole
    // width. The state is read from the row's data, not from the translated text; a null or other
    // state keeps the normal background.
    TDBGrid1->setCellStyle([this](int row, int) -> std::optional<QColor> {
        if (row < 0 || row >= TDBGrid1->data().count()) return std::nullopt;
        const db::Row& r = TDBGrid1->data().row(row);
        if (r.isNull(QStringLiteral("State"))) return std::nullopt;
        switch (r.toInt(QStringLiteral("State"))) {
        case AuthorisationSettled: return SettledColour;
        case AuthorisationCancelled: return CancelledColour;
        default: return std::nullopt;
        }
    });
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    Panel1 = new QLabel(QStringLiteral("0/0"), StatusBar1);
    Panel1->setMinimumWidth(120);
    StatusBar1->addWidget(Panel1);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(2, 2, 2, 0);
    root->setSpacing(2);
    root->addWidget(Frame1);
    root->addWidget(Toolbar1);
    root->addWidget(TDBGrid1, 1);
    root->addWidget(StatusBar1);

    connect(Check1, &QCheckBox::clicked, this, &frmHMSBind::Check1_Click);
    connect(Text1, &QLineEdit::returnPressed, this, &frmHMSBind::QueryBindList);
    connect(TDBGrid1, &grid::DataGrid::currentRowChanged, this, &frmHMSBind::positionChanged);
    connect(TDBGrid1, &grid::DataGrid::headerClicked, this, &frmHMSBind::HeaderClick);

    // Loading: yesterday 00:00:00 to tomorrow 23:59:59 by the server's
    // clock, valid authorisations of every cashier.
    const QDate today = QDateTime::fromString(GetServerTime(), PickerFormat).date();
    DTP1[0]->setDateTime(QDateTime(today.addDays(-1), QTime(0, 0, 0)));
    DTP1[1]->setDateTime(QDateTime(today.addDays(1), QTime(23, 59, 59)));
    Combo1->addItems(StateItems);
    // Item 1 is 有效. Together with the locked box this is the state Check1_Click restores when
    // Check1 is unticked.
    Combo1->setCurrentIndex(1);
    Combo1->setEnabled(false);
    Combo2->addItem(QStringLiteral("(全部)"));
    try {
        for (const db::Row& u : db::AdoConn().query(QStringLiteral("SELECT UserCode, ChineseName FROM Users ORDER BY UserCode"))) {
            // Holds the bare codes beside Combo2's longer texts, one place behind because item 0
            // is (全部): item 3 belongs to users_[2]. Code and item must be added together.
            users_ << u.text(QStringLiteral("UserCode"));
            Combo2->addItem(u.text(QStringLiteral("UserCode")) + QStringLiteral("   ") + u.text(QStringLiteral("ChineseName")));
        }
    } catch (const db::DbError& e) {
        // The window opens even so, and (全部) is there to be selected.
        box::MsgBox(QStringLiteral("读取登记人时出错，原因：\n") + CashierReason(e), box::vbCritical, windowTitle());
    }
    Combo2->setCurrentIndex(0);
}

// The first showing loads the list; later ones keep the rows as they are.
void frmHMSBind::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (!firstActivation_) return;
    firstActivation_ = false;
    QueryBindList();
}

BindListFilter frmHMSBind::filter() const
{
    BindListFilter f;
    f.byTime = Check1->isChecked();
    f.from = DTP1[0]->dateTime().toString(PickerFormat);
    f.to = DTP1[1]->dateTime().toString(PickerFormat);
    // With nothing selected the index is -1, which is raised to 0 and so means all states.
    f.state = StateOfItem[qBound(0, Combo1->currentIndex(), 3)];
    const int user = Combo2->currentIndex();
    // Item 1 gives users_[0]. Item 0, (全部), leaves userCode as it was built.
    if (user >= 1 && user <= users_.size()) f.userCode = users_.at(user - 1);
    f.handText = Text1->text();
    return f;
}

void frmHMSBind::QueryBindList()
{
    try {
        // The qualified name is needed: inside the class the plain one means this method. If the
        // query throws, setRows is not reached and the old rows stay on show.
        TDBGrid1->setRows(accounts::QueryBindList(db::AdoConn(), filter()));
    } catch (const db::DbError& e) {
        box::MsgBox(QStringLiteral("查询授权记录时出错，原因：\n") + CashierReason(e), box::vbCritical, windowTitle());
    }
    positionChanged();
}

// Ticked, the pickers and the state box open up and the state starts at (全部); unticked, the state
// goes back to 有效 and is locked. It hangs on clicked, which setChecked() does not emit, so code
// that ticks the box must call this itself. The list changes only at the next query.
void frmHMSBind::Check1_Click()
{
    const bool on = Check1->isChecked();
    DTP1[0]->setEnabled(on);
    DTP1[1]->setEnabled(on);
    Combo1->setEnabled(on);
    Combo1->setCurrentIndex(on ? 0 : 1);
}

// Gives 0 when the ID cell is empty, which the callers take as no row to act on.
qint64 frmHMSBind::currentId() const
{
    const QString text = TDBGrid1->cellText(QStringLiteral("ID")).trimmed();
    return text.isEmpty() ? 0 : text.toLongLong();
}

// Relies on OpenTaskWindow returning only after the editor has closed. The editor resets HMSBindID
// to 0 while loading and sets it again on a save: opening ID 7 and quitting leaves 0 and the list
// as it is, saving leaves 7 and reloads.
void frmHMSBind::openEditor(qint64 id)
{
    HMSBindID = id;
    mainwin::OpenTaskWindow(QStringLiteral("frmHMSBind_Edit"), windowTitle());
    if (HMSBindID >= 1) QueryBindList();
}

void frmHMSBind::Toolbar_ButtonClick(const QString& key)
{
    if (key == u"View") {
        QueryBindList();
    } else if (key == u"Add") {
        openEditor(0);
    } else if (key == u"Edit") {
        const qint64 id = currentId();
        if (id > 0) openEditor(id);
    } else if (key == u"Cancel") {
        const qint64 id = currentId();
        if (id <= 0) return;
        // The state passed is the one the grid holds for the row. The list is reloaded only when
        // the call reports success.
        if (CancelAuthorisation(db::AdoConn(), id, TDBGrid1->cellValue(QStringLiteral("状态")), CurUserCode))
            QueryBindList();
    } else if (key == u"Pay") {
        const qint64 id = currentId();
        if (id <= 0) return;
        qint64 account = 0;
        try {
            account = ChooseForCheckout(db::AdoConn(), id, TDBGrid1->cellValue(QStringLiteral("状态")));
        } catch (const db::DbError& e) {
            box::MsgBox(QStringLiteral("读取授权记录时出错，原因：\n") + CashierReason(e), box::vbCritical, windowTitle());
        }
        // Still 0 if the choice was refused or the read failed; the window then stays open and the
        // checkout variables keep their values.
        if (account == 0) return;
        HMSPayBindID = qint32(id);
        HMSPayAcID = qint32(account);
        accept();
    } else if (key == u"Print") {
        grid::GridPrintOptions o;
        o.header = windowTitle();
        o.landscape = true;
        try {
            // The catch below takes std::exception, wider than the DbError caught elsewhere here,
            // because printing can fail for reasons outside the database.
            TDBGrid1->printPreview(o);
        } catch (const std::exception& e) {
            box::MsgBox(report::PrintFailedText + u'\n' + CashierReason(e), box::vbCritical,
                        windowTitle());
        }
    } else if (key == u"Quit") {
        reject();
    }
}

void frmHMSBind::HeaderClick(int column)
{
    if (column < 0 || column >= TDBGrid1->columnCount()) return;
    const QString field = TDBGrid1->column(column).dataField;
    // A column without a data field offers nothing to sort by.
    if (field.isEmpty()) return;
    TDBGrid1->sort(sort_.click(field)); // a refused sort keeps the rows' order
    positionChanged();
}

// Counts from 1 for the reader: current row 1 of 15 shows as 2/15, and no current row as 0/0.
void frmHMSBind::positionChanged()
{
    const int rows = TDBGrid1->rowCount();
    const int row = TDBGrid1->currentRow();
    Panel1->setText(rows > 0 && row >= 0 ? QStringLiteral("%1/%2").arg(row + 1).arg(rows) : QStringLiteral("0/0"));
}

} // namespace accounts
