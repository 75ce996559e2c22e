#include "app/CardReadRequest.h"

#include "app/AppIdentity.h"
#include "app/Login.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"

namespace {

qint64 addRequest(db::Database& c, const QString& requestType, const QString& roomCode)
{
    c.exec(QStringLiteral("INSERT INTO Request_Affirm (RequestType, SendTime, Computer_Name, EmpCode) VALUES (?, ?, ?, ?)"),
           {requestType, GetServerTime(), ReadComputerName(), roomCode.isEmpty() ? QVariant() : QVariant(roomCode)});
    return c.lastInsertId();
}

// The answer waiting in the request row: "" when none; `gone` when the row
// was removed by another request of this computer.
QString readAnswer(qint64 id, bool* gone)
{
    const db::RecordSet rs = db::AdoConn().query(
        QStringLiteral("SELECT ReturnTime, ReturnValue FROM Request_Affirm WHERE ID = ?"), {id});
    *gone = rs.isEmpty();
    if (*gone) return {};
    const db::Row& row = rs.first();
    if (row.isNull(QStringLiteral("ReturnTime"))) return {};
    return row.text(QStringLiteral("ReturnValue"));
}

// Clears the answer just read for the next card. Only that answer: one the
// reader wrote meanwhile stays for the next poll. False when nothing was
// cleared (the answer was replaced, or the row went).
bool clearAnswer(qint64 id, const QString& value)
{
    return db::AdoConn().exec(
               QStringLiteral("UPDATE Request_Affirm SET SendTime = GETDATE(), ReturnTime = NULL, ReturnValue = NULL "
                              "WHERE ID = ? AND ReturnValue = ?"),
               {id, value})
        == 1;
}

} // namespace

CardReadRequest::CardReadRequest(QObject* parent) : QObject(parent)
{
    timer_.setInterval(500);
    connect(&timer_, &QTimer::timeout, this, &CardReadRequest::Poll);
}

void CardReadRequest::StartReadCard(const QString& requestType, const QString& roomCode)
{
    // No poll of the request being replaced meanwhile; should the new one
    // fail, the one before is still there and polled again.
    const TimerPause pause(timer_);
    db::Database& c = db::AdoConn();
    db::Transaction t(c);
    c.exec(QStringLiteral("DELETE FROM Request_Affirm WHERE Computer_Name = ?"), {ReadComputerName()});
    const qint64 id = addRequest(c, requestType, roomCode);
    t.commit();
    id_ = id;
    timer_.start();
}

void CardReadRequest::StopReadCard()
{
    timer_.stop();
}

void CardReadRequest::Poll()
{
    if (id_ == 0) return;
    // The next tick asks again; the cashier is told once.
    ticks_.run([this] {
        bool gone = false;
        const QString value = readAnswer(id_, &gone);
        if (gone) {
            timer_.stop();
            return;
        }
        // Cleared before the window acts on it, so that a dialog the window
        // opens for this card does not receive it again.
        if (value.isEmpty() || !clearAnswer(id_, value)) return;
        Q_EMIT CardRead(value);
    });
}

UC_Login::UC_Login(QObject* parent) : QObject(parent)
{
    timer_.setInterval(500);
    connect(&timer_, &QTimer::timeout, this, &UC_Login::Timer1_Timer);
}

void UC_Login::StartReadCard()
{
    const TimerPause pause(timer_);
    id_ = addRequest(db::AdoConn(), QStringLiteral("登录系统"), {});
    timer_.start();
}

void UC_Login::Timer1_Timer()
{
    if (id_ == 0) return;
    QString userCode, passWord, retStr;
    bool read = false;
    // A failed tick leaves the card for the next one; the cashier is told once.
    ticks_.run([&] {
        bool gone = false;
        const QString value = readAnswer(id_, &gone);
        if (gone) {
            timer_.stop();
            return;
        }
        if (value.isEmpty()) return;
        // Any user with that card, available or not: the host's own check
        // refuses a user who may not log in. Looked up before the answer is
        // cleared, so that a failed look-up leaves the card for the next tick.
        const db::RecordSet rs = db::AdoConn().query(
            QStringLiteral("SELECT UserCode, PassWord, OwnerPwd FROM Users WHERE CardNo = ?"), {value});
        if (rs.isEmpty()) {
            retStr = QStringLiteral("非法的操作员卡");
        } else {
            const db::Row& u = rs.first();
            userCode = u.text(QStringLiteral("UserCode"));
            const QString own = u.text(QStringLiteral("OwnerPwd"));
            passWord = own.isEmpty() ? u.text(QStringLiteral("PassWord")) : OwnerPwd_Decode(own);
        }
        read = clearAnswer(id_, value);
    });
    if (read) Q_EMIT ReadCardOK(userCode, passWord, retStr);
}

void SendVisualCardRequest(const QString& sendType)
{
    db::Database& c = db::AdoConn();
    db::Transaction t(c);
    c.exec(QStringLiteral("DELETE FROM Card_VisualRequest WHERE ComputerName = ?"), {PCName});
    c.exec(QStringLiteral("INSERT INTO Card_VisualRequest (SendType, SendValue, SendTime, ComputerName) "
                          "VALUES (?, '', GETDATE(), ?)"),
           {sendType, PCName});
    t.commit();
}

void ClearVisualCardRequests()
{
    db::AdoConn().exec(QStringLiteral("DELETE FROM Card_VisualRequest WHERE ComputerName = ?"), {PCName});
}

QString HandCodeOfCard(const QString& identifier)
{
    const db::RecordSet rs = db::AdoConn().query(
        QStringLiteral("SELECT HandCode FROM HandKeys WHERE COALESCE(HandCode, '') <> '' "
                       "AND (CardNo = ? OR CardNo2 = ?)"),
        {identifier, identifier});
    return rs.isEmpty() ? QString() : rs.first().text(QStringLiteral("HandCode"));
}

QString CardNoOfChip(const QString& identifier)
{
    const db::RecordSet rs =
        db::AdoConn().query(QStringLiteral("SELECT CardNo FROM Cards WHERE IDCardNo = ?"), {identifier});
    return rs.isEmpty() ? QString() : rs.first().text(QStringLiteral("CardNo"));
}
