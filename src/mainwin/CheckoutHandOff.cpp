/*
 * Defines the state shared between the main window and the checkout, and passes a late-settled
 * bill to the handler registered last.
 */
#include "mainwin/CheckoutHandOff.h"

QList<qint64> OrderTempWhere;
PayResult LastPay;
QString GroupBookingNo;
int GroupPayMode = 0;
QString InfoKind;
QString InfoHouseCode;
qint32 HMSPayBindID = 0;
qint32 HMSPayAcID = 0;
PayOptCheckout LastPayOpt;

namespace {
std::function<void(const PayResult&)>& settledMeanwhile()
{
    // Starts empty, which ShowSettledMeanwhile tests before calling.
    static std::function<void(const PayResult&)> show;
    return show;
}
} // namespace

void SetSettledMeanwhileHandler(std::function<void(const PayResult&)> show)
{
    settledMeanwhile() = std::move(show);
}

void ShowSettledMeanwhile(const PayResult& last)
{
    if (settledMeanwhile()) settledMeanwhile()(last);
}
