/*
 * Talks to the local card-sharing service over one TCP socket: it connects, shakes hands, sends
 * requests and announces replies. ConnectServer registers a fresh client id in the database and
 * starts the attempt; phase_ then moves from Connecting through Handshaking to Connected, with a
 * timer limiting the first two. Requests are refused until the handshake has succeeded. Arriving
 * bytes gather in stream_, and each frame taken from it overwrites the C_ reply variables before
 * its signal goes out, so listeners read those variables inside their slot.
 */
#include "cardshare/RemoteCard_Ctl.h"

#include "core/ErrorLog.h"
#include "core/Failures.h"
#include "core/ServerTime.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QTcpSocket>
#include <QTimer>

namespace cardshare {

namespace {

// The request methods return these refusals to their caller and do not display them; an empty
// return means the request passed the checks.
const QString NotConnected = QStringLiteral("未连接上本地服务器,操作无效。");
const QString IdsEmpty = QStringLiteral("ID卡号与卡号不能为空");
const QString IdEmpty = QStringLiteral("ID卡号不能为空");
const QString PriceBelowZero = QStringLiteral("售价不能小于零");
const QString UseBelowZero = QStringLiteral("消费金额或赠送金额不能小于零");

using Pairs = QList<QPair<QString, QString>>;

// Ties a key in a reply body to the member that receives it. A new reply field needs a row in the
// table below: without one GetItemValue skips its value and never clears its member.
struct VariableKey {
    const char* key;
    QString RemoteCard_Ctl::*member;
    // When true, the text is passed through Money before it is stored, so equal amounts have equal
    // text: "12.50" and "12.5" both become "12.5".
    bool number;
};

// Body key, reply variable, and whether the value is stored as a number.
const VariableKey Variables[] = {
    {"Info", &RemoteCard_Ctl::C_Info, false},
    {"GUID", &RemoteCard_Ctl::C_GUID, false},
    {"WKID", &RemoteCard_Ctl::C_WKID, false},
    {"CardNo", &RemoteCard_Ctl::C_CardNo, false},
    {"IDCardNo", &RemoteCard_Ctl::C_IDCardNo, false},
    {"CardType", &RemoteCard_Ctl::C_CardType, false},
    {"CardTypeName", &RemoteCard_Ctl::C_CardTypeName, false},
    {"BossCardNo", &RemoteCard_Ctl::C_BossCardNo, false},
    {"StartDay", &RemoteCard_Ctl::C_StartDay, false},
    {"EndDay", &RemoteCard_Ctl::C_EndDay, false},
    {"ReplDay", &RemoteCard_Ctl::C_ReplDay, false},
    {"PauseTime", &RemoteCard_Ctl::C_PauseTime, false},
    {"LostDate", &RemoteCard_Ctl::C_LostDate, false},
    {"LostReason", &RemoteCard_Ctl::C_LostReason, false},
    {"RemainNum", &RemoteCard_Ctl::C_RemainNum, true},
    {"GiftMoney", &RemoteCard_Ctl::C_GiftMoney, true},
    {"JiFen", &RemoteCard_Ctl::C_JiFen, true},
    {"LockMoney", &RemoteCard_Ctl::C_LockMoney, true},
    {"JiFen_Multiple", &RemoteCard_Ctl::C_JiFen_Multiple, true},
    {"BrokeRate", &RemoteCard_Ctl::C_BrokeRate, true},
    {"BrokeDisabled_CardPay", &RemoteCard_Ctl::C_BrokeDisabled_CardPay, false},
    {"BrokeDisabled_Zero", &RemoteCard_Ctl::C_BrokeDisabled_Zero, false},
    {"BrokeDisabled_LessPay", &RemoteCard_Ctl::C_BrokeDisabled_LessPay, false},
    {"BrokeDisabled_GiftMoneyPay", &RemoteCard_Ctl::C_BrokeDisabled_GiftMoneyPay, false},
    {"PassWord", &RemoteCard_Ctl::C_PassWord, false},
    {"ClientName", &RemoteCard_Ctl::C_ClientName, false},
    {"Tele", &RemoteCard_Ctl::C_Tele, false},
    {"Addr", &RemoteCard_Ctl::C_Addr, false},
    {"Birthday", &RemoteCard_Ctl::C_Birthday, false},
    {"ClientSex", &RemoteCard_Ctl::C_ClientSex, false},
    {"ClientProfession", &RemoteCard_Ctl::C_ClientProfession, false},
    {"ClientIDNo", &RemoteCard_Ctl::C_ClientIDNo, false},
    {"ClientEMail", &RemoteCard_Ctl::C_ClientEMail, false},
    {"ClientPostCode", &RemoteCard_Ctl::C_ClientPostCode, false},
    {"Explain", &RemoteCard_Ctl::C_Explain, false},
    {"RegSellPrice", &RemoteCard_Ctl::C_RegSellPrice, true},
    {"RecordIndex", &RemoteCard_Ctl::C_RecordIndex, true},
    {"RecordCount", &RemoteCard_Ctl::C_RecordCount, true},
    {"AcTempLate_ID", &RemoteCard_Ctl::C_AcTempLate_ID, false},
    {"AcTempLate_Name", &RemoteCard_Ctl::C_AcTempLate_Name, false},
    {"AcTempLate_SellPrice", &RemoteCard_Ctl::C_AcTempLate_SellPrice, true},
    {"AcTempLate_GainMoney", &RemoteCard_Ctl::C_AcTempLate_GainMoney, true},
    {"AcTempLate_GainGiftMoney", &RemoteCard_Ctl::C_AcTempLate_GainGiftMoney, true},
    {"AcTempLate_GainJiFen", &RemoteCard_Ctl::C_AcTempLate_GainJiFen, true},
    {"AcTempLate_SetValidity", &RemoteCard_Ctl::C_AcTempLate_SetValidity, true},
    {"UseMoney", &RemoteCard_Ctl::C_UseMoney, true},
    {"UseGiftMoney", &RemoteCard_Ctl::C_UseGiftMoney, true},
    {"UseJiFen", &RemoteCard_Ctl::C_UseJiFen, true},
    {"GainMoney", &RemoteCard_Ctl::C_GainMoney, true},
    {"GainGiftMoney", &RemoteCard_Ctl::C_GainGiftMoney, true},
    {"GainJiFen", &RemoteCard_Ctl::C_GainJiFen, true},
    {"BrokeMoney", &RemoteCard_Ctl::C_BrokeMoney, true},
    {"BillCode", &RemoteCard_Ctl::C_BillCode, false},
    {"ModiTime", &RemoteCard_Ctl::C_ModiTime, false},
};

// Keys must match exactly, including case ("AcTempLate_ID"). Returns null for an unknown key.
const VariableKey* findVariable(const QString& key)
{
    for (const VariableKey& v : Variables)
        if (key == QLatin1String(v.key)) return &v;
    return nullptr;
}

// Money arguments travel as their shortest exact text ("12.5", "100", "-0.5").
QString m(Money v) { return v.toString(); }

} // namespace

// Only wires up the socket and the timer; nothing connects until ConnectServer is called. Both are
// children of this object, and the clock defaults to the workstation's, in milliseconds.
RemoteCard_Ctl::RemoteCard_Ctl(db::Database& db, QObject* parent)
    : QObject(parent), db_(db), socket_(new QTcpSocket(this)), timerConnect_(new QTimer(this)),
      clock_([] { return wsclock::now().toMSecsSinceEpoch(); })
{
    timerConnect_->setInterval(TickMs);
    connect(timerConnect_, &QTimer::timeout, this, &RemoteCard_Ctl::TimerConnect_Timer);
    connect(socket_, &QTcpSocket::readyRead, this, &RemoteCard_Ctl::readArrived);
    // A connection that opens between ticks is greeted at once.
    connect(socket_, &QTcpSocket::connected, this, [this] {
        // Frames are small and each is sent whole: without this, a request
        // right after a frame the service does not answer (CardOpt_Complete)
        // waits for the delayed acknowledgement, some 40 ms.
        socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The timer tick can also notice the open connection. Whichever comes first moves the
        // phase on, so the handshake is sent once.
        if (phase_ == Phase::Connecting) sendHandshake();
    });
    // ownClose_ marks a close made by this object, which is no loss to report.
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
        if (!ownClose_ && phase_ != Phase::Closed) lost(QStringLiteral("与服务器的连接已中断"));
    });
    // One broken connection can raise both this signal and disconnected. The first to arrive calls
    // lost(), which sets the phase to Closed, and the second is then ignored. A refused connection
    // attempt also ends here, so it is announced by SockError and not by ConnectServerOK.
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (ownClose_ || phase_ == Phase::Closed) return;
        if (e == QAbstractSocket::RemoteHostClosedError)
            lost(QStringLiteral("与服务器的连接已中断"));
        else
            lost(QStringLiteral("与服务器的连接出现错误,原因:") + socket_->errorString());
    });
}

