#include "platform/db/Database.h"
#include "platform/db/Dialect.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace db {

namespace {

QString reasonOf(const QSqlError& e)
{
    QString r = e.databaseText().trimmed();
    if (r.isEmpty()) r = e.driverText().trimmed();
    if (r.isEmpty()) r = e.text().trimmed();
    return r;
}

QString nextConnectionName()
{
    static QAtomicInteger<int> counter;
    return QStringLiteral("cashier-db-%1").arg(counter.fetchAndAddRelaxed(1));
}

// Datetimes as "yyyy-mm-dd hh:mm:ss" text, whatever the engine returned.
QVariant normalise(const QVariant& v)
{
    if (v.isNull()) return QVariant();
    switch (v.typeId()) {
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case QMetaType::QDate: return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime: return v.toTime().toString(QStringLiteral("hh:mm:ss"));
    default: return v;
    }
}

std::unique_ptr<Database>* sharedConn()
{
    static std::unique_ptr<Database> conn;
    return &conn;
}

} // namespace

Database::Database(const ConnectionInfo& info, std::unique_ptr<Dialect> dialect, const QString& name)
    : info_(info), dialect_(std::move(dialect)), name_(name)
{
}

Database::~Database()
{
    if (db_.isValid()) {
        if (inTransaction_) rollback();
        db_.close();
    }
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

std::unique_ptr<Database> Database::open(const ConnectionInfo& info)
{
    auto dialect = Dialect::create(info.engine());
    const QString name = nextConnectionName();
    std::unique_ptr<Database> d(new Database(info, std::move(dialect), name));
    d->db_ = QSqlDatabase::addDatabase(d->dialect_->driverName(), name);
    if (!d->db_.isValid())
        throw DbError(QStringLiteral("数据库驱动 %1 不可用").arg(d->dialect_->driverName()));
    if (info.engine() == Engine::Sqlite) {
        d->db_.setDatabaseName(info.database);
        d->db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    } else {
        d->db_.setHostName(info.host());
        d->db_.setPort(info.port());
        d->db_.setDatabaseName(info.database);
        d->db_.setUserName(info.user);
        d->db_.setPassword(info.password);
        d->db_.setConnectOptions(QStringLiteral("connect_timeout=10"));
    }
    if (!d->db_.open())
        throw DbError(reasonOf(d->db_.lastError()));
    d->dialect_->prepareConnection(*d);
    return d;
}

Engine Database::engine() const
{
    return dialect_->engine();
}

QSqlQuery Database::run(const QString& sql, const QVariantList& params)
{
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    bool ok;
    if (params.isEmpty()) {
        ok = q.exec(sql);
    } else {
        ok = q.prepare(sql);
        if (ok) {
            for (int i = 0; i < params.size(); ++i) {
                const QVariant& p = params.at(i);
                // Money goes in as its exact text.
                q.bindValue(i, p.typeId() == qMetaTypeId<Money>() ? QVariant(p.value<Money>().toDbText()) : p);
            }
            ok = q.exec();
        }
    }
    if (!ok) {
        if (inTransaction_ && (failedLevel_ < 0 || savepointDepth_ < failedLevel_)) failedLevel_ = savepointDepth_;
        throw DbError(reasonOf(q.lastError()), sql);
    }
    return q;
}

int Database::exec(const QString& sql, const QVariantList& params)
{
    QSqlQuery q = run(sql, params);
    return q.numRowsAffected();
}

RecordSet Database::query(const QString& sql, const QVariantList& params)
{
    QSqlQuery q = run(sql, params);
    const QSqlRecord rec = q.record();
    QStringList columns;
    auto index = QSharedPointer<QHash<QString, int>>::create();
    for (int i = 0; i < rec.count(); ++i) {
        columns << rec.fieldName(i);
        const QString key = rec.fieldName(i).toLower();
        if (!index->contains(key)) index->insert(key, i); // first of equal names wins
    }
    QVector<Row> rows;
    while (q.next()) {
        QVariantList values;
        values.reserve(rec.count());
        for (int i = 0; i < rec.count(); ++i)
            values << normalise(q.value(i));
        rows.push_back(Row(index, std::move(values)));
    }
    if (q.lastError().isValid())
        throw DbError(reasonOf(q.lastError()), sql);
    return RecordSet(columns, std::move(rows));
}

QVariant Database::scalar(const QString& sql, const QVariantList& params)
{
    const RecordSet rs = query(sql, params);
    return rs.isEmpty() ? QVariant() : rs.first().value(0);
}

bool Database::tryExec(const QString& sql, const QVariantList& params, QString* reason) noexcept
{
    try {
        exec(sql, params);
        return true;
    } catch (const DbError& e) {
        if (reason) *reason = e.reason();
    } catch (...) {
        if (reason) *reason = QStringLiteral("unknown error");
    }
    return false;
}

void Database::begin()
{
    // SQLite takes the write lock at once so that two writers never meet
    // half-way through a read-then-write.
    exec(engine() == Engine::Sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    inTransaction_ = true;
    savepointDepth_ = 0;
    failedLevel_ = -1;
}

void Database::checkNotFailed(int level) const
{
    if (failedLevel_ >= 0 && failedLevel_ <= level)
        throw DbError(QStringLiteral("事务中有语句执行失败，已全部撤销"));
}

void Database::commit()
{
    if (failedLevel_ >= 0) {
        rollback();
        throw DbError(QStringLiteral("事务中有语句执行失败，已全部撤销"));
    }
    exec(QStringLiteral("COMMIT"));
    inTransaction_ = false;
    savepointDepth_ = 0;
}

void Database::rollback() noexcept
{
    tryExec(QStringLiteral("ROLLBACK"));
    inTransaction_ = false;
    savepointDepth_ = 0;
    failedLevel_ = -1;
}

Transaction::Transaction(Database& db) : db_(db)
{
    if (!db_.inTransaction()) {
        db_.begin();
        return;
    }
    const QString name = QStringLiteral("sp_%1").arg(db_.savepointDepth_ + 1);
    db_.exec(QStringLiteral("SAVEPOINT ") + name);
    savepoint_ = name;
    ++db_.savepointDepth_;
}

Transaction::~Transaction()
{
    if (!done_) rollback();
}

void Transaction::commit()
{
    if (done_) throw DbError(QStringLiteral("事务已经结束"));
    // A failed commit leaves done_ unset, so leaving the scope rolls back.
    if (isOutermost()) {
        db_.commit();
    } else {
        db_.checkNotFailed(db_.savepointDepth_);
        db_.exec(QStringLiteral("RELEASE SAVEPOINT ") + savepoint_);
        --db_.savepointDepth_;
    }
    done_ = true;
}

void Transaction::rollback() noexcept
{
    if (done_) return;
    done_ = true;
    if (isOutermost()) {
        db_.rollback();
        return;
    }
    // The outer transaction may already be gone (its commit failed, or a
    // caller rolled it back): then there is nothing left to undo here.
    if (!db_.inTransaction()) return;
    const int level = db_.savepointDepth_;
    if (db_.tryExec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + savepoint_) && db_.failedLevel_ >= level)
        db_.failedLevel_ = -1;
    db_.tryExec(QStringLiteral("RELEASE SAVEPOINT ") + savepoint_);
    --db_.savepointDepth_;
}

qint64 Database::lastInsertId()
{
    return scalar(dialect_->lastInsertIdSql()).toLongLong();
}

bool Database::tableExists(const QString& table)
{
    return dialect_->tableExists(*this, table);
}

bool Database::columnExists(const QString& table, const QString& column)
{
    return dialect_->columnExists(*this, table, column);
}

int Database::columnWidth(const QString& table, const QString& column)
{
    return dialect_->columnWidth(*this, table, column);
}

Database& AdoConn()
{
    auto* c = sharedConn();
    if (!*c) throw DbError(QStringLiteral("数据库没有连接"));
    return **c;
}

bool hasAdoConn()
{
    return static_cast<bool>(*sharedConn());
}

Database& setAdoConn(std::unique_ptr<Database> db)
{
    *sharedConn() = std::move(db);
    return **sharedConn();
}

void closeAdoConn()
{
    sharedConn()->reset();
}

} // namespace db
