#include "cardservice/windows/CardPayPanel.h"

#include "checkout/windows/MulitiPC_Control.h"

namespace cardservice {

CardPayPanel::CardPayPanel(db::Database& db, PayPanelMode mode, QWidget* parent) : QWidget(parent), db_(db), mode_(mode)
{
}
CardPayPanel::~CardPayPanel() = default;
void CardPayPanel::Load() {}
void CardPayPanel::CalcRecvMoney() {}
void CardPayPanel::ClearMobilePay() {}
Money CardPayPanel::GetMobilePayMoney() const { return {}; }
void CardPayPanel::SelectOperatorIfNone() {}
void CardPayPanel::Check2_Click() {}
void CardPayPanel::MulitiPC_Control1_ChangeValue(Money) {}
void CardPayPanel::Check1_Click() {}
void CardPayPanel::Command5_Click() {}
void CardPayPanel::Command4_Click() {}
void CardPayPanel::CmdMobilePay_Click() {}
void CardPayPanel::OptSaleUser_Click(int) {}
Money CardPayPanel::received() const { return {}; }
Money CardPayPanel::arrears() const { return {}; }
Money CardPayPanel::mobile() const { return {}; }
void CardPayPanel::setArrears(Money) {}
PayPanelState CardPayPanel::state() const { return {}; }
PayDialogs CardPayPanel::dialogs() const { return {}; }
QString CardPayPanel::title() const { return {}; }
void CardPayPanel::setReceived(Money) {}

} // namespace cardservice
