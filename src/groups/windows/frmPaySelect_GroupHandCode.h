#pragma once

// The guide's choice of the booking's tags to settle together: the booking
// card, the agreed prices with their quantity prices, and the tag list.
// Opened with the booking in PassValue; on "确 定" leaves the chosen tags in
// GroupHandCodes, on "取 消" nothing.
#include "groups/GroupCheckoutTagChoice.h"

#include <QDialog>
#include <QHash>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
namespace grid { class DataGrid; }

namespace groups {

class frmPaySelect_GroupHandCode : public QDialog {
    Q_OBJECT
public:
    explicit frmPaySelect_GroupHandCode(QWidget* parent = nullptr);

    GuideTagChoice& choice() { return choice_; }

    void Command_Select();  // "选 择"
    void Check_All(bool on); // "全选"
    void Command_OK();      // "确 定"
    void ShowQuantityPrices(); // "明细定义" of the current price row

    QGroupBox* bookingCard = nullptr;
    QHash<QString, QLineEdit*> cardFields; // by caption
    QLabel* bookingNoLabel = nullptr;
    grid::DataGrid* TDBGrid1 = nullptr;
    QFrame* quantityPanel = nullptr;
    QLabel* quantityTitle = nullptr;
    grid::DataGrid* TDBGrid3 = nullptr;
    QListWidget* List1 = nullptr;
    QLineEdit* Text10 = nullptr;
    QCheckBox* checkAll = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadBooking();
    void showTicks();
    void takeTicks();
    GuideTagChoice choice_;
};

} // namespace groups
