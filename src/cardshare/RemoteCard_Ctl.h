#pragma once

#include "cardshare/ShareCodec.h"
#include "platform/money/Money.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QTcpSocket;
class QTimer;

namespace db { class Database; }

namespace cardshare {

// The station's client of the local card-sharing service. Every shared-card
// window holds one (named RC), each with its own connection.
//
// Use: when a window has a request, it sends it at once while ConnectServerBL
// is true; otherwise it calls ConnectServer() and sends the request when
// ConnectServerOK reports true. A request never waits: it checks its
// arguments, sends one frame and returns "" (or the reason it sent nothing);
// the reply arrives later as a signal, and the window reads the reply
// variables (C_…) inside its handler, since the next reply replaces them.
// Nothing here matches replies to requests: a window compares the signal's
// guid with the one it sent and ignores what does not belong to it.
//
// Limits: the connection gets ConnectLimitMs to open and the service
// HandshakeLimitMs to answer the handshake, measured on the workstation clock
// at each 100 ms tick (a tick exactly at the limit still waits).
class RemoteCard_Ctl : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 ConnectLimitMs = 10000;
    static constexpr qint64 HandshakeLimitMs = 20000;
    static constexpr int TickMs = 100;

    explicit RemoteCard_Ctl(db::Database& db, QObject* parent = nullptr);
    ~RemoteCard_Ctl() override;

    // --- connection -------------------------------------------------------
    QString Server_URL;
    qint32 Server_Port = 0;
    // True from an accepted handshake until the connection ends or the next
    // ConnectServer() begins.
    bool ConnectServerBL = false;
    // Shows no box of its own: a connection the station opens by itself (a
    // completion sent once a kept confirmation is found in) writes what went
    // wrong to the error log instead, and the cashier is not interrupted.
    bool Quiet = false;

    // Starts a connection attempt to the newest registered service address,
    // under a new client identifier registered in CardShare_Client_LoginTemp.
    // True when the attempt started (the outcome comes as ConnectServerOK);
    // false when none could start (a message box has said why).
    bool ConnectServer();
    // A new braced GUID from the database server; "" when it cannot be had.
    QString GetGUID();

    // The tick of the connect timer (tests call it with their own clock).
    void TimerConnect_Timer();
    bool connectTimerActive() const;
    // Milliseconds of the workstation clock; tests put in their own.
    void setClock(std::function<qint64()> clock) { clock_ = std::move(clock); }
    const QString& clientIdentifier() const { return clientId_; }

    // --- requests ("" when sent, otherwise the reason nothing was sent) ----
    QString QueryOnLineWorkstation();
    QString QueryCard(const QString& IDCardNo);
    QString QueryCardMulit(qint32 TagWKID, const QString& CardNo, const QString& ClientName, const QString& Tele,
                           const QString& ClientIDNo);
    QString QueryCardUseList(const QString& IDCardNo, const QString& CardNo, qint16 RecordIndex);
    QString QueryAcTemplate(const QString& IDCardNo, qint16 RecordIndex);
    // Takes the holder's data and price from the C_ inputs set just before.
    QString CardReg(const QString& IDCardNo, const QString& CardNo, const QString& guid);
    QString CardReg_Cancel(const QString& IDCardNo, const QString& CardNo, Money SellPrice, const QString& guid,
                           const QString& SourceGUID);
    QString CardAC(const QString& IDCardNo, const QString& CardNo, qint32 TemplateID, const QString& TemplateName,
                   Money SellPrice, Money GainMoney, Money GainGiftMoney, Money GainJiFen, const QString& guid);
    QString CardAC_Cancel(const QString& IDCardNo, const QString& CardNo, qint32 TemplateID,
                          const QString& TemplateName, Money SellPrice, Money GainMoney, Money GainGiftMoney,
                          Money GainJiFen, const QString& guid, const QString& SourceGUID);
    QString CardUse(const QString& IDCardNo, const QString& CardNo, Money UseMoney, Money UseGiftMoney,
                    Money GainJiFen, Money BrokeMoney, Money CuMoney, Money CuGiftMoney, Money CuJiFen,
                    const QString& guid);
    QString CardUse_Cancel(const QString& IDCardNo, const QString& CardNo, Money UseMoney, Money UseGiftMoney,
                           Money GainJiFen, const QString& guid, const QString& SourceGUID);
    QString CardOpt_Complete(const QString& IDCardNo, const QString& CardNo, const QString& ModiTime,
                             const QString& guid);

