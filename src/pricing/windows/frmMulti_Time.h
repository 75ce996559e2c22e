#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;

// "分时段价格设置": the price-inquiry window. Lists the price list's items,
// the time periods (Multi_Times) and the quantity tiers (MultiTime_Prices)
// of the chosen item in the current period; a period's details open in a
// panel. Both grids are read-only and no price changes here; the panel's
// "保 存" stores its times, weekdays and remark into the period row it was
// opened with ("取 消" stores nothing). Opening it adds the columns
// MultiTime_Prices.TimeLen and Multi_Times.WeekDay/BG to a database that
// lacks them. Works on the shared connection.
class frmMulti_Time : public QDialog {
    Q_OBJECT
public:
    explicit frmMulti_Time(QWidget* parent = nullptr);

    // Tree item data: the node's key ("root", or the PriceID between
    // apostrophes) and its picture's number in the image list (2 an item,
    // 3 an item with time-period prices; 0 none).
    static constexpr int KeyRole = 0x0100;   // Qt::UserRole
    static constexpr int ImageRole = 0x0101;

    // Period grid columns; ID is hidden.
    enum { MtStart, MtEnd, MtWeekDay, MtRemark, MtId, MtColumns };
    // Price grid columns; the first three are hidden.
    enum { PrId, PrPeriod, PrPriceId, PrNum, PrPrice, PrTimeLen, PrUser, PrTime, PrColumns };

    QTreeWidget* TreeView2 = nullptr;
    QLabel* TdbMTCaption = nullptr;
    QTableWidget* TdbMT = nullptr;
    QLabel* TdbPriceCaption = nullptr;
    QTableWidget* TdbPrice = nullptr;
    QFrame* Picture1 = nullptr;
    QTimeEdit* DTP1 = nullptr;
    QTimeEdit* DTP2 = nullptr;
    QListWidget* List1 = nullptr;
    QCheckBox* Check1 = nullptr;
    QLineEdit* Text1 = nullptr;
    QPushButton* Command1 = nullptr; // 保 存
    QPushButton* Command2 = nullptr; // 取 消
    QLabel* Label2 = nullptr;

    const QString& chosenPriceId() const { return priceId_; }
    const QString& chosenNodeText() const { return nodeText_; }

public Q_SLOTS:
    // Reloads the price grid and its caption for the chosen item in the
    // current period row.
    void LoadPriceGrid();
    void TreeView2_NodeClick(QTreeWidgetItem* node);
    // The button of the 适用日期 cell of a period row.
    void TdbMT_ButtonClick(int row);
    void Command1_Click();
    void Command2_Click();

private:
    void buildTree();
    void addMissingColumns();
    void loadPeriods();
    void closePanel();
    // The panel's weekdays as Multi_Times.WeekDay holds them: ",2,5," for
    // Tuesday and Friday, "/次日" after them when 为次日 is ticked.
    QString weekDayText() const;
    QString periodText(int row, int column) const;

    QString priceId_;
    QString nodeText_;
};
