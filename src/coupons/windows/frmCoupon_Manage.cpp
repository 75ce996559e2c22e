/*
 * Runs the dialog that looks up one coupon by number and shows the answer as text. Enter in the
 * number box or the query button leads to CmdQuery_Click, which fills TxtInfo and then selects the
 * number again, so the next one typed or scanned replaces it. Editing the number empties the
 * result, so the text shown belongs to the number above it. The toolbar opens the other coupon
 * windows by their registered names.
 */
#include "coupons/windows/frmCoupon_Manage.h"

#include "core/Failures.h"
#include "coupons/CouponLookUp.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/PressOnEnter.h"
#include "ui/windows/SelectOnFocus.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

namespace coupons {

frmCoupon_Manage::frmCoupon_Manage(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCoupon_Manage"));
    setWindowTitle(LookUpCaption);
    setWindowFlags(windowFlags() & ~(Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint));

    Toolbar1 = new QToolBar(this);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const char* buttons[][2] = {{"出  售", "Sell"}, {"出售记录", "SellList"}, {"退  出", "Quit"}};
    for (const auto& b : buttons) {
        QAction* a = Toolbar1->addAction(QString::fromUtf8(b[0]));
        const QString key = QString::fromLatin1(b[1]);
        a->setObjectName(key);
        // `key` is captured by value because it is a new local in each round; a reference would
        // dangle once the loop moves on.
        connect(a, &QAction::triggered, this, [this, key] { Toolbar1_ButtonClick(key); });
    }

    TxtCouponNo = new QLineEdit(this);
    TxtCouponNo->setObjectName(QStringLiteral("TxtCouponNo"));
    TxtCouponNo->installEventFilter(this);
    CmdQuery = new QPushButton(QStringLiteral("查 询"), this);
    CmdQuery->setObjectName(QStringLiteral("CmdQuery"));
    // Push buttons in a QDialog are auto-default, which would let Enter press this one while the
    // focus is elsewhere.
    CmdQuery->setAutoDefault(false);
    PressOnEnter(this, {CmdQuery});
    TxtInfo = new QPlainTextEdit(this);
    TxtInfo->setObjectName(QStringLiteral("TxtInfo"));
    TxtInfo->setReadOnly(true);
    // Tab passes over the result, while a click can still focus it to select and copy text.
    TxtInfo->setFocusPolicy(Qt::ClickFocus);
    // The item column is padded by display width (a Chinese character
    // counts two): a fixed-pitch font keeps it nearly aligned.
    QFont fixed;
    fixed.setFamilies({QStringLiteral("WenQuanYi Micro Hei Mono"), QStringLiteral("monospace")});
    fixed.setStyleHint(QFont::TypeWriter);
    TxtInfo->setFont(fixed);
    TxtInfo->setMinimumSize(560, 320);
    connect(CmdQuery, &QPushButton::clicked, this, &frmCoupon_Manage::CmdQuery_Click);
    // Whatever is typed makes the shown result stale.
    connect(TxtCouponNo, &QLineEdit::textChanged, TxtInfo, &QPlainTextEdit::clear);

    auto* numberRow = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("优惠券号码"), this);
    label->setBuddy(TxtCouponNo);
    numberRow->addWidget(label);
    numberRow->addWidget(TxtCouponNo, 1);
    numberRow->addWidget(CmdQuery);
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(Toolbar1);
    layout->addLayout(numberRow);
    layout->addWidget(TxtInfo);
}

bool frmCoupon_Manage::event(QEvent* event)
{
    const bool done = QDialog::event(event);
    // Activation also comes back when a window opened from here closes, so the cashier can type
    // the next number at once. The base class handles the event first.
    if (event->type() == QEvent::WindowActivate) focusNumber();
    return done;
}

bool frmCoupon_Manage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == TxtCouponNo) {
        // The selection goes through SelectAllOnceFocused because this filter runs before the line
        // edit has handled its own FocusIn.
        if (event->type() == QEvent::FocusIn) SelectAllOnceFocused(TxtCouponNo);
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                CmdQuery_Click();
                // Returning true ends the key here: neither the line edit nor the dialog sees it,
                // so one press runs one query.
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmCoupon_Manage::focusNumber()
{
    TxtCouponNo->setFocus();
    TxtCouponNo->selectAll();
}

void frmCoupon_Manage::CmdQuery_Click()
{
    const QString number = TxtCouponNo->text();
    if (number.isEmpty()) return;
    // A text that cannot be looked up runs no query and gives no message; it is only selected
    // again for retyping.
    if (CouponNumberLookable(number)) {
        // Emptied before the query, so a database error does not leave the previous answer
        // standing when the same number is asked again.
        TxtInfo->clear();
        try {
            TxtInfo->setPlainText(CouponLookUpText(db::AdoConn(), number));
        } catch (const db::DbError& e) {
            box::MsgBox(box::withReason(QStringLiteral("查询优惠券时出错，"), CashierReason(e)), box::vbCritical,
                        windowTitle());
        }
    }
    focusNumber();
}

void frmCoupon_Manage::Toolbar1_ButtonClick(const QString& key)
{
    // The keys are the action names set in the constructor. The window names must match those used
    // at registration.
    if (key == QLatin1String("Sell"))
        mainwin::OpenTaskWindow(QStringLiteral("frmCoupon_Sell"), windowTitle());
    else if (key == QLatin1String("SellList"))
        mainwin::OpenTaskWindow(QStringLiteral("frmCoupon_SellList"), windowTitle());
    else if (key == QLatin1String("Quit"))
        reject();
}

} // namespace coupons
