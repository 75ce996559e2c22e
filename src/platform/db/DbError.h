#pragma once

#include <QString>
#include <stdexcept>

namespace db {

// A failed database operation. reason() is the engine's own text, the part
// that windows show after "原因：".
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& reason, const QString& statement = {})
        : std::runtime_error(reason.toStdString()), reason_(reason), statement_(statement) {}
    const QString& reason() const { return reason_; }
    const QString& statement() const { return statement_; }

private:
    QString reason_;
    QString statement_;
};

} // namespace db
