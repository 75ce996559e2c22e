#include "cardservice/TopUpTransaction.h"

namespace cardservice {

const QString PayingCardShortReason = QStringLiteral("代付的贵宾卡余额已不足以支付本次充值，请重新刷卡！");
const QString CreditedCardGoneReason = QStringLiteral("充值的贵宾卡已挂失、未发行或还有欠款，不可以充值！");
const QString MobileOrderTakenReason = QStringLiteral("读取手机支付记录出错,支付记录可能已被其它收银使用！");
const QString CardItemGoneReason = QStringLiteral("贵宾卡的项目记录已经改变，请重新充值！");
const QString NoSplitRowsReason;

QString TopUpFailureText(const QString& reason)
{
    return QStringLiteral("充值不成功，原因：") + reason;
}

TopUpResult RunTopUp(db::Database&, const TopUpValues&, const QString&)
{
    return {}; // the transaction lands next
}

} // namespace cardservice
