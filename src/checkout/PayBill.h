#pragma once

#include "platform/db/RecordSet.h"
#include "platform/money/Money.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantList>

namespace db { class Database; }

// The bill the checkout window settles: its working lines, their price
// kinds, the totals and the amount still due. No widgets here; the window
// shows what these return.
namespace checkout {

// The bill's lines as the main window hands them over in OrderTempWhere:
// their identities, bound into every statement.
struct BillFilter {
    QList<qint64> orderIds;

    bool isEmpty() const { return orderIds.isEmpty(); }
    // "(col IN (?, ?))", or "(1=0)" for no line; bind args() with it.
    QString condition(const QString& column = QStringLiteral("OrderID")) const;
    QVariantList args() const;
};

// Price kinds of the option buttons: the standard amount, or the items'
// member, group or ticket price.
enum PriceMode { StandardPrice = 0, MemberPrice = 1, GroupPrice = 2, FeePrice = 3 };
QString PriceModeCaption(int mode); // "标准价", "会员价", "团体价", "套票价"

// The bill's working lines in the view's order (tag, item, technician, room).
// A database error reaches the caller.
db::RecordSet LoadBillLines(db::Database& db, const BillFilter& bill);

// Whether a line carries another subsystem's bill (Other_OrdersID > 0).
bool HasOtherOrders(const db::RecordSet& lines);

// Item code (upper case) to its name, for the lines' items.
QMap<QString, QString> PriceNameList(db::Database& db, const db::RecordSet& lines);

// "足疗-3，饮料-2": the lines with a quantity and an amount due above 0,
// grouped by item in code order; "" when there is none.
QString ItemSummary(db::Database& db, const BillFilter& bill);

// The footers and the two total labels.
struct BillTotals {
    Money quantity;     // footer of 数量
    Money shouldMoney;  // SumShouldMoney, footer of 应收金额
    Money recvMoney;    // SumRecvMoney, footer of 实收金额
    Money brokeMoney;   // SumBrokeMoney: the bill's discount
    Money labShould;    // LabShouldMoney: amount due with the tips
    Money labRecv;      // LabRecvMoney: amount received with the tips
};
BillTotals SumBill(const db::RecordSet& lines, Money technicianTips, Money companyTip);

// What the other payment kinds have taken, as their boxes show it.
struct OtherPayments {
    Money cardPay;     // Text6(1) 卡付金额
    Money giftPay;     // Text6(3) 赠送付款
    Money cardItems;   // Text6(5) 划卡项目金额
    Money giftItems;   // Text6(6) 赠送项目金额
    Money cardTip;     // Text6(7) 卡付小费
    Money couponFace;  // Text7(1) 面值总额
    Money couponItems; // Text7(2) 项目金额
    Money remoteCard;  // Text8(0) 远程贵宾卡支付额
    Money mobile;      // TxtMobilePayMoney 手机支付款额
};
// Get_NowMoney's amount: the amount received (LabRecvMoney) less every other
// payment kind; negative when they pay more than the bill.
Money AmountStillDue(Money labRecvMoney, const OtherPayments& paid);
// The tips the window's own payment pays unless something else does: the
// technicians' tips less their card-paid part, and the company tip.
Money TipsLeftToPay(Money empTips, Money cardTip, Money companyTip);
// The amount the mobile-payment window proposes (MobilePayMoney) out of the
// amount still due. In single mode all of it, tips included: the mobile money
// beyond the bill's own amount pays the tips at settlement. In split mode the
// tips go through their own splits, so they are left out (never below 0).
Money MobilePayProposal(Money amountDue, Money tipsLeft, bool splitMode);

// Reprices the bill's lines for a price kind, in one transaction. Standard:
// every line but beauty-salon and other subsystems' lines gets its amount
// due back. Member, group or ticket price: a line not locked by a pricing
// rule costs the item's price of that kind times its quantity (rounded as
// item amounts), and its room-price part likewise; where that price is
// missing, below 0 or equal to the standard price, the line keeps its
// standard amount. A database error reaches the caller with nothing changed.
void ApplyPriceMode(db::Database& db, const BillFilter& bill, int mode);
// The amounts ApplyPriceMode gives the lines, by OrderID, without writing
// them; a line it leaves alone (money-locked, beauty-salon or another
// subsystem's line, an item unknown to Prices) is absent. The card discount
// starts from these, so that it never builds on its own earlier result.
QHash<qint64, Money> PriceModeAmounts(db::Database& db, const BillFilter& bill, int mode);

// The guest count the window proposes: the bill's distinct hand tags; for a
// bill of at most one tag, the number of technicians serving tagged lines
// when that is not smaller.
int DefaultGuestNum(db::Database& db, const BillFilter& bill);

// A typed guest count: refused below 0 or beyond what a whole number holds,
// to be confirmed at 0 or from 10 on, otherwise taken. `guests` is the number rounded to a whole one, halves to
// the even neighbour (also for a confirmed count).
struct GuestCountEntry {
    enum Verdict { Refused, Confirm, Accepted } verdict = Refused;
    int guests = 0;
    QString question; // the confirmation's text, for Confirm
};
GuestCountEntry CheckGuestCount(const QString& typed);

// Closing without settling: every line but beauty-salon lines gets its
// amount received back from its amount due. Errors are ignored.
void RestoreRecvMoney(db::Database& db, const BillFilter& bill);

} // namespace checkout