RemoteCard_Ctl::~RemoteCard_Ctl()
{
    // Set before the abort, so that the signals it raises do not reach listeners from an object
    // being destroyed.
    ownClose_ = true;
    socket_->abort();
}

// --- connection --------------------------------------------------------------

bool RemoteCard_Ctl::ConnectServer()
{
    // A true return means only that the attempt has begun. The outcome follows by ConnectServerOK,
    // or by SockError when the socket itself fails; a false return has already been explained
    // through tell().
    ConnectServerBL = false;
    try {
        // The highest ID comes first, so the service registered last is the one used.
        const db::RecordSet rs = db_.query(QStringLiteral(
            "SELECT ServerURL, ServerPort FROM CardShare_Client_LoginTemp "
            "WHERE Type=1 AND ServerURL<>'' AND ServerPort>0 ORDER BY ID DESC"));
        if (rs.isEmpty()) {
            tell(QStringLiteral("本地没有共享服务程序"));
            return false;
        }
        Server_URL = rs.first().text(QStringLiteral("ServerURL"));
        Server_Port = static_cast<qint32>(rs.first().toInt(QStringLiteral("ServerPort")));
        if (Server_URL.isEmpty() || Server_Port <= 0) {
            tell(QStringLiteral("没有正确设置服务器的连接信息"));
            return false;
        }
        // Identifiers of any station older than ten minutes are spent.
        db_.exec(QStringLiteral("DELETE FROM CardShare_Client_LoginTemp "
                                "WHERE Type=0 AND LTime<=DATEADD('minute', -10, GETDATE())"));
        // The id is stored before connecting, because the handshake presents it and the service
        // may look it up as soon as the frame arrives. handshakeReply later expects the same id
        // back.
        clientId_ = GetGUID();
        db_.exec(QStringLiteral("INSERT INTO CardShare_Client_LoginTemp(Type, UseID, LTime) VALUES (0, ?, GETDATE())"),
                 {clientId_});
    } catch (const db::DbError& e) {
        tell(box::withReason(QStringLiteral("连接本地服务器时读写数据库出错，"), CashierReason(e)));
        return false;
    }

    // Drops any earlier connection without a SockError. This must come before the phase is set, as
    // closeSocket leaves it at Closed.
    closeSocket();
    // A partial frame from the previous connection would otherwise be joined to the first bytes of
    // the new one.
    stream_.clear();
    // Set before connectToHost, since the socket's handlers ignore errors while the phase is
    // Closed and do not greet unless it is Connecting.
    phase_ = Phase::Connecting;
    phaseStart_ = now();
    socket_->connectToHost(Server_URL, static_cast<quint16>(Server_Port));
    // An attempt that has already ended by now is reported here, and the timer is not started for
    // it.
    if (socket_->state() == QAbstractSocket::UnconnectedState) {
        const QString reason = socket_->errorString();
        phase_ = Phase::Closed;
        tell(QStringLiteral("连接服务器 (") + Server_URL + u':' + QString::number(Server_Port)
                    + QStringLiteral(")出错,原因:") + QStringLiteral("\r\n") + reason);
        return false;
    }
    // From here the tick enforces the time limits; without it a server that never answers would
    // leave the attempt open.
    timerConnect_->start();
    return true;
}

