#pragma once

namespace cardshare {

// Registers the shared-card windows by name, so that the checkout's
// "远程支付(F11)", the main window's "◆远程贵宾卡" and the bill reversal open them.
void RegisterCardShareWindows();

// Each group's own registration, beside its windows.
void RegisterHubWindows();   // the hub, the on-line workstations
void RegisterPayWindows();   // checkout with a shared card, vouchers, cancelling unsettled debits
void RegisterFindWindows();  // the cardless look-up, the card query
void RegisterIssueWindows(); // issuing, topping up and cancelling cards of other venues

} // namespace cardshare
