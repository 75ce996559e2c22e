#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QStandardItem;
class QStandardItemModel;
class QTableView;

// "房区控制器播音发送": the prepared voice announcements for the room-area
// controllers; "播放" on a row sends its play list to every controller
// computer. With "允许修改" ticked the list can be edited in the grid: the
// last, empty line adds an announcement, Delete removes the current one.
class frmControl_Play : public QDialog {
    Q_OBJECT
public:
    explicit frmControl_Play(QWidget* parent = nullptr);

    QTableView* TDBGrid1 = nullptr;
    QStandardItemModel* model = nullptr;
    QCheckBox* Check1 = nullptr; // 允许修改
    QLabel* Label1 = nullptr;

    enum { ColName, ColPlayList, ColPlay, ColId, ColMainItem };

    void LoadList();
    // The "播放" button of a row.
    void playRow(int row);
    void Check1_Click();
    // Deletes the current row's announcement (Delete key, editing allowed).
    void deleteCurrent();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void itemChanged(QStandardItem* item);
    void addNewRowLine();
    bool loading_ = false;
};