// Has the database generate the id and brings it to one form, upper case in braces: "ab12-..."
// becomes "{AB12-...}". Returns "" on a database error, so that callers in the middle of a request
// need not handle an exception.
QString RemoteCard_Ctl::GetGUID()
{
    try {
        QString id = db_.scalar(QStringLiteral("SELECT NEWID()")).toString().trimmed().toUpper();
        if (id.isEmpty()) return {};
        if (!id.startsWith(u'{')) id = u'{' + id + u'}';
        return id;
    } catch (const db::DbError&) {
        return {};
    }
}

bool RemoteCard_Ctl::connectTimerActive() const
{
    return timerConnect_->isActive();
}

void RemoteCard_Ctl::sendHandshake()
{
    // The phase changes before the frame goes out, so a second trigger cannot greet again and the
    // reply is accepted. Restarting phaseStart_ gives the handshake its full time limit, however
    // long connecting took.
    phase_ = Phase::Handshaking;
    phaseStart_ = now();
    SendCommand(QStringLiteral("ClientConnect"), GetGUID(), QStringLiteral("ClientID::") + clientId_);
}

void RemoteCard_Ctl::TimerConnect_Timer()
{
    // Time since the current phase began, not since ConnectServer was called.
    const qint64 elapsed = now() - phaseStart_;
    if (phase_ == Phase::Connecting) {
        // Greets a connection that is open but whose connected signal has not been handled yet.
        if (socket_->state() == QAbstractSocket::ConnectedState) {
            sendHandshake();
        } else if (elapsed > ConnectLimitMs) {
            // Everything is stopped and closed before the signal, because a listener may call
            // ConnectServer again or give up the control; nothing here touches the object
            // afterwards.
            timerConnect_->stop();
            closeSocket();
            emit ConnectServerOK(false, QStringLiteral("未能连接到服务器"));
        }
    } else if (phase_ == Phase::Handshaking) {
        if (elapsed > HandshakeLimitMs) {
            closeSocket();
            timerConnect_->stop();
            emit ConnectServerOK(false, QStringLiteral("与服务器通信失败"));
        }
    } else {
        // Connected or Closed: there is no limit left to watch.
        timerConnect_->stop();
    }
}

