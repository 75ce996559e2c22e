#pragma once

// "BOSS手牌管理   新登记": registers a BOSS tag with its attached tags, or
// edits its open record (TreatRegistration.h). Opened modally by the BOSS
// list: PassValue holds the BOSS tag and PassValue2 the record's ID for an
// edit (both empty for a new registration); the window empties both at load
// and leaves "OK" in PassValue after a committed save or merge.
#include "handtags/TreatRegistration.h"

#include <QDialog>
#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace handtags {

class frmHandCode_Treat_ADD : public QDialog {
    Q_OBJECT
public:
    explicit frmHandCode_Treat_ADD(QWidget* parent = nullptr);
    ~frmHandCode_Treat_ADD() override;

    QLabel* Label1 = nullptr;
    QLineEdit* Text1 = nullptr;          // the BOSS tag
    QLabel* Label2 = nullptr;
    QLineEdit* Text2 = nullptr;          // the attached tag to add
    QPushButton* CmdSele[2] = {};        // "选定" of each
    QLabel* Label3[2] = {};
    QPlainTextEdit* Text3 = nullptr;     // information on the BOSS tag
    QListWidget* List1 = nullptr;        // the attached tags, ticked ones saved
    QPushButton* Command1[2] = {};       // "保 存", "退 出"

    TreatRegistration& state() { return *reg_; }

    void CmdSele_Click(int index);
    void Command1_Click(int index);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void readBoxes();
    void showState();
    void follow(const TreatRegistration::Step& step);
    void run(TreatRegistration::Step (TreatRegistration::*command)());

    std::unique_ptr<TreatRegistration> reg_;
    bool activated_ = false;
    // A command is running: the BOSS box losing the focus to one of its
    // message boxes must not start the choice again.
    bool busy_ = false;
};

} // namespace handtags
