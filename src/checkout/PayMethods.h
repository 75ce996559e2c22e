#pragma once

#include <QList>
#include <QString>

namespace db { class Database; }

// The payment methods the checkout window's own payment takes.
namespace checkout {

struct PayMethod {
    QString code;
    QString name;
    // The list entry: code, one blank, name.
    QString entry() const { return code + QStringLiteral(" ") + name; }
};

// The methods in use in home currency (no rate, or a rate of 1), in code
// order: the window's list and PayCodes by position. A database error
// reaches the caller (an empty list would read as "no method defined").
QList<PayMethod> LoadPayMethods(db::Database& db);

// The code of the first method found: by `code` when it is not empty (so it
// tells whether the code exists), otherwise by `name` among methods with a
// code. "" when none is found; a failed look-up reaches the caller.
QString GetPayMentCode(db::Database& db, const QString& code, const QString& name);

} // namespace checkout