// The box is modal, so the caller's code waits until the cashier closes it, while other events go
// on being handled. Quiet avoids this for controls working in the background.
void RemoteCard_Ctl::tell(const QString& text)
{
    if (Quiet)
        WriteErrorLog(QStringLiteral("远程贵宾卡服务：") + text);
    else
        box::MsgBox(text);
}

void RemoteCard_Ctl::closeSocket()
{
    // abort() can raise disconnected before it returns. With the flag set, that handler does not
    // call lost(), which would come back into this method and report a deliberate close as a
    // failure.
    ownClose_ = true;
    socket_->abort();
    ownClose_ = false;
    // Also ends the loop in readArrived, so frames left over from the closed connection are not
    // dispatched.
    phase_ = Phase::Closed;
}

// Common end for connections that broke by themselves. All state is reset before SockError, so a
// listener may connect again from its slot.
void RemoteCard_Ctl::lost(const QString& info)
{
    ConnectServerBL = false;
    closeSocket();
    timerConnect_->stop();
    emit SockError(info);
}

void RemoteCard_Ctl::SendCommand(const QString& command, const QString& identifier, const QString& payload)
{
    const QString frame = PackShareData(clientId_, 0, command, identifier, payload, wsclock::now());
    // Drops the frame without telling the caller. Requests therefore ask notConnected() first; a
    // connection lost after that check shows up through SockError.
    if (frame.isEmpty() || socket_->state() != QAbstractSocket::ConnectedState) return;
    // The text is converted to GBK bytes only here; the frame is built as Unicode.
    socket_->write(toGbk(frame));
    // Out at once: a frame with no answer (CardOpt_Complete) may be the
    // control's last before it closes.
    socket_->flush();
}

void RemoteCard_Ctl::readArrived()
{
    // A handler may start a new connection or close the window meanwhile.
    // While one runs (an Info box is modal) the socket raises no further
    // arrival, so what came in meanwhile is taken before each frame.
    const QPointer<RemoteCard_Ctl> self(this);
    // `self` is tested first: if a handler destroyed the control, phase_ must not be read. One
    // arrival may hold several frames, so the loop runs until none is left.
    while (self && phase_ != Phase::Closed) {
        stream_.append(socket_->readAll());
        const std::optional<ShareFrame> frame = stream_.next(clientId_);
        // No frame to take yet; the next arrival carries on with what is in stream_.
        if (!frame) break;
        HandleFrame(*frame);
    }
}

void RemoteCard_Ctl::HandleFrame(const ShareFrame& frame)
{
    DispatchReply(frame);
}

// --- replies -----------------------------------------------------------------

int RemoteCard_Ctl::TranslateValue(const QString& LStr, QStringList& AryItem, QStringList& AryValue)
{
    // The qualification is needed: unqualified, the name would find this member and call itself
    // without end.
    return cardshare::TranslateValue(LStr, AryItem, AryValue);
}

// Gives access to a reply variable by its body key, or null for an unknown key. The pointer leads
// into this object, so it is valid only as long as the control lives, and the next reply changes
// its content.
QString* RemoteCard_Ctl::replyVariable(const QString& key)
{
    const VariableKey* v = findVariable(key);
    return v ? &(this->*(v->member)) : nullptr;
}

