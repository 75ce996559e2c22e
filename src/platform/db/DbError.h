#pragma once

#include "platform/db/SessionIdentity.h"

#include <QString>
#include <stdexcept>

namespace db {

// A failed database operation. reason() is the engine's own text (or the
// station's, for a failure it finds itself); a window never shows the
// engine's text but the station's words for the kind of failure (see
// CashierReason in core/Failures.h).
class DbError : public std::runtime_error {
public:
    // What kind of failure it was, from the engine's error code.
    enum class Kind {
        Other,
        // The engine undid the transaction to break a deadlock or a
        // serialization failure (PostgreSQL 40P01, 40001): nothing of it was
        // written, and running it again from its start may well succeed.
        Deadlock,
        // The engine gave up waiting for a lock another connection holds
        // (SQLite's SQLITE_BUSY / SQLITE_LOCKED after the busy timeout,
        // PostgreSQL 55P03 after lock_timeout).
        Busy,
    };

    explicit DbError(const QString& reason, const QString& statement = {}, Kind kind = Kind::Other)
        : std::runtime_error(reason.toStdString()), reason_(reason), statement_(statement), kind_(kind) {}
    const QString& reason() const { return reason_; }
    const QString& statement() const { return statement_; }
    Kind kind() const { return kind_; }
    // Another connection's locks stood in the way (a deadlock or a lock wait
    // given up): nothing was written, the same work may be tried again later.
    bool isLockConflict() const { return kind_ != Kind::Other; }

    // Where the failure came from, for the words the cashier reads (the
    // reason itself goes to the error log only when the engine gave it).
    // fromEngine(): the reason is the engine's or its driver's own text.
    // code(): the engine's code for it (SQLSTATE on PostgreSQL, the result
    // code on SQLite), "" when there is none.
    // lostConnection(): the connection to the server was gone; what the
    // statement's transaction had done is undone on the server, unless the
    // loss met its COMMIT (commitOutcomeUnknown()): then it may have been
    // committed, and the failure is never told as one to try again.
    bool fromEngine() const { return fromEngine_; }
    const QString& code() const { return code_; }
    bool lostConnection() const { return lostConnection_; }
    // loginRefused(): the connection could not be opened (again) because the
    // server refused the login itself: a wrong or missing password (28P01, or
    // none to give), a role that may not log in or no pg_hba.conf line for it
    // (28000), a database that is not there (3D000) or may not be connected
    // to (42501). Trying again brings the same answer until an administrator
    // changes the password or the rights. Always with lostConnection(): a
    // station treats it as an outage like any other, only told in its own
    // words.
    bool loginRefused() const { return loginRefused_; }
    // commitOutcomeUnknown(): the connection was lost while the transaction's
    // COMMIT was on its way to the server or its answer on the way back. The
    // server may have committed it or not; only a look-up of what it wrote,
    // on a connection opened again, tells which. Always with
    // lostConnection(). A loss met before the COMMIT was sent is a plain lost
    // connection: nothing of the transaction was written. A write outside a
    // transaction (its own implicit one) lost on its way is unknown alike.
    bool commitOutcomeUnknown() const { return commitUnknown_; }
    // With commitOutcomeUnknown(): the server's session that was sent the
    // COMMIT; not known() when the station could not name it.
    const SessionIdentity& commitSession() const { return commitSession_; }
    // A lost connection the db layer met: the count of the program's logins
    // then (Database::logins()); once a later login is made, the outage it
    // tells is over. -1 when not known.
    qint64 loginsAtLoss() const { return loginsAtLoss_; }
    void noteLoginsAtLoss(qint64 logins) { loginsAtLoss_ = logins; }
    static DbError engineFailure(const QString& reason, const QString& statement, const QString& code,
                                 bool lostConnection, Kind kind = Kind::Other)
    {
        DbError e(reason, statement, kind);
        e.fromEngine_ = true;
        e.code_ = code;
        e.lostConnection_ = lostConnection;
        return e;
    }
    // A login the server refused; `code` is its SQLSTATE ("" when the client
    // library found no password to give).
    static DbError refusedLogin(const QString& reason, const QString& code)
    {
        DbError e = engineFailure(reason, {}, code, true);
        e.loginRefused_ = true;
        return e;
    }

    // `lost`, met by the COMMIT that `session` was sent.
    static DbError unansweredCommit(const DbError& lost, const SessionIdentity& session)
    {
        DbError e = lost;
        e.lostConnection_ = true;
        e.commitUnknown_ = true;
        e.commitSession_ = session;
        return e;
    }

private:
    QString reason_;
    QString statement_;
    Kind kind_;
    QString code_;
    bool fromEngine_ = false;
    bool lostConnection_ = false;
    bool loginRefused_ = false;
    bool commitUnknown_ = false;
    SessionIdentity commitSession_;
    qint64 loginsAtLoss_ = -1;
};

} // namespace db
