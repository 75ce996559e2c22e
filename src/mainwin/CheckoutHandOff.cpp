#include "mainwin/CheckoutHandOff.h"

QString OrderTempWhere;
PayResult LastPay;
QString GroupBookingNo;
QString InfoKind;
QString InfoHouseCode;
qint32 HMSPayBindID = 0;
qint32 HMSPayAcID = 0;