void RemoteCard_Ctl::GetItemValue(const QStringList& AItem, const QStringList& AValue)
{
    // Clears all variables first, so a field this reply lacks reads as empty and not as the
    // previous card's value. This also wipes values a window has placed there for CardReg.
    for (const VariableKey& v : Variables) (this->*(v.member)).clear();
    for (qsizetype i = 0; i < AItem.size(); ++i) {
        const VariableKey* v = findVariable(AItem[i]);
        if (!v) continue;
        // value(i) gives an empty string when there are fewer values than names. When a key occurs
        // twice, the later value stays.
        const QString value = AValue.value(i);
        this->*(v->member) = v->number ? Money::parse(value).toString() : value;
    }
}

// Parses the payload, fills the reply variables and then raises the signal that belongs to the
// command. A command not listed here raises none, but its fields have replaced the earlier ones
// all the same.
void RemoteCard_Ctl::DispatchReply(const ShareFrame& frame)
{
    QStringList names, values;
    if (TranslateValue(frame.payload, names, values) < 0) {
        emit SockError(QStringLiteral("收到非法指令，连接中断"));
        return;
    }
    GetItemValue(names, values);

    const QString& c = frame.command;
    if (c == u"Info") {
        // Shows the payload as received, not the C_Info variable.
        tell(frame.payload);
    } else if (c == u"ClientConnect_OK") {
        handshakeReply(names, values);
    } else if (c == u"QueryOnLineWorkstation_OK") {
        QString list;
        // Each value counts as one workstation, whatever its key: three values give "共3个工作站在线" and
        // the names joined by "、".
        for (const QString& v : values) {
            if (!list.isEmpty()) list += QStringLiteral("、");
            list += v;
        }
        emit QueryOnLineWorkstationOK(QStringLiteral("共") + QString::number(values.size())
                                      + QStringLiteral("个工作站在线，如下：\r\n\r\n") + list);
    } else if (c == u"QueryCard_OK") {
        emit QueryCardOK(frame.number, frame.identifier);
    } else if (c == u"QueryCardMulit_OK") {
        // A message from the service takes the place of the records, so the listener gets an empty
        // list along with the text.
        if (!C_Info.isEmpty()) {
            emit QueryCardMulitOK({}, C_Info, frame.number, frame.identifier);
        } else {
            // "#~#" separates cards and "@#@" separates the fields within one. "a@#@b#~#c" becomes
            // the two records "a@Cut@b" and "c", which the listener can read one by one. An empty
            // payload still gives one empty record.
            QStringList records = frame.payload.split(QStringLiteral("#~#"));
            for (QString& r : records) r.replace(QStringLiteral("@#@"), QStringLiteral("@Cut@"));
            emit QueryCardMulitOK(records, QString(), frame.number, frame.identifier);
        }
    } else if (c == u"QueryCardUseList_OK") {
        emit QueryCardUseListOK(frame.number, frame.identifier);
    } else if (c == u"QueryAcTemplate_OK") {
        emit QueryAcTemplateOK(frame.number, frame.identifier);
    } else if (c == u"CardReg_OK") {
        emit CardRegOK(frame.number, frame.identifier);
    } else if (c == u"CardReg_Cancel_OK") {
        emit CardRegCancelOK(frame.number, frame.identifier);
    } else if (c == u"CardAC_OK") {
        emit CardACOK(frame.number, frame.identifier);
    } else if (c == u"CardAC_Cancel_OK") {
        emit CardACCancelOK(frame.number, frame.identifier);
    } else if (c == u"CardUse_OK") {
        emit CardUseOK(frame.number, frame.identifier);
    } else if (c == u"CardUse_Cancel_OK") {
        emit CardUseCancelOK(frame.number, frame.identifier);
    }
}

// Decides the connection attempt. Success needs an empty C_Info and a first value equal to the id
// this control registered; anything else closes the socket and reports failure.
void RemoteCard_Ctl::handshakeReply(const QStringList& names, const QStringList& values)
{
    // Only the attempt in progress is answered; a stray reply changes nothing.
    if (phase_ != Phase::Handshaking) return;
    // The attempt is decided either way, so the time limit must no longer fire.
    timerConnect_->stop();
    if (!C_Info.isEmpty()) {
        // Closed before the signal, so a listener that retries at once starts from a clean phase.
        closeSocket();
        emit ConnectServerOK(false, QStringLiteral("连接本地服务器失败!") + C_Info);
    } else if (!names.value(0).isEmpty() && values.value(0) == clientId_) {
        // Phase and flag are set before the signal, because listeners may send their first request
        // from inside the slot, as the Courier of KeptCompletion.cpp does.
        phase_ = Phase::Connected;
        ConnectServerBL = true;
        emit ConnectServerOK(true, QString());
    } else {
        closeSocket();
        emit ConnectServerOK(false, QStringLiteral("连接本地服务器失败，未能与服务器建立信任连接。"));
    }
}

