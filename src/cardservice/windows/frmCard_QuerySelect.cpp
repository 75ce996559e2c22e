/*
 * Searches cards by number, name, phone and birthday, lists them in a grid, and lets the cashier
 * top one up or choose it as the answer. PassValue works in both directions: Form_Load takes a
 * preset from it and empties it, and the registered opener writes the chosen number back after the
 * dialog closes. Every search goes through runSearch, which keeps its criteria in last_ so that
 * the list can be read again after a top-up. Database errors are told by showErrors and leave the
 * dialog open.
 */
#include "cardservice/CardOperations.h"
#include "cardservice/windows/frmCard_QuerySelect.h"

#include "cardservice/windows/RegisterCardServiceWindows.h"
#include "cardservice/windows/frmCard_SetPassWord.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/grid/windows/DataGrid.h"
#include "ui/windows/OwnerWindow.h"
#include "ui/windows/PressOnEnter.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace cardservice {

namespace {

const QString Caption = QStringLiteral("贵宾卡多条件查询");
const QString CardNoColumn = QStringLiteral("卡号");
// These are positions in the column list given to setColumns, counted from 0: "充值" is first and
// "选择" fifth. Inserting or moving a column before them means changing the numbers too.
constexpr int TopUpColumn = 0;
constexpr int ChooseColumn = 4;

} // namespace

frmCard_QuerySelect::frmCard_QuerySelect(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCard_QuerySelect"));
    setWindowTitle(Caption);
    resize(1000, 560);

    Frame1 = new QGroupBox(this);
    auto* criteria = new QGridLayout(Frame1);
    const char* captions[3] = {"卡号", "客户名称", "联系电话"};
    for (int i = 0; i < 3; ++i) {
        Text1[i] = new QLineEdit(Frame1);
        Text1[i]->setObjectName(QStringLiteral("Text1_%1").arg(i));
        Text1[i]->installEventFilter(this);
        // Each criterion takes two grid columns, 2i for the label and 2i + 1 for the box. The last
        // one (i = 2) fills 4 and 5, which is why the birthday check box starts at 6.
        criteria->addWidget(new QLabel(QString::fromUtf8(captions[i]), Frame1), 0, 2 * i);
        criteria->addWidget(Text1[i], 0, 2 * i + 1);
    }
    Check1 = new QCheckBox(QStringLiteral("生日"), Frame1);
    DTPicker1 = new QDateEdit(Frame1);
    DTPicker1->setDisplayFormat(QStringLiteral("MM-dd"));
    DTPicker1->setCalendarPopup(true);
    // Matches the unticked check box; from then on its toggled signal keeps the two in step.
    DTPicker1->setEnabled(false);
    Command1 = new QPushButton(QStringLiteral("查询"), Frame1);
    Command1->setAutoDefault(false);
    PressOnEnter(this, {Command1});
    criteria->addWidget(Check1, 0, 6);
    criteria->addWidget(DTPicker1, 0, 7);
    criteria->addWidget(Command1, 0, 8);
    connect(Check1, &QCheckBox::toggled, DTPicker1, &QWidget::setEnabled);
    connect(Command1, &QPushButton::clicked, this, &frmCard_QuerySelect::Command1_Click);

    TdbCard = new grid::DataGrid(this);
    TdbCard->setObjectName(QStringLiteral("TdbCard"));
    TdbCard->setColumns({grid::gridColumn("充值", "", "", 50),
                         grid::gridColumn("Id", "ID"),
                         grid::gridColumn("卡号", "CardNo"),
                         grid::gridColumn("卡类型", "CardType"),
                         grid::gridColumn("选择", "", "", 50),
                         grid::gridColumn("客户名称", "ClientName"),
                         grid::gridColumn("领卡人", "ReplName"),
                         grid::gridColumn("领卡日期", "ReplDay", "yyyy-mm-dd"),
                         grid::gridColumn("面值", "ValiNum"),
                         grid::gridColumn("余额", "RemainNum"),
                         grid::gridColumn("赠送金额", "GiftMoney"),
                         grid::gridColumn("积分", "JiFen"),
                         grid::gridColumn("联系电话", "Tele"),
                         grid::gridColumn("客户生日", "Birthday", "yyyy-mm-dd"),
                         grid::gridColumn("联系地址", "Addr"),
                         grid::gridColumn("备注", "Explain"),
                         grid::gridColumn("挂失原因", "LostReason"),
                         grid::gridColumn("挂失日期", "LostDate")});
    TdbCard->setButtonColumn(TopUpColumn, QStringLiteral("充值"));
    TdbCard->setButtonColumn(ChooseColumn, QStringLiteral("选择"));
    // The row sent with the signal is ignored: the handler works on the grid's current row.
    connect(TdbCard, &grid::DataGrid::buttonClicked, this, [this](int column, int) { TdbCard_ButtonClick(column); });
    // The type names are read once, with the grid.
    showErrors([this] { TdbCard->setValueList(QStringLiteral("卡类型"), CardTypeNames(db::AdoConn())); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 4, 20, 30);
    layout->addWidget(Frame1);
    layout->addWidget(TdbCard, 1);
}

void frmCard_QuerySelect::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog can be shown more than once, but the preset must be read only the first time.
    if (!loaded_) Form_Load();
    // A locking preset disables this box, and a disabled box cannot take the focus.
    if (Text1[1]->isEnabled()) Text1[1]->setFocus();
}

