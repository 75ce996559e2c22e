#pragma once

#include "platform/money/Money.h"

#include <QString>
#include <QStringList>

class MulitiPC_Control;
class QCheckBox;
class QComboBox;
class QWidget;

// What the shared-card issue and top-up windows share in their payment area.
namespace cardshare {

// Fills the sale-user list with the working technicians or the available
// users ("code  name"), none chosen; `codes` gets their codes in list order.
void FillSaleUsers(QComboBox* combo, QStringList& codes, bool technicians);

// The payment's last check before sending: in the split, the rows all
// stored and their total equal to `collect`; otherwise a method chosen.
// False after telling the cashier (titled by `window`).
bool PayRecheck(QWidget* window, QCheckBox* split, MulitiPC_Control* control, Money splitTotal, Money collect,
                QComboBox* method);

} // namespace cardshare