// --- requests ----------------------------------------------------------------

QString RemoteCard_Ctl::notConnected() const
{
    // Both conditions are needed: during the handshake the socket is open but requests must wait,
    // and after a close the flag alone could still be true.
    const bool up = socket_->state() == QAbstractSocket::ConnectedState && ConnectServerBL;
    return up ? QString() : NotConnected;
}

QString RemoteCard_Ctl::QueryOnLineWorkstation()
{
    // The requests share this pattern: connection first, then the card numbers, then the amounts,
    // and the first refusal is returned. The answer comes later through the matching signal.
    if (QString r = notConnected(); !r.isEmpty()) return r;
    SendCommand(QStringLiteral("QueryOnLineWorkstation"), GetGUID(), QStringLiteral("QueryTime") + GetServerTime());
    return {};
}

QString RemoteCard_Ctl::QueryCard(const QString& IDCardNo)
{
    if (QString r = notConnected(); !r.isEmpty()) return r;
    if (IDCardNo.isEmpty()) return IdEmpty;
    SendCommand(QStringLiteral("QueryCard"), GetGUID(), JoinPairs({{QStringLiteral("IDCardNo"), IDCardNo}}));
    return {};
}

QString RemoteCard_Ctl::QueryCardMulit(qint32 TagWKID, const QString& CardNo, const QString& ClientName,
                                       const QString& Tele, const QString& ClientIDNo)
{
    if (QString r = notConnected(); !r.isEmpty()) return r;
    // The workstation number alone is no condition. One filled field is enough, and the empty ones
    // are sent along as empty values.
    if (CardNo.isEmpty() && ClientName.isEmpty() && Tele.isEmpty() && ClientIDNo.isEmpty())
        return QStringLiteral("条件不能为空");
    SendCommand(QStringLiteral("QueryCardMulit"), GetGUID(),
                JoinPairs({{QStringLiteral("WKID"), QString::number(TagWKID)},
                           {QStringLiteral("CardNo"), CardNo},
                           {QStringLiteral("ClientName"), ClientName},
                           {QStringLiteral("Tele"), Tele},
                           {QStringLiteral("ClientIDNo"), ClientIDNo}}));
    return {};
}

QString RemoteCard_Ctl::QueryCardUseList(const QString& IDCardNo, const QString& CardNo, qint16 RecordIndex)
{
    if (QString r = notConnected(); !r.isEmpty()) return r;
    // Only the chip number is required here; the card number is sent as given.
    if (IDCardNo.isEmpty()) return IdEmpty;
    // RecordIndex picks the record wanted. UseList takes one record from each answer, so a history
    // is read by repeated calls with a rising index.
    SendCommand(QStringLiteral("QueryCardUseList"), GetGUID(),
                JoinPairs({{QStringLiteral("IDCardNo"), IDCardNo},
                           {QStringLiteral("CardNo"), CardNo},
                           {QStringLiteral("RecordIndex"), QString::number(RecordIndex)}}));
    return {};
}

QString RemoteCard_Ctl::QueryAcTemplate(const QString& IDCardNo, qint16 RecordIndex)
{
    if (QString r = notConnected(); !r.isEmpty()) return r;
    if (IDCardNo.isEmpty()) return IdEmpty;
    // Works like the history request, but the card number is not part of it.
    SendCommand(QStringLiteral("QueryAcTemplate"), GetGUID(),
                JoinPairs({{QStringLiteral("IDCardNo"), IDCardNo},
                           {QStringLiteral("RecordIndex"), QString::number(RecordIndex)}}));
    return {};
}