void frmCard_QuerySelect::Form_Load()
{
    loaded_ = true;
    // The first ten characters must be an ISO date: "2024-05-01 10:20:30" gives 2024-05-01. The
    // birthday therefore starts at the server's day, not this PC's.
    DTPicker1->setDate(QDate::fromString(GetServerTime().left(10), Qt::ISODate));
    const CardSearchPreset preset = ParseCardSearchPreset(PassValue);
    if (preset.locked) {
        // Disabling the boxes is also how the lock is remembered: runSearch reads it back from
        // Text1[0]. The date needs no line here, since it is already disabled while the check box
        // is unticked.
        for (QLineEdit* box : Text1) box->setEnabled(false);
        Check1->setEnabled(false);
        Text1[2]->setText(preset.phone);
        Text1[1]->setText(preset.name);
    }
    // Opened without a preset there is nothing to search for yet: the
    // cashier types the criteria first, rather than being told to at once.
    if (!PassValue.isEmpty()) runSearch();
    // Emptied only now, because the test above still needs it; the preset is used up and must not
    // reach a window opened from here.
    PassValue.clear();
}

void frmCard_QuerySelect::Command1_Click()
{
    runSearch();
}

void frmCard_QuerySelect::runSearch()
{
    CardSearchCriteria c;
    c.cardNo = Text1[0]->text();
    c.name = Text1[1]->text();
    c.phone = Text1[2]->text();
    // The date is always filled in below; this flag tells whether it counts.
    c.birthday = Check1->isChecked();
    c.birthdayDate = DTPicker1->date();
    c.locked = !Text1[0]->isEnabled();
    // Without a criterion the grid and last_ stay as they were, so a later refresh still repeats
    // the search whose rows are shown.
    if (!HasSearchCriterion(c)) {
        box::MsgBox(QStringLiteral("请输入条件后再查询"), box::vbInformation, Caption);
        return;
    }
    last_ = c;
    // SearchCards runs before setRows is entered, so a database error leaves the earlier rows in
    // the grid.
    showErrors([this] { TdbCard->setRows(SearchCards(db::AdoConn(), last_)); });
    // Selected so that typing the next search replaces the old text.
    for (QLineEdit* box : Text1) box->selectAll();
}

void frmCard_QuerySelect::TdbCard_ButtonClick(int column)
{
    // Read by column caption, so it does not depend on the column's position. It is empty when
    // there is no card to act on, and both buttons then do nothing.
    const QString cardNo = TdbCard->cellText(CardNoColumn);
    if (cardNo.isEmpty()) return;
    if (column == TopUpColumn) {
        // The top-up window takes its card from PassValue and looks it up
        // as it opens; whatever it leaves there is not this search's answer.
        PassValue = cardNo;
        mainwin::OpenTaskWindow(QStringLiteral("frmCardAC"), Caption);
        PassValue.clear();
        // The position is taken before the reload replaces the rows. The repeated search shows the
        // balance after the top-up, but it may return fewer rows: with row 4 current and only 4
        // rows back, 4 < 4 fails and no row is set.
        const int row = TdbCard->currentRow();
        showErrors([this] { TdbCard->setRows(SearchCards(db::AdoConn(), last_)); });
        if (row < TdbCard->rowCount()) TdbCard->setCurrentRow(row);
    } else if (column == ChooseColumn) {
        // This is the only place that sets chosen_, so closing the dialog in another way answers
        // with "".
        chosen_ = cardNo;
        accept();
    }
}

bool frmCard_QuerySelect::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The cast gives null for anything but a line edit, whose keys then pass through.
        auto* box = qobject_cast<QLineEdit*>(watched);
        if (box && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            // Return in one box searches with all the criteria, not just that box. In an empty box
            // it does nothing, and the key is still swallowed.
            if (!box->text().isEmpty()) runSearch();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Runs a database read and turns a DbError into a message. The caller carries on afterwards, so
// code following a call must also hold when the read failed; other exceptions pass through.
void frmCard_QuerySelect::showErrors(const std::function<void()>& read)
{
    try {
        read();
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取数据时出错。"), CashierReason(e)), box::vbExclamation, Caption);
    }
}

void RegisterSearchWindows()
{
    // The answer is the card chosen here and nothing else: a window opened
    // from the search may leave its own value in PassValue.
    mainwin::RegisterTaskWindow(QStringLiteral("frmCard_QuerySelect"), [] {
        frmCard_QuerySelect w(ui::ownerWindow());
        w.exec();
        PassValue = w.chosenCardNo();
    });
    mainwin::RegisterTaskWindow(QStringLiteral("frmCard_SetPassWord"), [] {
        // This window takes nothing from PassValue as it opens and gives no answer on closing.
        frmCard_SetPassWord w(ui::ownerWindow());
        w.exec();
    });
}

} // namespace cardservice
