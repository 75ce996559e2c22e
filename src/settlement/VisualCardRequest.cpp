// The visual-card program is asked to print the information of the card
// that paid; the request names no card.
#include "core/LoginState.h"
#include "platform/db/Database.h"
#include "settlement/SettleSteps.h"

namespace settlement {

void RequestCardPrint(Settlement& s)
{
    if (s.req.cardNo.isEmpty()) return;
    s.db.exec(QStringLiteral("DELETE FROM Card_VisualRequest WHERE ComputerName = ?"), {PCName});
    s.db.exec(QStringLiteral("INSERT INTO Card_VisualRequest (SendType, SendValue, SendTime, ComputerName) "
                             "VALUES (?, '', GETDATE(), ?)"),
              {QStringLiteral("打印卡信息"), PCName});
}

} // namespace settlement
