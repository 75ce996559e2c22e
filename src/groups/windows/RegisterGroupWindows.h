#pragma once

namespace groups {

// Registers the group windows by name so that the main window's toolbar and
// menus and the group windows themselves can open them.
void RegisterGroupWindows();

// Each window's own registration, beside the window.
void RegisterGroupCheckoutWindows();   // frmPaySelect_Group, frmPaySelect_GroupHandCode
void RegisterGroupBrowserWindows();    // frmGroup_QueryInfo, frmGroup_QueryOrders, frmGroup_QueryPay
void RegisterGroupCommissionWindows(); // frmGroup_Query, frmGroup_TCSum, frmGroup_TCPay

} // namespace groups
