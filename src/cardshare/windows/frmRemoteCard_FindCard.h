#pragma once

#include "cardshare/FindCard.h"

#include <QDialog>
#include <array>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace grid { class DataGrid; }

namespace cardshare {

class RemoteCard_Ctl;
class ShareWaitPanel;

// "远程贵宾查询": finds a card of another workstation without the card. The
// cashier picks the card's workstation and types any of card number, holder,
// telephone and ID number; one QueryCardMulit goes out and the cards found
// are listed. "选择" returns the card's chip number in FindIDCardNo, at once
// or, with FindCardSMSCheck -1, once the code sent to the holder's phone has
// been typed. Modal; each opening starts empty.
class frmRemoteCard_FindCard : public QDialog {
    Q_OBJECT
public:
    explicit frmRemoteCard_FindCard(QWidget* parent = nullptr);
    ~frmRemoteCard_FindCard() override;

    static inline const QString Caption = QStringLiteral("远程贵宾查询");
    static inline const QString Opt = QStringLiteral("QueryCardMulit");

    RemoteCard_Ctl* RC = nullptr;
    ShareWaitPanel* Wait = nullptr; // PicTip, LabTip, CmdTip, ucAnimation1, TimerCheck

    QFrame* Picture1 = nullptr;
    QComboBox* Combo1 = nullptr;
    std::array<QLineEdit*, 4> Text1{}; // card number, holder, telephone, ID number
    QPushButton* Command1 = nullptr;   // "查 询"
    grid::DataGrid* TDBGrid1 = nullptr;
    QFrame* PicSMS = nullptr;
    QLineEdit* TxtSMSCheckCode = nullptr;
    std::array<QPushButton*, 3> CmdSMS{}; // 0 "确 认", 1 "取消", 2 "发送验证码"

    QVector<qint32> WKIDList;
    // The cards listed (FindResultRs), in the grid's order.
    const QVector<FoundCard>& results() const { return results_; }

    void Command1_Click();
    // The "选择" button of row `row`.
    void ChooseRow(int row);
    void CmdSMS_Click(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override;

private:
    QString sendLookUp();
    void endWait();
    void showResults();
    void closeSmsPanel();
    void searchEnabled(bool on);
    void lookUpAnswered(const QStringList& aryRet, const QString& info, qint32 sourceWkid, const QString& guid);
    void sendCode();
    void confirmCode();
    void inform(const QString& text);

    QVector<FoundCard> results_;
    FoundCard chosen_;
    bool smsOpen_ = false;
};

} // namespace cardshare
