#pragma once

#include <QString>
#include <stdexcept>

namespace db {

// A failed database operation. reason() is the engine's own text (or the
// station's, for a failure it finds itself); a window never shows the
// engine's text but the station's words for the kind of failure (see
// CashierReason in core/Failures.h).
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& reason, const QString& statement = {})
        : std::runtime_error(reason.toStdString()), reason_(reason), statement_(statement) {}
    const QString& reason() const { return reason_; }
    const QString& statement() const { return statement_; }

    // Where the failure came from, for the words the cashier reads (the
    // reason itself goes to the error log only when the engine gave it).
    // fromEngine(): the reason is the engine's or its driver's own text.
    // code(): the engine's code for it (SQLSTATE on PostgreSQL, the result
    // code on SQLite), "" when there is none.
    // lostConnection(): the connection to the server was gone; what the
    // statement's transaction had done is undone on the server.
    bool fromEngine() const { return fromEngine_; }
    const QString& code() const { return code_; }
    bool lostConnection() const { return lostConnection_; }
    static DbError engineFailure(const QString& reason, const QString& statement, const QString& code,
                                 bool lostConnection)
    {
        DbError e(reason, statement);
        e.fromEngine_ = true;
        e.code_ = code;
        e.lostConnection_ = lostConnection;
        return e;
    }

private:
    QString reason_;
    QString statement_;
    QString code_;
    bool fromEngine_ = false;
    bool lostConnection_ = false;
};

} // namespace db