    // --- replies ----------------------------------------------------------
    // Splits a Name::value body (see cardshare::TranslateValue).
    static int TranslateValue(const QString& LStr, QStringList& AryItem, QStringList& AryValue);
    // Clears every reply variable and fills those the names give; number
    // keys are stored as their leading number's shortest text.
    void GetItemValue(const QStringList& AItem, const QStringList& AValue);
    // The reply variable of body key `key` (nullptr for another name).
    QString* replyVariable(const QString& key);

    QString C_Info, C_GUID, C_WKID, C_CardNo, C_IDCardNo, C_CardType, C_CardTypeName, C_BossCardNo, C_StartDay,
        C_EndDay, C_ReplDay, C_PauseTime, C_LostDate, C_LostReason, C_RemainNum, C_GiftMoney, C_JiFen, C_LockMoney,
        C_JiFen_Multiple, C_BrokeRate, C_BrokeDisabled_CardPay, C_BrokeDisabled_Zero, C_BrokeDisabled_LessPay,
        C_BrokeDisabled_GiftMoneyPay, C_PassWord, C_ClientName, C_Tele, C_Addr, C_Birthday, C_ClientSex,
        C_ClientProfession, C_ClientIDNo, C_ClientEMail, C_ClientPostCode, C_Explain, C_RegSellPrice,
        C_RecordIndex, C_RecordCount, C_AcTempLate_ID, C_AcTempLate_Name, C_AcTempLate_SellPrice,
        C_AcTempLate_GainMoney, C_AcTempLate_GainGiftMoney, C_AcTempLate_GainJiFen, C_AcTempLate_SetValidity,
        C_UseMoney, C_UseGiftMoney, C_UseJiFen, C_GainMoney, C_GainGiftMoney, C_GainJiFen, C_BrokeMoney,
        C_BillCode, C_ModiTime;

signals:
    void ConnectServerOK(bool ConnectBL, const QString& Info);
    void SockError(const QString& Info);
    void QueryOnLineWorkstationOK(const QString& OnlineWKList);
    void QueryCardOK(qint32 SourceWKID, const QString& guid);
    void QueryCardMulitOK(const QStringList& AryRet, const QString& Info, qint32 SourceWKID, const QString& guid);
    void QueryCardUseListOK(qint32 SourceWKID, const QString& guid);
    void QueryAcTemplateOK(qint32 SourceWKID, const QString& guid);
    void CardRegOK(qint32 SourceWKID, const QString& guid);
    void CardRegCancelOK(qint32 SourceWKID, const QString& guid);
    void CardACOK(qint32 SourceWKID, const QString& guid);
    void CardACCancelOK(qint32 SourceWKID, const QString& guid);
    void CardUseOK(qint32 SourceWKID, const QString& guid);
    void CardUseCancelOK(qint32 SourceWKID, const QString& guid);

private:
    enum class Phase { Closed, Connecting, Handshaking, Connected };

    QString notConnected() const;
    void SendCommand(const QString& command, const QString& identifier, const QString& payload);
    void readArrived();
    void HandleFrame(const ShareFrame& frame);
    void DispatchReply(const ShareFrame& frame);
    void handshakeReply(const QStringList& names, const QStringList& values);
    void sendHandshake();
    void lost(const QString& info);
    void closeSocket();
    // A box for the cashier, or the error log when Quiet.
    void tell(const QString& text);
    qint64 now() const { return clock_(); }

    db::Database& db_;
    QTcpSocket* socket_;
    QTimer* timerConnect_;
    std::function<qint64()> clock_;
    FrameStream stream_;
    QString clientId_;
    Phase phase_ = Phase::Closed;
    qint64 phaseStart_ = 0;
    bool ownClose_ = false;
};

} // namespace cardshare
