#include "cardservice/CardPayment.h"

#include "platform/db/Database.h"

namespace cardservice {

Money PanelAmount(const QString& text) { return Money::parse(text); }
QString PanelText(Money amount) { return amount.toString(); }
Money ReceivedAmount(PayPanelMode, bool, Money price, Money, Money) { return price; }
Money MobilePayMoney(const QVector<MobileOrder>&) { return {}; }
QString MobileExplainText(const QString&, bool, const QString&, Money, Money) { return {}; }
QList<CodedEntry> PayMethodEntries(db::Database&) { return {}; }
QList<CodedEntry> SaleUserEntries(db::Database&, bool) { return {}; }
bool PayByOtherCardAllowed(db::Database&) { return false; }
QString ArrearsRoleList(db::Database&) { return {}; }
QString OperationRoleList(db::Database&, PayPanelMode) { return {}; }
Money EnterArrears(db::Database&, const QString&, const QString&, Money present, Money, const PayDialogs&) { return present; }
bool CheckPayingCard(db::Database&, const PayPanelState&, CheckedPayment&) { return false; }
bool CheckSeveralMethods(const PayPanelState&) { return false; }
bool CheckMobileOrders(db::Database&, const PayPanelState&, CheckedPayment&) { return false; }
bool CheckSaleUser(const PayPanelState&, CheckedPayment&) { return false; }
bool AuthoriseOperation(db::Database&, const PayPanelState&, const PayDialogs&) { return false; }
bool AuthorisePayMethods(db::Database&, const PayPanelState&, const PayDialogs&, CheckedPayment&) { return false; }
bool ConfirmCollection(const PayPanelState&) { return false; }
QString WritePaymentLines(db::Database&, qint64, const QString&, const QString&, const PayPanelState&, const CheckedPayment&)
{
    return {};
}

} // namespace cardservice
