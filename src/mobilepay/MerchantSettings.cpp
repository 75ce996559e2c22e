#include "mobilepay/MerchantSettings.h"

namespace mobilepay {

MerchantSettings GetMobilePayClient(db::Database&, const QString&)
{
    return {};
}

} // namespace mobilepay
