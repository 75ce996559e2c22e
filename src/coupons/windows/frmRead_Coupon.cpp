/*
 * Collects coupon numbers in a modal dialog and hands the confirmed set to the checkout through
 * PayCoupons. Typed text goes from Text1 to selection_.enter, whose outcome decides whether the
 * list grows, a message appears or the dialog confirms. selection_ holds the real state; List1 and
 * LabCount are redrawn from it after each change. Confirm writes PayCoupons only once
 * selection_.confirm has neither thrown nor refused.
 */
#include "coupons/windows/frmRead_Coupon.h"

#include "core/Failures.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/PressOnEnter.h"
#include "ui/windows/SelectOnFocus.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace coupons {

frmRead_Coupon::frmRead_Coupon(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmRead_Coupon"));
    setWindowTitle(UseCaption);
    setWindowFlags(windowFlags() & ~(Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint));

    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->installEventFilter(this);
    CmdSelect = new QPushButton(QStringLiteral("选择"), this);
    CmdSelect->setObjectName(QStringLiteral("CmdSelect"));
    // QDialog lets Enter press an auto-default button, which would compete with the Enter handling
    // of the number field.
    CmdSelect->setAutoDefault(false);
    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    LabCount = new QLabel(this);
    LabCount->setObjectName(QStringLiteral("LabCount"));
    const char* captions[2] = {"确 认", "取 消"};
    for (int i = 0; i < 2; ++i) {
        Command1[i] = new QPushButton(QString::fromUtf8(captions[i]), this);
        Command1[i]->setObjectName(QStringLiteral("Command1_%1").arg(i));
        Command1[i]->setAutoDefault(false);
        connect(Command1[i], &QPushButton::clicked, this, [this, i] { Command1_Click(i); });
    }
    PressOnEnter(this, {CmdSelect, Command1[0], Command1[1]});
    connect(CmdSelect, &QPushButton::clicked, this, &frmRead_Coupon::CmdSelect_Click);
    connect(List1, &QListWidget::itemDoubleClicked, this, &frmRead_Coupon::List1_DblClick);

    auto* numberRow = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("优惠券号码"), this);
    label->setBuddy(Text1);
    numberRow->addWidget(label);
    numberRow->addWidget(Text1, 1);
    numberRow->addWidget(CmdSelect);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command1[0]);
    buttons->addWidget(Command1[1]);
    auto* layout = new QVBoxLayout(this);
    // The dialog cannot be resized by hand; its size follows the layout, and so the fixed size of
    // List1.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addLayout(numberRow);
    layout->addWidget(List1);
    layout->addWidget(LabCount);
    layout->addLayout(buttons);
    List1->setFixedSize(300, 240);
    showList();
}

bool frmRead_Coupon::event(QEvent* event)
{
    const bool done = QDialog::event(event);
    // Activation also happens on return from a message box, so the next number can be typed
    // without a click into the field.
    if (event->type() == QEvent::WindowActivate) Text1->setFocus();
    return done;
}

bool frmRead_Coupon::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Text1) {
        if (event->type() == QEvent::FocusIn) SelectAllOnceFocused(Text1);
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // Enter is consumed even when the field is empty; passed on, it would reach the
                // dialog's own key handling.
                if (!Text1->text().isEmpty()) CmdSelect_Click();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmRead_Coupon::focusNumber()
{
    Text1->setFocus();
    Text1->selectAll();
}

// Rebuilds the whole list in the order of selection_.numbers(), so a row of List1 is also the
// index in selection_. List1_DblClick relies on this when it removes by row.
void frmRead_Coupon::showList()
{
    List1->clear();
    List1->addItems(selection_.numbers());
    LabCount->setText(selection_.countText());
}

void frmRead_Coupon::CmdSelect_Click()
{
    CouponSelection::Entry entry;
    try {
        // The server time is passed as a function, so it is fetched only if enter calls for it; a
        // DbError from that call lands in the same catch.
        entry = selection_.enter(db::AdoConn(), Text1->text(), [] { return GetServerTime(); });
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取优惠券时出错，"), CashierReason(e)), box::vbCritical, windowTitle());
        // The number stays in the field, selected, so it can be tried again or overtyped.
        focusNumber();
        return;
    }
    switch (entry.outcome) {
    case CouponSelection::Entry::Ignored:
        Text1->setFocus();
        return;
    case CouponSelection::Entry::Confirm:
        // Cleared before Confirm because a refusal or a read error leaves the dialog open, and the
        // text must not be entered a second time.
        Text1->clear();
        Confirm();
        return;
    case CouponSelection::Entry::Refused:
        box::MsgBox(entry.message, box::vbInformation, windowTitle());
        focusNumber();
        return;
    case CouponSelection::Entry::Added:
        showList();
        Text1->clear();
        Text1->setFocus();
        return;
    }
}

void frmRead_Coupon::List1_DblClick()
{
    const int row = List1->currentRow();
    // currentRow can point at an item that is not selected, so the selection is checked too before
    // asking.
    if (row < 0 || !List1->currentItem() || !List1->currentItem()->isSelected()) return;
    const QString number = selection_.numbers().value(row);
    if (box::MsgBox(QStringLiteral("是否要取消号码 ") + number + QStringLiteral(" ？"),
                    box::vbYesNo | box::vbQuestion | box::vbDefaultButton1, windowTitle())
        != box::vbYes)
        return;
    selection_.remove(row);
    showList();
}

void frmRead_Coupon::Command1_Click(int index)
{
    if (index == 1) {
        reject();
        return;
    }
    Confirm();
}

void frmRead_Coupon::Confirm()
{
    CouponSelection::Confirmation c;
    try {
        c = selection_.confirm(db::AdoConn());
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取优惠券时出错，"), CashierReason(e)), box::vbCritical, windowTitle());
        return;
    }
    if (c.refusal) {
        box::MsgBox(*c.refusal, box::vbInformation, windowTitle());
        return;
    }
    // Set before accept, which ends exec and returns control to the caller that reads it. The
    // earlier returns leave PayCoupons untouched and the dialog open.
    PayCoupons = c.record;
    accept();
}

} // namespace coupons
