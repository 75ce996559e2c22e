#pragma once

#include "cardshare/QueryCard.h"

#include <QDialog>
#include <array>
#include <functional>

class CardReadRequest;
class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;

namespace grid { class DataGrid; }

namespace cardshare {

class RemoteCard_Ctl;
class ShareWaitPanel;

// "查询远程贵宾卡信息": shows a card of another workstation, read by the card
// reader (mailbox request "远程查询") or found by "无卡查询", and pages
// through its history one record per QueryCardUseList. Changes nothing but
// its mailbox row. Can be closed at any moment, also while waiting.
class frmRemoteCard_QueryCard : public QDialog {
    Q_OBJECT
public:
    explicit frmRemoteCard_QueryCard(QWidget* parent = nullptr);
    ~frmRemoteCard_QueryCard() override;

    static inline const QString Caption = QStringLiteral("查询远程贵宾卡信息");
    static inline const QString ReadCard = QStringLiteral("ReadCard");
    static inline const QString QueryUseList = QStringLiteral("QueryUseList");

    RemoteCard_Ctl* RC = nullptr;
    ShareWaitPanel* Wait = nullptr; // PicTip, LabTip, CmdTip, ucAnimation1, TimerCheck, CurOpt
    CardReadRequest* Mailbox = nullptr;
    QTimer* Timer1 = nullptr;       // the mailbox poll

    QFrame* PicCard = nullptr;
    std::array<QLabel*, 13> LabCard{};
    grid::DataGrid* TDBCard = nullptr;
    QCheckBox* Check1 = nullptr;      // "只显示最后10条变更记录"
    QPushButton* CmdQueryCard = nullptr; // "无卡查询"

    QString CurCardNo, CurIDCardNo;
    qint16 NextRecordIndex = 0;
    qint16 RecordTotal = 0;
    const UseList& useList() const { return useList_; }

    // Identifies the card with chip number `idCardNo` (a reader's answer or
    // the look-up's choice).
    void IdentifyCard(const QString& idCardNo);
    void CmdQueryCard_Click();
    void Check1_Click();
    void CmdTip_Click();

    // The server's clock for the expiry test and the waits; tests put in
    // their own.
    void setServerTime(std::function<QString()> now);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString send(const QString& opt);
    QString stepText(const QString& opt) const;
    void clearCard();
    void cardAnswered(qint32 sourceWkid, const QString& guid);
    void recordAnswered(qint32 sourceWkid, const QString& guid);
    void endPaging();
    void showHistory();
    void inform(const QString& text);

    UseList useList_;
    std::function<QString()> now_;
};

} // namespace cardshare