QString RemoteCard_Ctl::CardReg(const QString& IDCardNo, const QString& CardNo, const QString& guid)
{
    if (QString r = notConnected(); !r.isEmpty()) return r;
    if (IDCardNo.isEmpty() || CardNo.isEmpty()) return IdsEmpty;
    // The price comes from a reply variable, not from an argument; zero is accepted.
    if (Money::parse(C_RegSellPrice).isNegative()) return PriceBelowZero;
    // The holder's data is also taken from the reply variables. The caller must fill them after
    // the last reply and before this call, since any reply in between clears them. The GUID is the
    // caller's own, so it can still name the operation when the completion is sent.
    SendCommand(QStringLiteral("CardReg"), guid,
                JoinPairs({{QStringLiteral("IDCardNo"), IDCardNo},
                           {QStringLiteral("CardNo"), CardNo},
                           {QStringLiteral("ClientName"), C_ClientName},
                           {QStringLiteral("ReplDay"), C_ReplDay},
                           {QStringLiteral("Tele"), C_Tele},
                           {QStringLiteral("Addr"), C_Addr},
                           {QStringLiteral("Birthday"), C_Birthday},
                           {QStringLiteral("ClientSex"), C_ClientSex},
                           {QStringLiteral("ClientProfession"), C_ClientProfession},
                           {QStringLiteral("ClientIDNo"), C_ClientIDNo},
                           {QStringLiteral("ClientEMail"), C_ClientEMail},
                           {QStringLiteral("ClientPostCode"), C_ClientPostCode},
                           {QStringLiteral("Explain"), C_Explain},
                           {QStringLiteral("RegSellPrice"), C_RegSellPrice}}));
    return {};
}

QString RemoteCard_Ctl::CardReg_Cancel(const QString& IDCardNo, const QString& CardNo, Money SellPrice,
                                       const QString& guid, const QString& SourceGUID)
{
    if (QString r = notConnected(); !r.isEmpty()) return r;
    if (IDCardNo.isEmpty() || CardNo.isEmpty()) return IdsEmpty;
    // The amount is passed as positive although this is a cancellation; the negated amounts are in
    // the row the service writes.
    if (SellPrice.isNegative()) return PriceBelowZero;
    // Two identifiers are involved: `guid` names this cancellation as a request, while SourceGUID
    // goes in the body and names the issue being cancelled.
    SendCommand(QStringLiteral("CardReg_Cancel"), guid,
                JoinPairs({{QStringLiteral("IDCardNo"), IDCardNo},
                           {QStringLiteral("CardNo"), CardNo},
                           {QStringLiteral("RegSellPrice"), m(SellPrice)},
                           {QStringLiteral("GUID"), SourceGUID}}));
    return {};
}

namespace {
// The body shared by a top-up and its cancellation, so that the two cannot drift apart. The price
// goes under the template's key, the gains under the general ones.
Pairs topUpPairs(const QString& IDCardNo, const QString& CardNo, qint32 TemplateID, const QString& TemplateName,
                 Money SellPrice, Money GainMoney, Money GainGiftMoney, Money GainJiFen)
{
    return {{QStringLiteral("IDCardNo"), IDCardNo},
            {QStringLiteral("CardNo"), CardNo},
            {QStringLiteral("AcTempLate_ID"), QString::number(TemplateID)},
            {QStringLiteral("AcTempLate_Name"), TemplateName},
            {QStringLiteral("AcTempLate_SellPrice"), m(SellPrice)},
            {QStringLiteral("GainMoney"), m(GainMoney)},
            {QStringLiteral("GainGiftMoney"), m(GainGiftMoney)},
            {QStringLiteral("GainJiFen"), m(GainJiFen)}};
}
} // namespace

QString RemoteCard_Ctl::CardAC(const QString& IDCardNo, const QString& CardNo, qint32 TemplateID,
                               const QString& TemplateName, Money SellPrice, Money GainMoney, Money GainGiftMoney,
                               Money GainJiFen, const QString& guid)
{
    if (QString r = notConnected(); !r.isEmpty()) return r;
    if (IDCardNo.isEmpty() || CardNo.isEmpty()) return IdsEmpty;
    // A price of zero passes, so a top-up given away free can be sent.
    if (SellPrice.isNegative()) return PriceBelowZero;
    SendCommand(QStringLiteral("CardAC"), guid,
                JoinPairs(topUpPairs(IDCardNo, CardNo, TemplateID, TemplateName, SellPrice, GainMoney,
                                     GainGiftMoney, GainJiFen)));
    return {};
}

