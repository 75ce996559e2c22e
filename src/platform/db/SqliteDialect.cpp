#include "platform/db/SqliteDialect.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/DateMath.h"
#include "platform/db/SqliteExactSum.h"
#include "platform/db/SqliteMoney.h"

#include <QDateTime>
#include <QMap>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QUuid>
#include <algorithm>
#include <chrono>
#include <iterator>
#include <sqlite3.h>
#include <thread>

namespace db {

namespace {

// Copies the text at once, as SQLite's buffer is good only for the call. SQL NULL gives a null
// string.
QString argText(sqlite3_value* v)
{
    const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return t ? QString::fromUtf8(t) : QString();
}

// SQLITE_TRANSIENT makes SQLite take its own copy; `b` is gone when this returns.
void resultText(sqlite3_context* ctx, const QString& s)
{
    const QByteArray b = s.toUtf8();
    sqlite3_result_text(ctx, b.constData(), b.size(), SQLITE_TRANSIENT);
}

// Local time to the second, in the text form that date columns hold.
void fnGetDate(sqlite3_context* ctx, int, sqlite3_value**)
{
    resultText(ctx, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}

void fnNewId(sqlite3_context* ctx, int, sqlite3_value**)
{
    resultText(ctx, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
}

// A NULL date, or arguments that dateDiff rejects, give NULL instead of failing the statement.
void fnDateDiff(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    bool ok = false;
    const qint64 d = datemath::dateDiff(argText(argv[0]), argText(argv[1]), argText(argv[2]), &ok);
    if (ok) sqlite3_result_int64(ctx, d);
    else sqlite3_result_null(ctx);
}

// The middle argument is the count and the last the date; NULL in either gives NULL, and so does a
// failed calculation.
void fnDateAdd(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    bool ok = false;
    const QString r = datemath::dateAdd(argText(argv[0]), sqlite3_value_int64(argv[1]), argText(argv[2]), &ok);
    if (ok) resultText(ctx, r);
    else sqlite3_result_null(ctx);
}

// Qt hands out the driver's handle as a variant that contains the sqlite3 pointer, so its data is
// a pointer to that pointer. Throws when there is no connection, so callers need not test for
// null.
sqlite3* connectionOf(Database& db)
{
    const QVariant h = db.handle().driver()->handle();
    sqlite3* conn = h.isValid() ? *static_cast<sqlite3* const*>(h.data()) : nullptr;
    if (!conn) throw DbError(QStringLiteral("SQLite connection handle unavailable"));
    return conn;
}

// Waits for another connection's write lock as the engine's own busy
// timeout does (naps growing to a tenth of a second, kBusyWaitMs in all),
// and gives up at once once the connection was ended (EndSwitch): the
// engine's own wait heeds nothing, not even sqlite3_interrupt.
int waitWhileBusy(void* connection, int count)
{
    // before[i] is the sum of the naps ahead of i, for instance before[3] = 1 + 2 + 5 = 8 ms; a
    // change to one table needs the other recomputed.
    static constexpr int naps[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    static constexpr int before[] = {0, 1, 3, 8, 18, 33, 53, 78, 103, 128, 178, 228};
    constexpr int n = int(std::size(naps));
    if (static_cast<const Database*>(connection)->ended()) return 0;
    const int nap = count < n ? naps[count] : naps[n - 1];
    // From the twelfth nap on the wait grows evenly: count 13 has waited 228 + 100 * 2 = 428 ms.
    const int waited = count < n ? before[count] : before[n - 1] + naps[n - 1] * (count - (n - 1));
    // Zero tells SQLite to stop trying and report SQLITE_BUSY; a nonzero result makes it try the
    // lock again.
    if (waited >= SqliteDialect::kBusyWaitMs) return 0;
    // The last nap is cut short so that the total does not exceed kBusyWaitMs.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(nap, SqliteDialect::kBusyWaitMs - waited)));
    return 1;
}

// Doubles quotes inside the name, so that it stays one identifier: a"b becomes "a""b".
QString quoted(const QString& name)
{
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

} // namespace

void SqliteDialect::prepareConnection(Database& db) const
{
    sqlite3* conn = connectionOf(db);
    const int flags = SQLITE_UTF8;
    sqlite3_create_function_v2(conn, "GETDATE", 0, flags, nullptr, fnGetDate, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(conn, "NEWID", 0, flags, nullptr, fnNewId, nullptr, nullptr, nullptr);
    // Deterministic functions may be computed once for constant arguments. GETDATE and NEWID above
    // must go without the flag, or their value could be reused.
    sqlite3_create_function_v2(conn, "DATEDIFF", 3, flags | SQLITE_DETERMINISTIC, nullptr, fnDateDiff, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(conn, "DATEADD", 3, flags | SQLITE_DETERMINISTIC, nullptr, fnDateAdd, nullptr, nullptr, nullptr);
    registerExactSum(conn);
    registerMoneyArithmetic(conn);
    sqlite3_busy_handler(conn, waitWhileBusy, &db);
    // Declared foreign keys hold here as they do on the server.
    db.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    // A commit is one flush of the log and survives a power cut. Turning an
    // older file to WAL needs it to itself for a moment; until then its
    // rollback journal, flushed as fully, keeps commits as safe.
    db.tryExec(QStringLiteral("PRAGMA journal_mode = WAL"));
    db.exec(QStringLiteral("PRAGMA synchronous = FULL"));
}

DbError::Kind SqliteDialect::errorKind(const QString& nativeCode) const
{
    // SQLITE_BUSY and SQLITE_LOCKED, extended codes included. A transaction
    // here holds the write lock from its start, so none can deadlock with
    // another: these only come after the busy timeout.
    bool ok = false;
    // The low byte of an extended code is its primary code: 261 & 0xff = 5. Text that is no number
    // leaves ok false and ends as Other.
    const int code = nativeCode.toInt(&ok) & 0xff;
    if (ok && (code == 5 || code == 6)) return DbError::Kind::Busy;
    return DbError::Kind::Other;
}

// SQLite takes most declared types as a hint, but the widths written here matter: columnWidth and
// textWidthSql read them back from the table's declaration.
QString SqliteDialect::columnType(ColumnType type, int width, bool nocase, int precision, int scale) const
{
    const QString collate = nocase ? QStringLiteral(" COLLATE NOCASE") : QString();
    switch (type) {
    // AUTOINCREMENT is accepted on exactly INTEGER PRIMARY KEY, and keeps the number of a deleted
    // row from being given again.
    case ColumnType::Identity: return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    case ColumnType::Int:
    case ColumnType::SmallInt:
    case ColumnType::TinyInt:
    case ColumnType::BigInt:
    case ColumnType::Bit: return QStringLiteral("INTEGER");
    case ColumnType::Money: return QStringLiteral("NUMERIC(19,4)");
    case ColumnType::Decimal: return QStringLiteral("NUMERIC(%1,%2)").arg(precision).arg(scale);
    case ColumnType::Float: return QStringLiteral("REAL");
    // Written as year to second with fixed digits, text sorts in order of time.
    case ColumnType::DateTime: return QStringLiteral("TEXT");
    case ColumnType::VarChar:
    case ColumnType::NVarChar:
    // SQLite itself stores longer text without complaint; the triggers of textWidthSql do the
    // refusing.
    case ColumnType::Char: return QStringLiteral("VARCHAR(%1)").arg(width) + collate;
    case ColumnType::Text: return QStringLiteral("TEXT") + collate;
    case ColumnType::Image: return QStringLiteral("BLOB");
    case ColumnType::UniqueIdentifier: return QStringLiteral("VARCHAR(36) COLLATE NOCASE");
    }
    return QStringLiteral("TEXT");
}

bool SqliteDialect::tableExists(Database& db, const QString& table) const
{
    return !db.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table','view') AND name = ? COLLATE NOCASE"),
                     {table}).isEmpty();
}

bool SqliteDialect::columnExists(Database& db, const QString& table, const QString& column) const
{
    return columnWidth(db, table, column) >= 0;
}

// Same answers as on the server for text: -1 without the column, 0 without a length, else the
// length.
int SqliteDialect::columnWidth(Database& db, const QString& table, const QString& column) const
{
    const RecordSet rs = db.query(QStringLiteral("SELECT type FROM pragma_table_info(?) WHERE name = ? COLLATE NOCASE"),
                                  {table, column});
    if (rs.isEmpty()) return -1;
    const QString type = rs.first().text(QStringLiteral("type"));
    const int open = type.indexOf(u'(');
    const int close = type.indexOf(u')', open);
    if (open < 0 || close < 0) return 0;
    // Takes what stands between the parentheses up to a comma: VARCHAR(30) gives 30, NUMERIC(19,4)
    // gives 19.
    return type.mid(open + 1, close - open - 1).section(u',', 0, 0).trimmed().toInt();
}

// Returns the statements that bring the width triggers up to date, and none when they already are;
// it changes nothing itself. Keys of `wider` are "table.column" in lower case, and a width there
// counts when it exceeds the declared one.
QStringList SqliteDialect::textWidthSql(Database& db, const QHash<QString, int>& wider) const
{
    // Widths as PostgreSQL enforces them: VARCHAR(n) and CHAR(n) counted in
    // characters; a code column (COLLATE NOCASE here) is citext there, which
    // has none.
    static const QRegularExpression sized(
        QStringLiteral("^\\s*(?:N?VARCHAR|N?CHAR|CHARACTER VARYING|CHARACTER)\\s*\\(\\s*(\\d+)\\s*\\)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    sqlite3* conn = connectionOf(db);
    struct Column {
        QString name;
        int width;
    };
    // The sorted map and the query's order by column position give the same trigger text on each
    // run, on which the comparison in `want` depends.
    QMap<QString, QList<Column>> tables;
    for (const Row& r : db.query(QStringLiteral(
             "SELECT m.name AS T, p.name AS C, p.type AS Y FROM sqlite_master m, pragma_table_info(m.name) p "
             "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY m.name, p.cid"))) {
        // The pattern covers the whole type, so NUMERIC(19,4) or TEXT does not pass.
        const auto m = sized.match(r.text(QStringLiteral("Y")));
        if (!m.hasMatch()) continue;
        const QString table = r.text(QStringLiteral("T"));
        const QString column = r.text(QStringLiteral("C"));
        const char* collation = nullptr;
        if (sqlite3_table_column_metadata(conn, "main", table.toUtf8().constData(), column.toUtf8().constData(), nullptr,
                                          &collation, nullptr, nullptr, nullptr) != SQLITE_OK)
            continue;
        if (collation && qstricmp(collation, "NOCASE") == 0) continue;
        const int width = std::max(m.captured(1).toInt(), wider.value(table.toLower() + u'.' + column.toLower()));
        if (width > 0) tables[table].append({column, width});
    }

    QHash<QString, QString> present; // trigger name (lower case) -> its statement
    // The underscore is escaped because LIKE would otherwise take it for any one character.
    for (const Row& r : db.query(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' "
                                                "AND name LIKE 'TW\\_%' ESCAPE '\\'")))
        present.insert(r.text(QStringLiteral("name")).toLower(), r.text(QStringLiteral("sql")));

    QStringList out;
    // Leaves an identical trigger alone, and drops a differing one before creating it anew.
    // Whatever it handles is taken out of `present`, so that the rest at the end are the leftovers
    // to drop. As whole texts are compared, a change in the wording below rebuilds the triggers of
    // existing files.
    auto want = [&](const QString& name, const QString& sql) {
        const auto it = present.constFind(name.toLower());
        if (it != present.cend() && *it == sql) {
            present.remove(name.toLower());
            return;
        }
        if (it != present.cend()) {
            out << QStringLiteral("DROP TRIGGER IF EXISTS ") + quoted(name);
            present.remove(name.toLower());
        }
        out << sql;
    };
    // An update is checked only in the columns it changes: a text kept
    // from before the checks existed does not block the rest of its row.
    const auto checks = [](const QList<Column>& columns, bool update) {
        // `over` decides whether the trigger fires, `raise` which column is refused. With width 3,
        // "abc  " has length 5 and fires it, but trimmed to 3 it passes; "abcd" aborts the
        // statement. A NULL has no length and does not fire it.
        QStringList over, raise;
        for (const Column& c : columns) {
            const QString n = QString::number(c.width);
            // IS NOT treats NULL as a value, so a change from NULL to text counts as a change,
            // where <> would yield NULL.
            const QString changed = update ? QStringLiteral(" AND NEW.%1 IS NOT OLD.%1").arg(quoted(c.name)) : QString();
            over << QStringLiteral("(length(NEW.%1) > %2%3)").arg(quoted(c.name), n, changed);
            // PostgreSQL cuts blanks beyond the width instead of refusing them.
            raise << QStringLiteral("SELECT RAISE(ABORT, 'value too long for type character varying(%1)') "
                                    "WHERE length(rtrim(NEW.%2, ' ')) > %1%3;")
                         .arg(n, quoted(c.name), changed);
        }
        return QStringLiteral(" FOR EACH ROW WHEN ") + over.join(QStringLiteral(" OR ")) + QStringLiteral(" BEGIN ")
               + raise.join(u' ') + QStringLiteral(" END");
    };
    // Tables without a sized text column have no entry in the map, so the joined conditions are
    // not empty.
    for (auto t = tables.cbegin(); t != tables.cend(); ++t) {
        QStringList names;
        for (const Column& c : *t) names << quoted(c.name);
        const QString onInsert = QStringLiteral("TW_%1_Insert").arg(t.key());
        const QString onUpdate = QStringLiteral("TW_%1_Update").arg(t.key());
        want(onInsert, QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2").arg(quoted(onInsert), quoted(t.key()))
                           + checks(*t, false));
        // UPDATE OF names the checked columns, so updates that set none of them skip the trigger.
        want(onUpdate, QStringLiteral("CREATE TRIGGER %1 BEFORE UPDATE OF %2 ON %3")
                               .arg(quoted(onUpdate), names.join(QStringLiteral(", ")), quoted(t.key()))
                           + checks(*t, true));
    }
    // Checks of tables or columns that are gone, or that have become codes.
    for (auto it = present.cbegin(); it != present.cend(); ++it)
        out << QStringLiteral("DROP TRIGGER IF EXISTS ") + quoted(it.key());
    return out;
}

// Empty: SQLite's ALTER TABLE cannot add a primary key, so the key has to stand in the CREATE
// TABLE statement.
QString SqliteDialect::addPrimaryKeySql(const QString&, const QString&, const QString&) const { return {}; }

QString SqliteDialect::addForeignKeySql(const QString&, const QString&, const QString&, const QString&,
                                        const QString&, bool) const
{
    return {};
}

// Follows a column's definition inside CREATE TABLE, hence the leading blank. The blank after the
// name is what constraintExists looks for.
QString SqliteDialect::foreignKeyClause(const QString& name, const QString& refTable, const QString& refColumn,
                                        bool cascadeUpdates) const
{
    return QStringLiteral(" CONSTRAINT %1 REFERENCES %2 (%3)").arg(name, refTable, refColumn)
        + (cascadeUpdates ? QStringLiteral(" ON UPDATE CASCADE") : QString());
}

QString SqliteDialect::dropForeignKeySql(const QString&, const QString&) const { return {}; }

bool SqliteDialect::constraintExists(Database& db, const QString& table, const QString& name) const
{
    // Constraints live only in the table's CREATE statement.
    const QString sql = db.scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"),
                                  {table}).toString();
    // The closing blank keeps a name from matching a longer one that begins with it: FK_A is not
    // found in "CONSTRAINT FK_AB ".
    return sql.contains(QStringLiteral("CONSTRAINT ") + name + u' ', Qt::CaseInsensitive);
}

// Stands in for a default on an existing table: after an insert that left the column NULL, the
// trigger fills in the value. An explicit NULL is filled as well, unlike on PostgreSQL. `name`
// becomes the trigger's name and must not begin with TW_, since textWidthSql drops triggers of
// that prefix which it does not want. The table needs a rowid.
QString SqliteDialect::addColumnDefaultSql(const QString& table, const QString& column, const QString& value,
                                           const QString& name) const
{
    return QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER INSERT ON %2 FOR EACH ROW WHEN NEW.%3 IS NULL "
                          "BEGIN UPDATE %2 SET %3 = %4 WHERE rowid = NEW.rowid; END")
        .arg(name, table, column, value);
}

// Reads the DEFAULT of the table's own declaration as SQL text; what a trigger of
// addColumnDefaultSql fills in is not part of it.
QString SqliteDialect::columnDefault(Database& db, const QString& table, const QString& column) const
{
    return db.scalar(QStringLiteral("SELECT dflt_value FROM pragma_table_info(?) WHERE name = ? COLLATE NOCASE"),
                     {table, column}).toString();
}

QString SqliteDialect::addUniqueKeySql(const QString& table, const QString& name, const QStringList& columns) const
{
    // The index takes each column's own collation: NOCASE codes stay nocase.
    return QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3)").arg(name, table, columns.join(QStringLiteral(", ")));
}

// Looks for an index, because that is the form addUniqueKeySql gives the key here; the table must
// match as well as the name.
bool SqliteDialect::uniqueKeyExists(Database& db, const QString& table, const QString& name) const
{
    return !db.query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ? COLLATE NOCASE "
                                    "AND tbl_name = ? COLLATE NOCASE"),
                     {name, table}).isEmpty();
}

bool SqliteDialect::indexExists(Database& db, const QString& name) const
{
    return !db.query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ? COLLATE NOCASE"), {name})
                .isEmpty();
}

// pk is the column's place in the key, counted from 1, and 0 outside it. A missing table has no
// rows here and so gives false.
bool SqliteDialect::primaryKeyExists(Database& db, const QString& table) const
{
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info(?) WHERE pk > 0"), {table}).toInt() > 0;
}

} // namespace db
