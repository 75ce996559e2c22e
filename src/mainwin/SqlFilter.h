#pragma once

#include <QString>
#include <QVariantList>

namespace mainwin {

// A condition appended to a query, " And …", with its values bound to the
// "?" placeholders: typed, scanned and clicked codes never enter SQL text.
struct SqlFilter {
    QString sql;
    QVariantList params;

    bool isEmpty() const { return sql.isEmpty(); }
    // " And Center_Orders.<column> = ?" for HandCode, EmpCode, HouseCode or
    // PriceID. Throws std::invalid_argument for another column.
    static SqlFilter byColumn(const QString& column, const QString& value);
    // Matches no line: the grid starts empty but bound to its query.
    static SqlFilter none();
    SqlFilter& operator+=(const SqlFilter& other)
    {
        sql += other.sql;
        params += other.params;
        return *this;
    }
};

} // namespace mainwin