QString RemoteCard_Ctl::CardAC_Cancel(const QString& IDCardNo, const QString& CardNo, qint32 TemplateID,
                                      const QString& TemplateName, Money SellPrice, Money GainMoney,
                                      Money GainGiftMoney, Money GainJiFen, const QString& guid,
                                      const QString& SourceGUID)
{
    if (QString r = notConnected(); !r.isEmpty()) return r;
    if (IDCardNo.isEmpty() || CardNo.isEmpty()) return IdsEmpty;
    if (SellPrice.isNegative()) return PriceBelowZero;
    Pairs pairs =
        topUpPairs(IDCardNo, CardNo, TemplateID, TemplateName, SellPrice, GainMoney, GainGiftMoney, GainJiFen);
    // The one field a cancellation adds: the GUID of the top-up it cancels. The request's own
    // `guid` travels outside the body.
    pairs.append({QStringLiteral("GUID"), SourceGUID});
    SendCommand(QStringLiteral("CardAC_Cancel"), guid, JoinPairs(pairs));
    return {};
}

QString RemoteCard_Ctl::CardUse(const QString& IDCardNo, const QString& CardNo, Money UseMoney, Money UseGiftMoney,
                                Money GainJiFen, Money BrokeMoney, Money CuMoney, Money CuGiftMoney, Money CuJiFen,
                                const QString& guid)
{
    if (QString r = notConnected(); !r.isEmpty()) return r;
    if (IDCardNo.isEmpty() || CardNo.isEmpty()) return IdsEmpty;
    // Zero is allowed for either amount, so a use may be paid from just one of the two.
    if (UseMoney.isNegative() || UseGiftMoney.isNegative()) return UseBelowZero;
    // The three Cu values travel as RemainNum, GiftMoney and JiFen, the keys under which replies
    // carry the same kinds of value. Amounts are sent as short text, 12.50 as "12.5".
    SendCommand(QStringLiteral("CardUse"), guid,
                JoinPairs({{QStringLiteral("IDCardNo"), IDCardNo},
                           {QStringLiteral("CardNo"), CardNo},
                           {QStringLiteral("UseMoney"), m(UseMoney)},
                           {QStringLiteral("UseGiftMoney"), m(UseGiftMoney)},
                           {QStringLiteral("GainJiFen"), m(GainJiFen)},
                           {QStringLiteral("BrokeMoney"), m(BrokeMoney)},
                           {QStringLiteral("RemainNum"), m(CuMoney)},
                           {QStringLiteral("GiftMoney"), m(CuGiftMoney)},
                           {QStringLiteral("JiFen"), m(CuJiFen)}}));
    return {};
}

QString RemoteCard_Ctl::CardUse_Cancel(const QString& IDCardNo, const QString& CardNo, Money UseMoney,
                                       Money UseGiftMoney, Money GainJiFen, const QString& guid,
                                       const QString& SourceGUID)
{
    if (QString r = notConnected(); !r.isEmpty()) return r;
    if (IDCardNo.isEmpty() || CardNo.isEmpty()) return IdsEmpty;
    // As with the other cancellations, the original amounts are given as they were, not negated.
    if (UseMoney.isNegative() || UseGiftMoney.isNegative()) return UseBelowZero;
    // Unlike CardUse, the body has neither BrokeMoney nor the three Cu values; SourceGUID names
    // the use being cancelled.
    SendCommand(QStringLiteral("CardUse_Cancel"), guid,
                JoinPairs({{QStringLiteral("IDCardNo"), IDCardNo},
                           {QStringLiteral("CardNo"), CardNo},
                           {QStringLiteral("UseMoney"), m(UseMoney)},
                           {QStringLiteral("UseGiftMoney"), m(UseGiftMoney)},
                           {QStringLiteral("GainJiFen"), m(GainJiFen)},
                           {QStringLiteral("GUID"), SourceGUID}}));
    return {};
}

// Tells the service that the row of an earlier operation is complete; `guid` is that operation's
// GUID, not a new one. No answer follows, so an empty return means only that the checks passed and
// the frame was handed on, not that the service has taken it in.
QString RemoteCard_Ctl::CardOpt_Complete(const QString& IDCardNo, const QString& CardNo, const QString& ModiTime,
                                         const QString& guid)
{
    if (QString r = notConnected(); !r.isEmpty()) return r;
    if (IDCardNo.isEmpty() || CardNo.isEmpty()) return IdsEmpty;
    SendCommand(QStringLiteral("CardOpt_Complete"), guid,
                JoinPairs({{QStringLiteral("IDCardNo"), IDCardNo},
                           {QStringLiteral("CardNo"), CardNo},
                           {QStringLiteral("ModiTime"), ModiTime}}));
    return {};
}

} // namespace cardshare
