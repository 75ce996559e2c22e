#include "mainwin/CheckoutHandOff.h"

QList<qint64> OrderTempWhere;
PayResult LastPay;
QString GroupBookingNo;
int GroupPayMode = 0;
QString InfoKind;
QString InfoHouseCode;
qint32 HMSPayBindID = 0;
qint32 HMSPayAcID = 0;
