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
QString takeAnswer(qint64 id, bool* gone)
{
    db::Database& c = db::AdoConn();
    const db::RecordSet rs = c.query(
        QStringLiteral("SELECT ReturnTime, ReturnValue FROM Request_Affirm WHERE ID = ?"), {id});
    *gone = rs.isEmpty();
    if (*gone) return {};
    const db::Row& row = rs.first();
    if (row.isNull(QStringLiteral("ReturnTime"))) return {};
    const QString value = row.text(QStringLiteral("ReturnValue"));
    if (value.isEmpty()) return {};
    // Cleared before the window acts on it, so a dialog opened for this card
    // does not receive it again. Only the answer just read is cleared: one
    // written meanwhile stays for the next poll.
    const int cleared = c.exec(
        QStringLiteral("UPDATE Request_Affirm SET SendTime = GETDATE(), ReturnTime = NULL, ReturnValue = NULL "
                       "WHERE ID = ? AND ReturnValue = ?"),
        {id, value});
    return cleared == 1 ? value : QString();
}

} // namespace

CardReadRequest::CardReadRequest(QObject* parent) : QObject(parent)
{
    timer_.setInterval(500);
    connect(&timer_, &QTimer::timeout, this, &CardReadRequest::Poll);
}

void CardReadRequest::StartReadCard(const QString& requestType, const QString& roomCode)
{
    timer_.stop();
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
    try {
        bool gone = false;
        const QString value = takeAnswer(id_, &gone);
        if (gone) {
            timer_.stop();
            return;
        }
        if (!value.isEmpty()) Q_EMIT CardRead(value);
    } catch (const db::DbError&) {
    }
}

UC_Login::UC_Login(QObject* parent) : QObject(parent)
{
    timer_.setInterval(500);
    connect(&timer_, &QTimer::timeout, this, &UC_Login::Timer1_Timer);
}

void UC_Login::StartReadCard()
{
    timer_.stop();
    id_ = addRequest(db::AdoConn(), QStringLiteral("登录系统"), {});
    timer_.start();
}

void UC_Login::Timer1_Timer()
{
    if (id_ == 0) return;
    QString userCode, passWord, retStr;
    try {
        bool gone = false;
        const QString value = takeAnswer(id_, &gone);
        if (gone) {
            timer_.stop();
            return;
        }
        if (value.isEmpty()) return;
        // Any user with that card, available or not: the host's own check
        // refuses a user who may not log in.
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
    } catch (const db::DbError&) {
        return;
    }
    Q_EMIT ReadCardOK(userCode, passWord, retStr);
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
