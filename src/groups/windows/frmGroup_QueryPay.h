#pragma once

#include "groups/windows/frmGroup_QueryOrders.h"

namespace groups {

// "查询团体结帐情况": the lines settled with the booking's number, at any age.
// With a booking handed in (the commission list's choice) the box holds that
// booking alone and shows it at once; otherwise the bookings due within 12
// hours either side, none chosen.
class frmGroup_QueryPay : public GroupLinesWindow {
    Q_OBJECT
public:
    explicit frmGroup_QueryPay(const QString& bookingNo = {}, QWidget* parent = nullptr);
};

} // namespace groups
