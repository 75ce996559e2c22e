// The shared-card checkout's view of the checkout window it pays for.
#include "cardshare/windows/frmPay_RemoteCard.h"

#include "cards/CardDiscount.h"
#include "cards/CardPayInfo.h"
#include "cards/CardPoints.h"
#include "checkout/PayRecords.h"
#include "checkout/windows/frmPay.h"
#include "core/LoginState.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>

namespace cardshare {

namespace {

// Columns of the checkout window's bill grid read for the points.
constexpr int GridItemName = 4, GridItemNum = 5, GridOrderId = 9;

// Both overloads take amounts from the text on screen, so the figures handed on are the ones the
// cashier sees.
Money shown(const QLabel* l) { return Money::typed(l->text()); }
Money shown(const QLineEdit* e) { return Money::typed(e->text()); }

} // namespace

// The window-bound functions look up frmPay::current() when called, not when the struct is built,
// so they follow whichever checkout window is open at that moment. With none open they give zero
// money or an empty text, and brokeYes does nothing.
CheckoutSide CheckoutSide::ofCurrentCheckout()
{
    CheckoutSide s;
    s.shouldMoney = [] { return frmPay::current() ? shown(frmPay::current()->LabShouldMoney) : Money(); };
    s.recvMoney = [] { return frmPay::current() ? shown(frmPay::current()->LabRecvMoney) : Money(); };
    s.remoteBox = [] { return frmPay::current() ? shown(frmPay::current()->Text8_0) : Money(); };
    s.nowMoney = [] { return frmPay::current() ? frmPay::current()->Get_NowMoney(false) : Money(); };
    s.payMentCode = [](const QString& name) {
        return frmPay::current() ? frmPay::current()->GetPayMentCode({}, name) : QString();
    };
    s.brokeYes = [](const QString& localType, Money rate) {
        frmPay* w = frmPay::current();
        if (!w) return;
        cards::BrokeInputs in;
        in.bill = w->bill();
        in.priceMode = w->CurPriceMode;
        in.cardPay = shown(w->Text6[1]);
        in.giftPay = shown(w->Text6[3]);
        in.cardTip = shown(w->Text6[7]);
        in.remoteDiscountFlag = RemotePay.RemoteBroke;
        in.RemoteBL = true;
        // The type and rate come from the shared card; the other inputs describe the bill as the
        // checkout window holds it now.
        in.CardType = localType;
        in.RemoteBroke = rate;
        in.userCode = CurUserCode;
        in.computerName = w->ComputerName;
        cards::BrokeYes(db::AdoConn(), in);
        // Loaded after BrokeYes has returned, since loading before it would leave the window
        // showing the bill as it was before the discount.
        w->LoadPayOrders();
    };
    s.calcuJifen = [](const QString& multiple) {
        frmPay* w = frmPay::current();
        if (!w) return Money();
        cards::JifenInputs in;
        in.Remote_JiFen_Multiple = multiple;
        in.recvTotal = shown(w->FooterRecv);
        // The points are worked out from the lines the window lists, so each row needs an item in
        // the three columns read; an empty grid hands over no lines.
        for (int r = 0; r < w->model->rowCount(); ++r)
            in.lines << cards::JifenLine{w->model->item(r, GridOrderId)->text().toLongLong(),
                                         w->model->item(r, GridItemName)->text(),
                                         Money::parse(w->model->item(r, GridItemNum)->text())};
        in.cardPay = shown(w->Text6[1]);
        in.giftPay = shown(w->Text6[3]);
        in.cardItems = shown(w->Text6[5]);
        in.giftItems = shown(w->Text6[6]);
        in.splitPayment = w->Check2->isChecked();
        // PayCodes is looked up by the position in combo2_1, so the two must keep the same order.
        in.payMentCode = w->PayCodes.value(w->combo2_1->currentIndex());
        in.received = shown(w->Text4[0]);
        in.change = shown(w->Text4[1]);
        in.userCode = CurUserCode;
        in.computerName = w->ComputerName;
        return cards::CalcuJifen(db::AdoConn(), in);
    };
    s.localCardNo = [] { return cards::PayCards()[0].CardNo; };
    s.noRebate = [] {
        // Asked first, so that an unavailable window is skipped without an attempt to open it.
        if (mainwin::TaskWindowAvailable(QStringLiteral("frmRead_Card_NoRebate")))
            mainwin::OpenTaskWindow(QStringLiteral("frmRead_Card_NoRebate"), QStringLiteral("远程贵宾卡结帐"));
    };
    return s;
}

} // namespace cardshare
