/*
 * Asks the cashier for a hotel account number and a room and turns the pair into the id of a guest
 * account. Enter carries the focus from number to room to the confirm button, and Command1_Click
 * looks the pair up in the database. A failed look-up or a refusal shows a message and leaves the
 * dialog open with both entries kept. The id goes out through HMSAcID, which lives outside the
 * class and so can still be read once the dialog is destroyed.
 */
#include "accounts/windows/frmHMSHouse_Input.h"

#include "accounts/HandOver.h"
#include "accounts/HotelGuests.h"
#include "accounts/windows/RegisterAccountWindows.h"
#include "core/Failures.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/OwnerWindow.h"
#include "ui/windows/PressOnEnter.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace accounts {

namespace {
const QString Caption = QStringLiteral("选择酒店客单");
}

frmHMSHouse_Input::frmHMSHouse_Input(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmHMSHouse_Input"));
    setWindowTitle(Caption);
    // Cleared before any step that can fail or be cancelled, so an id left by an earlier opening
    // is not taken for this one's.
    HMSAcID = 0;

    Label1[0] = new QLabel(QStringLiteral("客单号"), this);
    Label1[1] = new QLabel(QStringLiteral("房间号"), this);
    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    ComHouse = new QComboBox(this);
    ComHouse->setObjectName(QStringLiteral("ComHouse"));
    ComHouse->setEditable(true);
    // A typed room stays as typed: it is never completed into a listed one
    // nor added to the list.
    ComHouse->setCompleter(nullptr);
    ComHouse->setInsertPolicy(QComboBox::NoInsert);
    const char* captions[2] = {"确 认", "取 消"};
    for (int i = 0; i < 2; ++i) {
        Command1[i] = new QPushButton(QString::fromUtf8(captions[i]), this);
        Command1[i]->setObjectName(QStringLiteral("Command1_%1").arg(i));
        connect(Command1[i], &QPushButton::clicked, this, [this, i] { Command1_Click(i); });
    }
    // No default button: Enter in a box moves on, and on a button presses
    // that one.
    for (QPushButton* b : Command1) b->setAutoDefault(false);
    PressOnEnter(this, {Command1[0], Command1[1]});

    auto* grid = new QGridLayout;
    grid->addWidget(Label1[0], 0, 0);
    grid->addWidget(Text1, 0, 1);
    grid->addWidget(Label1[1], 1, 0);
    grid->addWidget(ComHouse, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command1[0]);
    buttons->addWidget(Command1[1]);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    setMinimumWidth(300);
    setTabOrder(Text1, ComHouse);
    setTabOrder(ComHouse, Command1[0]);
    setTabOrder(Command1[0], Command1[1]);

    Text1->installEventFilter(this);
    // An editable combo box holds a line edit of its own; both are watched, so Enter is caught
    // whichever of them gets the key.
    ComHouse->installEventFilter(this);
    if (ComHouse->lineEdit()) ComHouse->lineEdit()->installEventFilter(this);

    try {
        ComHouse->addItems(HotelRooms(db::AdoConn()));
    } catch (const db::DbError& e) {
        // A room can still be typed.
        box::MsgBox(box::withReason(QStringLiteral("读取酒店房间时出错，"), CashierReason(e)), box::vbCritical, Caption);
    }
    // addItems() on an empty box selects the first room. Without these two lines that room could
    // be confirmed with no one having chosen it.
    ComHouse->setCurrentIndex(-1);
    ComHouse->setEditText(QString());
}

void frmHMSHouse_Input::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Text1->setFocus();
}

bool frmHMSHouse_Input::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == Text1) {
                // An empty box keeps the focus, and the key is swallowed either way. Tab and the
                // mouse pass by this check, so Command1_Click can still get empty texts.
                if (!Text1->text().isEmpty()) ComHouse->setFocus();
                return true;
            }
            if (watched == ComHouse || watched == ComHouse->lineEdit()) {
                if (!ComHouse->currentText().isEmpty()) Command1[0]->setFocus();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmHMSHouse_Input::Command1_Click(int index)
{
    if (index == 1) {
        reject();
        return;
    }
    InHouseGuest guest;
    try {
        guest = FindInHouseGuest(db::AdoConn(), Text1->text(), ComHouse->currentText());
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("查找酒店客单时出错，"), CashierReason(e)), box::vbCritical, Caption);
        return;
    }
    if (guest.acId <= 0) {
        box::MsgBox(guest.refusal, box::vbOKOnly | box::vbInformation, Caption);
        return;
    }
    // Set just before accept(), so the other ways out leave the 0 from the constructor.
    HMSAcID = guest.acId;
    accept();
}

void RegisterHotelPicker()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmHMSHouse_Input"), [] {
        // A new window for each opening, so the constructor resets HMSAcID. The result of exec()
        // is dropped: confirm and cancel are told apart by HMSAcID.
        frmHMSHouse_Input w(ui::ownerWindow());
        w.exec();
    });
}

} // namespace accounts
