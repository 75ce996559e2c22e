#include "platform/db/LibpqConnection.h"

#include <QByteArray>
#include <iterator>
#include <vector>

namespace db {

PGconn* StartLibpqConnection(const ConnectionInfo& info)
{
    // The fields as the database driver passes them to libpq.
    const QByteArray values[] = {info.host().toUtf8(), QByteArray::number(info.port()), info.database.toUtf8(),
                                 info.user.toUtf8(), info.password.toUtf8()};
    const char* names[] = {"host", "port", "dbname", "user", "password"};
    std::vector<const char*> keys, given;
    for (std::size_t i = 0; i < std::size(names); ++i) {
        if (values[i].isEmpty()) continue;
        keys.push_back(names[i]);
        given.push_back(values[i].constData());
    }
    keys.push_back(nullptr);
    given.push_back(nullptr);
    return PQconnectStartParams(keys.data(), given.data(), 0);
}

} // namespace db
