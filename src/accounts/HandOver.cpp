/*
 * Defines the pickers' shared hand-over variables, starting at zero or empty.
 */
#include "accounts/HandOver.h"

namespace accounts {

qint64 SelContractID = 0;
QString SelContractName;
qint64 HMSAcID = 0;
qint64 HMSBindID = 0;

} // namespace accounts
