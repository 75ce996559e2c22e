#pragma once

#include "commitoutcome/KeptCommits.h"

#include <QDialog>
#include <QString>
#include <functional>

class CardReadRequest;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolBar;
class QAction;

namespace db { class Database; }
namespace grid { class DataGrid; }

namespace cardservice {

// "贵宾卡管理": the hub of VIP card management. Shows one card (typed, from
// the card reader's "查询" requests, a fingerprint or the card search) with
// its balances, state, holder, photo and ledger with nine totals, warns of
// unpaid arrears, and opens every card operation from its toolbar behind a
// re-login gate; the loss report is done here.
class frmCardInMoney : public QDialog {
    Q_OBJECT
public:
    explicit frmCardInMoney(QWidget* parent = nullptr);
    ~frmCardInMoney() override;

    // The toolbar's buttons by position 1 to 16.
    static constexpr int ButtonCount = 16;
    static QString ButtonCaption(int position);
    // The window a button opens by name; "" for the loss report and close.
    static QString ButtonWindow(int position);

    QLineEdit* Text1 = nullptr;
    QPushButton* Command1 = nullptr;  // 查 询
    QPushButton* Command3 = nullptr;  // 多条件查询
    QPushButton* CmdFinger = nullptr; // 指纹验证
    QPushButton* Command2 = nullptr;  // 查看赠送项目明细
    QGroupBox* FrameInfo = nullptr;   // 贵宾卡信息
    // Values by the index of the display table: 0 type, 1 balance, 2 points,
    // 3 validity, 4 state, 5 holder, 6 issue date, 7 password flag, 8 phone,
    // 10 gift balance; the remark is TxtRemark.
    QLabel* Label3[11] = {};
    QLineEdit* TxtRemark = nullptr;
    QLabel* picHolder = nullptr;
    grid::DataGrid* TDBCard = nullptr;
    QToolBar* Toolbar1 = nullptr;
    QAction* Buttons[ButtonCount + 1] = {}; // [1] … [16]

    CardReadRequest* Request = nullptr;
    QTimer& Timer1();

    // The re-login gate's flag of this opening.
    bool GatePassed = false;
    // Shows the authorisation dialog; returns the confirmed user code. Tests
    // replace it.
    std::function<QString()> Affirm;

    void Command1_Click();           // the look-up of Text1
    void Command3_Click();           // the card search
    void CmdFinger_Click();
    void Command2_Click();
    void TDBCard_DblClick();
    void Toolbar1_ButtonClick(int position);
    void StartReadCard();
    void Timer1_Timer();
    // Shows a picture file fitted and centred in the photo box.
    void LoadPictureFile(const QString& path);
    bool ShowHolderPhoto(const QString& cardNo);
    // The size the photo was painted at; empty when none.
    QSize photoSize() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void cardRead(const QString& identifier);
    void clearCardInfo(bool everything);
    void loadUseList(db::Database& db, const QString& cardNo, bool found);
    // Shows the card `cardNo` and its ledger as the books hold them, asking
    // nothing; false (nothing shown) where there is no such card.
    bool showCard(db::Database& db, const QString& cardNo);
    QString caption() const;
    bool unloaded_ = false;
    // The card whose data the window shows; "" while it shows none.
    QString shown_;
    // An operation on that card, kept as not known, found in: the card is
    // shown as it now is.
    void foundIn(db::Database& db, const KeptCommit& kept);
    FoundInWatch foundInWatch_{[this](db::Database& db, const KeptCommit& kept) { foundIn(db, kept); }};
};

} // namespace cardservice
