/*
 * Turns the schema text built into the program into table definitions, and creates in a database
 * those that are missing. parseSchema reads the text line by line, attaching each indented line to
 * the table or view last opened; baseSchema does this once and keeps the result for the life of
 * the process. createStatements renders one definition as SQL, leaving type names and the unique
 * key's form to the engine's dialect. createBaseSchema ties these together, running the statements
 * in one transaction.
 */
#include "BaseSchema.h"

#include "platform/db/Database.h"

#include <QFile>
#include <QRegularExpression>

// Q_INIT_RESOURCE cannot be used inside a namespace, hence this function at file level. The call
// matters when the resource sits in a static library, where the linker may otherwise drop its
// registration.
static void initVenueResources() { Q_INIT_RESOURCE(venue); }

namespace venue {

using db::ColumnType;

// The pointer leads into `columns` and is good only until that list changes; null when no column
// has the name.
const ColumnDef* TableDef::column(const QString& n) const
{
    for (const ColumnDef& c : columns)
        if (c.name.compare(n, Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
}

namespace {

bool parseType(const QString& word, ColumnDef& c)
{
    // The type must be one word, since lines are split at blanks: "decimal(12,2)" matches with 12
    // and 2, while "decimal(12, 2)" arrives here cut in two and fails.
    static const QRegularExpression re(QStringLiteral("^([a-z]+)(?:\\((\\d+)(?:,(\\d+))?\\))?$"));
    const auto m = re.match(word.toLower());
    if (!m.hasMatch()) return false;
    const QString t = m.captured(1);
    // An absent number gives an empty capture, which toInt turns into 0; the branches below read 0
    // as "not given".
    const int a = m.captured(2).toInt();
    const int b = m.captured(3).toInt();
    static const QHash<QString, ColumnType> plain{
        {"identity", ColumnType::Identity}, {"int", ColumnType::Int}, {"smallint", ColumnType::SmallInt},
        {"tinyint", ColumnType::TinyInt}, {"bigint", ColumnType::BigInt}, {"bit", ColumnType::Bit},
        {"money", ColumnType::Money}, {"float", ColumnType::Float}, {"real", ColumnType::Float},
        {"datetime", ColumnType::DateTime}, {"text", ColumnType::Text}, {"ntext", ColumnType::Text},
        {"image", ColumnType::Image}, {"uniqueidentifier", ColumnType::UniqueIdentifier},
    };
    if (plain.contains(t)) {
        c.type = plain.value(t);
        return true;
    }
    if (t == u"varchar" || t == u"nvarchar" || t == u"char" || t == u"nchar") {
        if (a <= 0) return false;
        c.type = t.startsWith(u'n') && t != u"nchar" ? ColumnType::NVarChar : ColumnType::VarChar;
        c.width = a;
        return true;
    }
    if (t == u"decimal" || t == u"numeric") {
        c.type = ColumnType::Decimal;
        // A bare "decimal" becomes precision 18, scale 0; "decimal(12,2)" keeps 12 and 2.
        c.precision = a ? a : 18;
        c.scale = b;
        return true;
    }
    return false;
}

QString defaultSql(const ColumnDef& c, const db::Dialect& d)
{
    const QString v = c.defaultValue.trimmed();
    // SQLite takes an expression as a default only in parentheses, and its 'now' is UTC, so
    // 'localtime' is needed to get local time.
    if (v.compare(u"getdate()", Qt::CaseInsensitive) == 0)
        return d.engine() == db::Engine::Sqlite ? QStringLiteral("(datetime('now','localtime'))") : QStringLiteral("getdate()");
    return v;
}

} // namespace

QList<TableDef> parseSchema(const QString& text, QList<SchemaError>* errors)
{
    QList<TableDef> tables;
    const QStringList lines = text.split(u'\n');
    // Reports and lets the parse go on, so one pass gathers all problems. Callers add 1 because
    // `i` counts from 0.
    auto fail = [&](int line, const QString& msg) { if (errors) errors->append({line, msg}); };
    for (int i = 0; i < lines.size(); ++i) {
        const QString raw = lines.at(i);
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const QStringList w = line.split(QRegularExpression(QStringLiteral("\\s+")));
        // Must look at the raw line: trimming has already removed the indentation that tells a
        // column from a table heading.
        const bool indented = raw.startsWith(u' ') || raw.startsWith(u'\t');
        if (!indented) {
            if ((w[0] == u"table" || w[0] == u"view") && w.size() >= 2) {
                TableDef t;
                t.name = w[1];
                t.isView = w[0] == u"view";
                if (w.size() >= 4 && w[2] == u"optional") t.optionalGroup = w[3];
                tables << t;
            } else {
                fail(i + 1, QStringLiteral("expected 'table NAME' or 'view NAME'"));
            }
            continue;
        }
        if (tables.isEmpty()) { fail(i + 1, QStringLiteral("column outside a table")); continue; }
        // The reference stays good for this round because tables are appended only by unindented
        // lines, which never get this far.
        TableDef& t = tables.last();
        if (w[0] == u"sql") {
            // Pieces are joined by one blank: "sql SELECT A" and "sql FROM B" give "SELECT A FROM
            // B". The word is taken before columns are read, so no column can be called "sql".
            t.viewSql += (t.viewSql.isEmpty() ? QString() : QStringLiteral(" ")) + line.mid(3).trimmed();
            continue;
        }
        if (w.size() < 2) { fail(i + 1, QStringLiteral("column without a type")); continue; }
        ColumnDef c;
        c.name = w[0];
        if (!parseType(w[1], c)) { fail(i + 1, QStringLiteral("unknown type ") + w[1]); continue; }
        // "default" also consumes the word after it, so a default cannot contain blanks. For
        // "Money money default 0", k = 2 finds "default" and moves to 3 for the "0". An unknown
        // modifier is reported but the column is kept, unlike one with an unknown type.
        for (int k = 2; k < w.size(); ++k) {
            const QString m = w[k].toLower();
            if (m == u"nocase") c.nocase = true;
            else if (m == u"key") c.key = true;
            else if (m == u"notnull") c.notNull = true;
            else if (m == u"default" && k + 1 < w.size()) c.defaultValue = w[++k];
            else { fail(i + 1, QStringLiteral("unknown modifier ") + w[k]); }
        }
        // Names are compared ignoring case, and the first listing wins.
        if (t.column(c.name)) { fail(i + 1, QStringLiteral("column listed twice: ") + c.name); continue; }
        t.columns << c;
    }
    return tables;
}

const QList<TableDef>& baseSchema()
{
    // A function-local static: parsed on the first call, even if several threads make it at once.
    // The resource must be registered before the file is opened.
    static const QList<TableDef> schema = [] {
        initVenueResources();
        QFile f(QStringLiteral(":/venue/base-schema.txt"));
        f.open(QIODevice::ReadOnly);
        return parseSchema(QString::fromUtf8(f.readAll()));
    }();
    return schema;
}

QStringList createStatements(const TableDef& t, const db::Dialect& d)
{
    if (t.isView)
        return {QStringLiteral("CREATE VIEW %1 AS %2").arg(t.name, t.viewSql)};
    QStringList cols;
    QStringList keys;
    bool hasIdentity = false;
    for (const ColumnDef& c : t.columns) {
        QString s = c.name + u' ' + d.columnType(c.type, c.width, c.nocase, c.precision, c.scale);
        // Key columns become NOT NULL even without the "notnull" modifier.
        if (c.type == ColumnType::Identity) hasIdentity = true;
        else if (c.notNull || c.key) s += QStringLiteral(" NOT NULL");
        if (!c.defaultValue.isEmpty() && c.type != ColumnType::Identity)
            s += QStringLiteral(" DEFAULT ") + defaultSql(c, d);
        if (c.key && c.type != ColumnType::Identity) keys << c.name;
        cols << s;
    }
    // A table can have just one primary key, and an identity column already is it.
    if (!hasIdentity && !keys.isEmpty())
        cols << QStringLiteral("PRIMARY KEY (%1)").arg(keys.join(QStringLiteral(", ")));
    QStringList out{QStringLiteral("CREATE TABLE %1 (%2)").arg(t.name, cols.join(QStringLiteral(", ")))};
    // Beside an identity (the primary key) the declared key is a unique key,
    // in the form the start-up upgrade gives an older database.
    if (hasIdentity && !keys.isEmpty()) out << d.addUniqueKeySql(t.name, uniqueKeyName(t), keys);
    return out;
}

// Must pick the same columns in the same order as createStatements does for its keys. For
// mr_U_login with key UserCode and identity ID the name is UQ_mr_U_login_UserCode.
QString uniqueKeyName(const TableDef& t)
{
    QStringList keys;
    for (const ColumnDef& c : t.columns)
        if (c.key && c.type != ColumnType::Identity) keys << c.name;
    return QStringLiteral("UQ_%1_%2").arg(t.name, keys.join(u'_'));
}

QStringList optionalGroups()
{
    QStringList groups;
    for (const TableDef& t : baseSchema())
        if (!t.optionalGroup.isEmpty() && !groups.contains(t.optionalGroup)) groups << t.optionalGroup;
    return groups;
}

void createBaseSchema(db::Database& conn, const QStringList& optionalGroups)
{
    const QList<TableDef>& schema = baseSchema();
    // One transaction: all or nothing, and one sync of the file instead of
    // one per table (both engines take DDL inside a transaction).
    db::Transaction tx(conn);
    // Tables first, then views, which may read any of them.
    for (int pass = 0; pass < 2; ++pass) {
        for (const TableDef& t : schema) {
            // Pass 0 skips the views and pass 1 the tables.
            if (t.isView != (pass == 1)) continue;
            // The parameter hides the function of the same name. Group names must match in case
            // too; a table of a group not asked for is passed over silently.
            if (!t.optionalGroup.isEmpty() && !optionalGroups.contains(t.optionalGroup)) continue;
            if (conn.tableExists(t.name)) continue;
            for (const QString& sql : createStatements(t, conn.dialect()))
                conn.exec(sql);
        }
    }
    tx.commit();
}

} // namespace venue
