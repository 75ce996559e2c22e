#pragma once

#include <QDialog>

namespace cards {

class CardGrid;

// "贵宾卡赠送项目明细": the items held on the card in PassValue, bought or
// given, with their counts, expiry and use limits, and the use history of
// any one of them. Read only; returns nothing.
class frmCard_Item : public QDialog {
    Q_OBJECT
public:
    explicit frmCard_Item(QWidget* parent = nullptr);

    static void registerWindow();

    CardGrid* TDBItem = nullptr;
    CardGrid* TDBItem_List = nullptr;

    void ShowItemUseList();
};

} // namespace cards
