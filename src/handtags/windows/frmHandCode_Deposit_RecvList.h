#pragma once

// "查询押金交/退明细": the payment lines of one deposit (its takings, the
// refunds written under it, its use at checkout). The deposit list puts the
// deposit's ID into PassValue before opening it; nothing is returned.
#include <QDialog>

namespace grid { class DataGrid; }

namespace handtags {

class frmHandCode_Deposit_RecvList : public QDialog {
    Q_OBJECT
public:
    explicit frmHandCode_Deposit_RecvList(QWidget* parent = nullptr);

    grid::DataGrid* TDBGrid1 = nullptr;

    // Reads the lines of the deposit PassValue names; false (after telling
    // the cashier) when the database refused.
    bool Load();
};

} // namespace handtags
