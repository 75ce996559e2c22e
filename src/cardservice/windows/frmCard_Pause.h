#pragma once

#include "cardservice/windows/CardListFrame.h"

#include <functional>

class QWidget;

namespace cardservice {

// "贵宾卡暂停使用": the cards paused now, on the card lists' frame, with the
// toolbar 查 询, 暂停使用 (frmCard_Pause_Add, then the query), 撤消暂停 (ends
// the pause of the selected card), 变更记录 (the pause history, no query
// afterwards) and 退  出.
//
// `affirm` stands in for the supervisor dialog (frmAffirm when empty);
// card type names are read from `db` when the window is made.
CardListMember PausedCardsMember(db::Database& db, std::function<QString()> affirm = {});

// "撤消暂停" on the list: ends the pause of the card in the current row,
// then reads the list again (also when the pause was ended elsewhere) and
// says "操作完成！". Nothing without a current row.
void EndSelectedPause(CardListFrame& list, const std::function<QString()>& affirm);

} // namespace cardservice
