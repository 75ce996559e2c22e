#include "app/UpdateDataBase.h"

#include "app/Migrations.h"
#include "commitoutcome/CommitKeys.h"
#include "core/ErrorLog.h"
#include "core/LoginOwners.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"

#include <QHash>
#include <QMap>
#include <QScopedValueRollback>
#include <QStringList>
#include <QtDebug>
#include <algorithm>

// The upgrade only ever adds to the database that the venue's other programs
// share with this one. No version is stored: every step runs at every start
// and is skipped when its change is already in place (or its table is
// missing), each on its own, outside any transaction (a failed statement on
// PostgreSQL would abort an open one). A step that fails on a table that is
// there leaves its reason in the error log, and the next step runs. What
// the login may not do (a login that does not own the venue's tables) is
// said once per start, in one row (tellRefusals).

namespace {

using T = db::ColumnType;

enum Flag { Plain = 0, Code = 1, NotNull = 2 };

// A column of a created table, or one added to an existing table (added
// columns allow null and have no default). Code columns compare ignoring
// letter case.
struct Col {
    QString name;
    T type;
    int width = 0;
    int flags = Plain;
};

Col col(const char* name, T type, int flags = Plain) { return {QString::fromLatin1(name), type, 0, flags}; }
Col vc(const char* name, int width, int flags = Plain) { return {QString::fromLatin1(name), T::VarChar, width, flags}; }
Col nvc(const char* name, int width, int flags = Plain) { return {QString::fromLatin1(name), T::NVarChar, width, flags}; }
Col id() { return col("ID", T::Identity); }

struct ForeignKey {
    QString name;
    QString table;
    QString column;
    QString refTable;
    QString refColumn;
};

// Every foreign key of the upgrade cascades updates of the referenced code.
const ForeignKey fkXiuXiFei{QStringLiteral("FK_Prices_XiuXiFei_Prices"), QStringLiteral("Prices_XiuXiFei"),
                            QStringLiteral("PriceID"), QStringLiteral("Prices"), QStringLiteral("PriceID")};
const ForeignKey fkFreePack{QStringLiteral("FK_Prices_FreePackSet_Prices"), QStringLiteral("Prices_FreePackSet"),
                            QStringLiteral("AddPriceID"), QStringLiteral("Prices"), QStringLiteral("PriceID")};
const ForeignKey fkGiftPayRate{QStringLiteral("FK_CardTypes_Item_GiftPayRate_CardTypes"),
                               QStringLiteral("CardTypes_Item_GiftPayRate"), QStringLiteral("CardType"),
                               QStringLiteral("CardTypes"), QStringLiteral("CardType")};

QString typeSql(const db::Dialect& d, const Col& c)
{
    QString s = d.columnType(c.type, c.width, c.flags & Code);
    if ((c.flags & NotNull) && c.type != T::Identity) s += QStringLiteral(" NOT NULL");
    return s;
}

QString columnSql(const db::Dialect& d, const Col& c)
{
    return c.name + u' ' + typeSql(d, c);
}

QString stepName(int n, const QString& what)
{
    return n > 0 ? QStringLiteral("数据库升级第%1步").arg(n) : QStringLiteral("数据库升级（%1）").arg(what);
}

// "数据库升级第12步失败：<statement>，原因：<the engine's reason>"
void logFailure(int n, const QString& what, const QString& statement, const QString& reason)
{
    WriteErrorLog(stepName(n, what) + QStringLiteral("失败")
                  + (statement.isEmpty() ? QString() : QStringLiteral("：") + statement) + QStringLiteral("，原因：") + reason);
}

// A statement refused for rights, and the table it changes ("" where the
// step did not say: its owner is taken for the schema's).
struct Refused {
    QString table;
    QString sql;
};
// What the login of the running start may not do, told at its end in one
// row: the statements refused for rights, and the notices of what else the
// administrator must do (the commit keys' table).
struct Refusals {
    QList<Refused> statements;
    QStringList notices;
};
Refusals* refusedNow = nullptr;

// Notes `sql`, refused with `e`, for the start's one row where the login
// may not run it (PostgreSQL's insufficient_privilege: not the table's
// owner, or no right to write it); false for any other failure.
bool refusedForRights(const db::Database& db, const db::DbError& e, const QString& table, const QString& sql)
{
    if (db.engine() != db::Engine::Postgres || e.code() != QLatin1StringView("42501") || sql.isEmpty() || !refusedNow)
        return false;
    QList<Refused>& statements = refusedNow->statements;
    if (std::none_of(statements.cbegin(), statements.cend(), [&sql](const Refused& r) { return r.sql == sql; }))
        statements.append({table, sql});
    return true;
}

// A few of the upgrade's own statements were always best effort, their
// failures unsaid; a refusal for rights is said all the same.
enum class Failures { Logged, Quiet };

// One statement of step n on `table`, its failure logged.
void attempt(db::Database& db, int n, const QString& table, const QString& sql, Failures failures = Failures::Logged)
{
    try {
        db.exec(sql);
    } catch (const db::DbError& e) {
        if (!refusedForRights(db, e, table, sql) && failures == Failures::Logged) logFailure(n, QString(), sql, e.reason());
    } catch (const std::exception& e) {
        if (failures == Failures::Logged) logFailure(n, QString(), sql, QString::fromLocal8Bit(e.what()));
    }
}

// An index the upgrade makes: its name, its table, and what follows the
// table in its statement (the columns, and a condition where it has one).
struct Index {
    const char* name;
    const char* table;
    QString on;
    bool unique = false;
};

// An index of step n, made where it is not there yet. Looked up in the
// catalogue first: PostgreSQL asks for the table's owner before it looks
// whether IF NOT EXISTS finds the index, so a login that does not own the
// venue's tables would be refused it at every start.
void makeIndex(db::Database& db, int n, const Index& ix, Failures failures = Failures::Logged)
{
    const QString name = QString::fromLatin1(ix.name), table = QString::fromLatin1(ix.table);
    if (db.indexExists(name)) return;
    attempt(db, n, table,
            QStringLiteral("CREATE %1INDEX IF NOT EXISTS %2 ON %3 %4")
                .arg(ix.unique ? QStringLiteral("UNIQUE ") : QString(), name, table, ix.on),
            failures);
}

// The start's statements refused for rights: what the owner of each table
// must run, in which database, and for which login.
QString refusedStatementsText(db::Database& db, const QList<Refused>& statements)
{
    QStringList tables;
    for (const Refused& r : statements)
        if (!r.table.isEmpty() && !tables.contains(r.table)) tables << r.table;
    const LoginOwners names = ReadLoginOwners(db, tables);
    QMap<QString, QStringList> byOwner;
    for (const Refused& r : statements) {
        // A table that is not there yet is made by the schema's owner.
        const QString owner = names.ownerOf(r.table);
        byOwner[owner.isEmpty() ? names.schemaOwner : owner] << r.sql;
    }
    QStringList asOwners;
    for (auto it = byOwner.cbegin(); it != byOwner.cend(); ++it)
        asOwners << QStringLiteral("由 %1 执行：%2;").arg(it.key(), it.value().join(QStringLiteral("; ")));
    return QStringLiteral("本收银台的数据库用户 %1 不是这些表的所有者，无权执行以下升级语句"
                          "（PostgreSQL 只允许表的所有者建索引、改表）。其余升级照常完成，各收银台照常工作，只是缺少这些改动。"
                          "请在数据库 %2 中%3")
        .arg(names.login, names.database, asOwners.join(QStringLiteral(" ")));
}

// What the login may not do, in one row per start: the other steps went on,
// and the tills work without these changes meanwhile.
void tellRefusals(db::Database& db, const Refusals& refused)
{
    QStringList parts = refused.notices;
    if (!refused.statements.isEmpty()) parts << refusedStatementsText(db, refused.statements);
    if (parts.isEmpty()) return;
    const QString text = QStringLiteral("数据库升级：") + parts.join(u'\n');
    qWarning().noquote() << text;
    WriteErrorLog(db, text);
}

std::function<void()>& hotelSetup()
{
    static std::function<void()> f;
    return f;
}

using upgrade::Step;

// The venue's login may not make the table of commit keys (PostgreSQL 15
// lets only the schema's owner create in it), or may not write the one
// there: the tills work on without keys, and the error log, where the
// venue's administrator looks, says what to run and as whom: in the start's
// one row of what the login may not do, or at once where the step runs
// alone.
void tellCommitKeysAdministrator(db::Database& db, bool tableThere)
{
    const QString notice = commitkeys::administratorNotice(db, tableThere);
    if (refusedNow)
        refusedNow->notices << notice;
    else
        commitkeys::tellAdministrator(db, QStringLiteral("数据库升级：") + notice);
}

Step addColumns(int n, const char* table, QList<Col> cols)
{
    const QString t = QString::fromLatin1(table);
    QStringList names;
    for (const Col& c : cols) names << c.name;
    return {n, t + QStringLiteral(": add ") + names.join(QStringLiteral(", ")), [n, t, cols](db::Database& db) {
                if (!db.tableExists(t)) return true;
                // Column by column, so that one already present does not keep
                // the others of the step out.
                for (const Col& c : cols)
                    if (!db.columnExists(t, c.name))
                        attempt(db, n, t, db.dialect().addColumnSql(t, c.name, typeSql(db.dialect(), c)));
                return true;
            }};
}

Step createTable(int n, const char* table, QList<Col> cols, QList<ForeignKey> keys = {})
{
    const QString t = QString::fromLatin1(table);
    return {n, QStringLiteral("create ") + t, [t, cols, keys](db::Database& db) {
                if (db.tableExists(t)) return true;
                const db::Dialect& d = db.dialect();
                QStringList defs;
                for (const Col& c : cols) {
                    QString s = columnSql(d, c);
                    // An engine that cannot add a key later declares it here.
                    for (const ForeignKey& k : keys)
                        if (k.column == c.name) s += d.foreignKeyClause(k.name, k.refTable, k.refColumn, true);
                    defs << s;
                }
                db.exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(t, defs.join(QStringLiteral(", "))));
                return true;
            }};
}

Step primaryKey(int n, const char* table, const char* name, const char* columns)
{
    const QString t = QString::fromLatin1(table);
    const QString k = QString::fromLatin1(name);
    const QString c = QString::fromLatin1(columns);
    return {n, t + QStringLiteral(": primary key ") + k, [n, t, k, c](db::Database& db) {
                // The identity column is declared the table's key when it is
                // created (SQLite allows nothing else), so this only serves a
                // table left without one; SQLite cannot add a key at all.
                const QString sql = db.dialect().addPrimaryKeySql(t, k, c);
                if (!sql.isEmpty() && db.tableExists(t) && !db.dialect().primaryKeyExists(db, t)) attempt(db, n, t, sql);
                return true;
            }};
}

Step foreignKey(int n, const ForeignKey& k)
{
    return {n, k.table + QStringLiteral(": foreign key ") + k.name, [n, k](db::Database& db) {
                // SQLite: declared with the table's creation instead.
                const db::Dialect& d = db.dialect();
                const QString sql = d.addForeignKeySql(k.table, k.name, k.column, k.refTable, k.refColumn, true);
                if (sql.isEmpty() || !db.tableExists(k.table) || !db.tableExists(k.refTable)
                    || d.constraintExists(db, k.table, k.name))
                    return true;
                // Existing rows that break the key make this fail: the table stays without it.
                attempt(db, n, k.table, sql);
                return true;
            }};
}

// Text columns the upgrade widens. SQLite keeps a column's declared type,
// so its checks of text widths (step 147) take these from here.
struct Widening {
    int step;
    const char* table;
    const char* column;
    int width;
};
constexpr Widening Widenings[] = {
    {45, "Card_UseList", "ReMark", 100},
    {46, "OrderTemp", "HouseCode", 30},
    {110, "Card_ACList", "Remark", 100},
    {115, "Cards", "Explain", 300},
};

Step widen(int n)
{
    const auto w = std::find_if(std::begin(Widenings), std::end(Widenings), [n](const Widening& x) { return x.step == n; });
    Q_ASSERT(w != std::end(Widenings));
    const QString t = QString::fromLatin1(w->table);
    const QString c = QString::fromLatin1(w->column);
    const int width = w->width;
    return {n, QStringLiteral("%1: widen %2 to %3").arg(t, c).arg(width), [n, t, c, width](db::Database& db) {
                // -1: absent; 0: text without a width (nothing to widen).
                const int w = db.columnWidth(t, c);
                if (w <= 0 || w >= width) return true;
                const QString sql = db.dialect().widenColumnSql(t, c, width);
                if (!sql.isEmpty()) attempt(db, n, t, sql);
                return true;
            }};
}

// Payment methods that settlement and the card and coupon windows find by
// themselves stay out of the lists the cashier picks from, even when someone
// enabled them again.
Step hidePayments(int n, const QString& what, const QString& condition, const QVariantList& values)
{
    return {n, QStringLiteral("PayMents: hide ") + what, [condition, values](db::Database& db) {
                if (!db.tableExists(QStringLiteral("PayMents"))) return true;
                db.exec(QStringLiteral("UPDATE PayMents SET Use_Disabled=1 WHERE COALESCE(Use_Disabled,0)=0 AND ")
                            + condition,
                        values);
                return true;
            }};
}

// A natural key that the base schema declares beside an identity column,
// named as it names it. An older database has none, so two workstations
// could create one setting twice, or two cards share a number. Where the rows
// already break the key they stay as they are, the error log names the
// duplicates, and the key waits for a start that finds them gone.
Step uniqueKey(int n, const char* table, const QStringList& columns)
{
    const QString t = QString::fromLatin1(table);
    const QString name = QStringLiteral("UQ_%1_%2").arg(t, columns.join(u'_'));
    return {n, t + QStringLiteral(": unique key ") + name, [n, t, name, columns](db::Database& db) {
                const db::Dialect& d = db.dialect();
                if (!db.tableExists(t) || d.uniqueKeyExists(db, t, name)) return true;
                // Grouped as the key compares: codes ignoring letter case;
                // rows with a null key never meet.
                const QString list = columns.join(QStringLiteral(", "));
                const QString filled = columns.join(QStringLiteral(" IS NOT NULL AND ")) + QStringLiteral(" IS NOT NULL");
                const db::RecordSet dups = db.query(
                    QStringLiteral("SELECT %1, COUNT(*) FROM %2 WHERE %3 GROUP BY %1 HAVING COUNT(*) > 1 ORDER BY %1 LIMIT 10")
                        .arg(list, t, filled));
                if (dups.isEmpty()) {
                    attempt(db, n, t, d.addUniqueKeySql(t, name, columns));
                    return true;
                }
                QStringList shown;
                for (const db::Row& r : dups) {
                    QStringList key;
                    for (int i = 0; i < columns.size(); ++i) key << r.value(i).toString();
                    shown << QStringLiteral("%1（%2行）").arg(key.join(u'/')).arg(r.value(columns.size()).toInt());
                }
                WriteErrorLog(stepName(n, QString()) + QStringLiteral("：%1 的 %2 有重复的行，未加唯一约束 %3：%4")
                                                           .arg(t, list, name, shown.join(QStringLiteral("；"))));
                return true;
            }};
}

Step call(const char* what, std::function<bool(db::Database&)> f)
{
    return {0, QStringLiteral("call ") + QString::fromLatin1(what), std::move(f)};
}

QList<Step> buildSteps()
{
    auto m = [](const char* n) { return col(n, T::Money); };
    auto i = [](const char* n) { return col(n, T::Int); };
    auto si = [](const char* n) { return col(n, T::SmallInt); };
    auto bit = [](const char* n) { return col(n, T::Bit); };
    auto dt = [](const char* n) { return col(n, T::DateTime); };

    QList<Step> s;
    s << addColumns(1, "Multi_Times", {vc("WeekDay", 20), vc("BG", 40)});
    s << hidePayments(2, QStringLiteral("card, gift-money, card-item, shared-card and coupon methods"),
                      QStringLiteral("PayMentName IN (?,?,?,?,?,?,?)"),
                      {QStringLiteral("贵宾卡付款"), QStringLiteral("贵宾卡赠送金额"), QStringLiteral("贵宾卡划卡项目"),
                       QStringLiteral("贵宾卡赠送项目"), QStringLiteral("远程贵宾卡付款"), QStringLiteral("优惠券金额"),
                       QStringLiteral("优惠券项目")});
    s << hidePayments(3, QStringLiteral("wx"), QStringLiteral("PaymentCode=?"), {QStringLiteral("wx")});
    s << addColumns(4, "PayMents", {si("PayMentType")});
    s << addColumns(5, "XiaoFei_Temp", {vc("Remark", 30)});
    s << createTable(6, "HouseType_PackSet",
                     {id(), i("Tno"), vc("HouseType", 8, Code), vc("PriceID", 8, Code | NotNull), vc("PriceRule", 1024),
                      i("SourceID"), vc("Free_PriceList", 256), m("Free_Num"), vc("UserCode", 12, Code), dt("ModiTime")});
    s << createTable(7, "Prices_XiuXiFei",
                     {id(),
                      col("Tno", T::Int, NotNull),
                      vc("PriceID", 8, Code | NotNull),
                      col("TimeOut", T::Int, NotNull),
                      vc("PriceRule", 512),
                      col("StartRecvTimeType", T::SmallInt, NotNull),
                      col("StartRecvTime", T::DateTime, NotNull),
                      col("EndRecvTimeType", T::SmallInt, NotNull),
                      col("EndRecvTime", T::DateTime, NotNull),
                      col("StartOrderTimeType", T::SmallInt, NotNull),
                      col("StartOrderTime", T::DateTime, NotNull),
                      col("EndOrderTimeType", T::SmallInt, NotNull),
                      col("EndOrderTime", T::DateTime, NotNull),
                      col("StartMoneyTimeType", T::SmallInt, NotNull),
                      col("StartMoneyTime", T::DateTime, NotNull),
                      col("EndMoneyTimeType", T::SmallInt, NotNull),
                      col("EndMoneyTime", T::DateTime, NotNull),
                      col("StartMoney", T::Money, NotNull),
                      col("EndMoney", T::Money, NotNull),
                      si("AfterTimeType"),
                      dt("AfterTimeSet"),
                      i("AfterMinute"),
                      vc("AfterPriceID", 8, Code),
                      vc("UserCode", 8, Code),
                      dt("ModiTime")},
                     {fkXiuXiFei});
    s << primaryKey(8, "Prices_XiuXiFei", "PK_Prices_XiuXiFei", "ID");
    s << foreignKey(9, fkXiuXiFei);
    s << addColumns(10, "LoginUserRecv", {vc("MainItemType", 50)});
    s << createTable(11, "Prices_FreePackSet",
                     {id(), col("Tno", T::Int, NotNull), vc("FreePriceList", 512, NotNull),
                      col("FreeNum", T::Money, NotNull), vc("PriceRule", 512), vc("MoneyRule", 512),
                      m("MoneyRule_MinMoney"), m("MoneyRule_MaxMoney"), vc("AddPriceID", 8, Code),
                      vc("UserCode", 8, Code), dt("ModiTime")},
                     {fkFreePack});
    s << foreignKey(12, fkFreePack);
    s << addColumns(13, "CardTypes_Item_Rebate", {vc("HandType_List", 80)});
    s << addColumns(14, "HouseType_LeastMoney", {i("Tno")});
    s << addColumns(15, "HouseType_LeastMoney", {si("HandMoneyType")});
    s << addColumns(16, "HouseType_LeastMoney", {si("HouseMoneyType")});
    s << addColumns(17, "Prices_ServiceSet",
                    {i("Tno"), vc("MoneyRule", 512), m("MoneyRule_MinMoney"), m("MoneyRule_MaxMoney")});
    s << createTable(18, "Control_PlayVoice",
                     {id(), vc("PlayType", 50), vc("ComputerName", 50, Code), vc("MachineNo", 100),
                      vc("HouseCode", 300, Code), vc("PlayList", 100), i("PlayTimes"), dt("SendTime"),
                      i("Already_PlayTimes"), vc("RecvStr", 100), dt("RecvTime"),
                      // Written by the room voice messages and shown by the
                      // room controllers; elsewhere the controller's own
                      // installation adds it, here nobody else would.
                      vc("ShowList", 500)});
    s << addColumns(19, "Prices_TicketSet", {i("Tno"), si("RecvType")});
    s << addColumns(20, "Prices_LeastMoney",
                    {i("Tno"), vc("Include_PriceList", 1024), vc("NotInclude_PriceList", 1024)});
    s << addColumns(21, "CardTypes_Item_Prices", {m("AccountMoney")});
    s << addColumns(22, "Card_Item_RecvTemp", {i("CardItem_ID"), m("AccountMoney")});
    s << addColumns(23, "Card_Item_UseList", {i("OrderID"), m("UseMoney"), i("CardItem_ID")});
    s << addColumns(24, "Card_AC_Template_Prices", {m("AccountMoney")});
    s << addColumns(25, "Card_Item_Prices", {m("AccountMoney")});
    s << addColumns(26, "CardTypes", {bit("BrokeDisabled_CardPay")});
    s << addColumns(27, "Prices_XiuXiFei", {vc("Include_PriceList", 2048)});
    s << addColumns(28, "Prices_XiuXiFei", {si("MoneyType")});
    s << addColumns(29, "Cards", {m("LockMoney")});
    s << addColumns(30, "CardTypes", {m("TipLeastMoney")});
    s << addColumns(31, "JobKind", {m("DefaultXiaoFei")});
    s << addColumns(32, "CardTypes", {bit("AutoSetValidity")});
    s << addColumns(33, "Card_AC_Template", {m("SetValidity")});
    s << addColumns(34, "Card_ACList", {m("SetValidity")});
    s << createTable(35, "Cards_Photo",
                     {id(), vc("CardNo", 20, Code), col("Photo", T::Image), vc("UserCode", 12, Code), dt("ModiTime")});
    s << addColumns(36, "Cards", {vc("BossCardNo", 20, Code)});
    s << createTable(37, "Card_Boss_ChangeList",
                     {id(), vc("CardNo", 20, Code | NotNull), col("ChangeType", T::SmallInt, NotNull),
                      vc("Remark", 512), vc("AuthUser", 8, Code), vc("UserCode", 8, Code), dt("ModiTime")});
    s << addColumns(38, "Card_UseList", {vc("SuppCardNo", 20, Code)});
    s << addColumns(39, "Card_Item_UseList", {vc("SuppCardNo", 20, Code)});
    s << addColumns(40, "OrderTemp",
                    {m("PriceMoney"), m("PriceRecvMoney"), vc("HousePriceID", 8, Code), m("HousePrice_Num"),
                     m("HousePrice_Money")});
    s << createTable(41, "OrderTemp_MT",
                     {id(), i("OrderID"), vc("PriceID", 30, Code), dt("StartTime"), dt("EndTime"), m("ItemNum"),
                      m("ItemNumMT"), m("ItemMoney"), vc("UserCode", 20, Code), vc("ComputerName", 50, Code)});
    s << addColumns(42, "Multi_Times", {i("Tno"), dt("StartDate"), dt("EndDate")});
    s << addColumns(43, "Cards", {vc("PauseUser", 8, Code), dt("PauseTime")});
    s << createTable(44, "Card_PauseList",
                     {id(), si("Type"), vc("CardNo", 20, Code), vc("Remark", 200), vc("AuthorizeUser", 8, Code),
                      vc("UserCode", 8, Code), dt("ModiTime")});
    s << widen(45);
    s << widen(46);
    s << createTable(47, "Hand_Message",
                     {id(), vc("HandCode", 20, Code), vc("Message", 200), vc("UserCode", 8, Code), dt("ModiTime"),
                      vc("CancelUser", 8, Code), dt("CancelTime"), i("BillID"), dt("RecvTime")});
    s << addColumns(48, "Cards", {dt("Birthday")});
    s << addColumns(49, "Card_ACList", {vc("SaleUser", 30, Code)});
    s << addColumns(50, "Card_ACList", {i("Use_TempLateID")});
    s << addColumns(51, "RecvTemp", {si("WorkSele"), dt("HandSendTime")});
    s << addColumns(52, "CardTypes", {bit("BrokeDisabled_Zero")});
    s << addColumns(53, "LoginUserRecv", {m("Standard_Money")});
    s << addColumns(54, "XiaoFei_Temp", {vc("CancelUser", 20, Code), dt("CancelTime")});
    s << addColumns(55, "Hand_Send_Recv", {vc("LeaveUser", 12, Code), dt("LeaveTime")});
    s << call("MergeCurrency", [](db::Database& db) { return MergeCurrency(db); });
    s << addColumns(56, "Bills", {si("PrintCount")});
    s << addColumns(57, "RecvTemp", {si("PrintCount")});
    s << addColumns(58, "OrderTemp_MT",
                    {i("MTID_1"), m("MTNum_1"), i("MTID_2"), m("MTNum_2"), i("MTID_3"), m("MTNum_3")});
    s << addColumns(59, "OrderTemp",
                    {i("MTID_1"), m("MTNum_1"), i("MTID_2"), m("MTNum_2"), i("MTID_3"), m("MTNum_3")});
    s << createTable(60, "Orders_MTList", {id(), i("BillID"), i("OrderID"), i("MTID"), m("MTNum")});
    s << createTable(61, "Card_Virement",
                     {id(), vc("SourceCardNo", 20, Code), vc("TagCardNo", 20, Code), m("VirementMoney"),
                      m("VirementJiFen"), vc("Remark", 200), vc("AuthorizeUser", 8, Code), vc("UserCode", 8, Code),
                      dt("ModiTime")});
    s << createTable(62, "Contracts",
                     {id(),
                      vc("ContractNo", 20, Code | NotNull),
                      vc("ContractName", 60, NotNull),
                      vc("Addr", 100),
                      vc("PostCode", 20),
                      col("ContractDate", T::DateTime, NotNull),
                      col("StartDate", T::DateTime, NotNull),
                      col("EndDate", T::DateTime, NotNull),
                      vc("BankName", 30),
                      vc("BankCode", 30),
                      vc("Contact", 50),
                      vc("Department", 20),
                      vc("Duty", 20),
                      vc("Tel", 50),
                      vc("TelMobile", 50),
                      vc("Fax", 50),
                      vc("EMail", 50),
                      m("ARCredit"),
                      m("ARMoney"),
                      vc("Remark", 200),
                      vc("UserCode", 8, Code),
                      dt("ModiTime")});
    s << addColumns(63, "Contracts", {vc("HelpTxt", 100, Code)});
    s << addColumns(64, "Bills", {i("ContractID")});
    // Lines written without a bill must read as open (BillID 0) to every
    // "BillID<=0" query: existing nulls are set to 0 whenever they appear ...
    s << Step{65, QStringLiteral("Center_Orders: set null BillID to 0"), [](db::Database& db) {
                  if (!db.tableExists(QStringLiteral("Center_Orders"))) return true;
                  if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM Center_Orders WHERE BillID IS NULL")).toInt() > 0)
                      db.exec(QStringLiteral("UPDATE Center_Orders SET BillID=0 WHERE BillID IS NULL"));
                  return true;
              }};
    // ... and the column gets its default whenever it lacks one, not only when
    // null rows were found, so that new lines never start out null. On SQLite
    // (no default can be added to an existing column) a trigger fills it.
    s << Step{66, QStringLiteral("Center_Orders: default 0 for BillID"), [](db::Database& db) {
                  const QString t = QStringLiteral("Center_Orders");
                  const QString c = QStringLiteral("BillID");
                  const db::Dialect& d = db.dialect();
                  if (db.columnExists(t, c) && d.columnDefault(db, t, c).isEmpty())
                      db.exec(d.addColumnDefaultSql(t, c, QStringLiteral("0"), QStringLiteral("DF_Center_Orders_BillID")));
                  return true;
              }};
    s << addColumns(67, "Card_Read_Ago", {vc("CancelUser", 20, Code), dt("CancelTime")});
    s << addColumns(68, "LoginUserRecv", {vc("MainItemCode", 20, Code)});
    s << addColumns(69, "Card_AC_Template", {i("Tno"), vc("SetCardType", 8, Code)});
    s << addColumns(70, "CardTypes", {si("CardRank")});
    s << addColumns(71, "Card_ACList", {vc("OldCardType", 8, Code)});
    s << createTable(72, "Card_VisualRequest",
                     {id(), vc("SendType", 30), vc("SendValue", 200), dt("SendTime"), vc("ReturnType", 30),
                      vc("ReturnValue", 200), dt("ReturnTime"), vc("ComputerName", 50, Code)});
    s << addColumns(73, "Cards",
                    {si("ClientSex"), vc("ClientProfession", 30), vc("ClientIDNo", 30, Code), vc("ClientEMail", 50),
                     vc("ClientPostCode", 20)});
    s << createTable(74, "Card_ItemConvertMoney",
                     {id(), vc("CardNo", 20, Code | NotNull), vc("ItemList", 255), m("ConvertMoney"),
                      vc("AuthorizeUser", 8, Code), vc("Remark", 100), vc("UserCode", 12, Code), dt("ModiTime")});
    s << addColumns(75, "Prices_FreePackSet", {si("HandMode"), m("Rule_MultipleMoney"), m("Rule_MultipleNum")});
    s << addColumns(76, "HouseType_Prices", {vc("WorkSeleList", 50)});
    s << addColumns(77, "CardTypes", {bit("BrokeDisabled_LessPay")});
    s << createTable(78, "FingerInfo",
                     {id(), vc("ItemType", 20, Code), vc("ItemValue", 50, Code), vc("FingerStr", 3200),
                      vc("UserCode", 12, Code), dt("ModiTime")});
    s << addColumns(79, "CardTypes", {vc("TimesLimit", 20)});
    s << addColumns(80, "House_OtherStatus_Type", {i("DefaultTime")});
    s << addColumns(81, "House_OtherStatus", {dt("StartTime"), dt("EndTime")});
    s << call("UpdateGiftMoney", [](db::Database& db) { return UpdateGiftMoney(db); });
    s << addColumns(82, "Card_Virement", {m("VirementGiftMoney")});
    s << addColumns(83, "CardTypes", {bit("BrokeDisabled_GiftMoneyPay")});
    s << addColumns(84, "Card_AC_Template", {m("Gain_JF")});
    s << addColumns(85, "Hand_Send_Recv", {si("PrintCount")});
    s << createTable(86, "Contract_ARList",
                     {id(), i("ContractID"), i("BillID"), vc("BillCode", 20, Code), vc("BillRemark", 100),
                      m("ARMoney"), vc("ARUser", 8, Code), dt("ARTime"), i("RecvID"), vc("RecvUser", 8, Code),
                      dt("RecvTime"), vc("RecvRemark", 100)});
    s << createTable(87, "Contract_ARRecv",
                     {id(), i("ContractID"), m("ARMoney"), vc("RecvUser", 8, Code), dt("RecvTime"),
                      vc("RecvRemark", 100), dt("CancelTime"), vc("CancelRemark", 100),
                      vc("CancelAffirmUser", 8, Code)});
    s << addColumns(88, "CardTypes", {bit("BrokeCustom")});
    s << createTable(89, "Temp_PayOpt",
                     {id(), vc("UserCode", 20, Code), vc("ComputerName", 50, Code), dt("SendTime"), i("RecvBillID"),
                      dt("RecvTime")});
    s << addColumns(90, "OrderTemp", {vc("ComputerName", 50, Code)});
    s << createTable(91, "Temp_HouseHB",
                     {id(), i("HBNO"), i("SourceID"), vc("HouseCode", 30, Code), vc("UserCode", 20, Code),
                      dt("ModiTime")});
    s << addColumns(92, "Bills", {i("HMS_AcID"), m("HMS_GZMoney"), i("HMS_BillID")});
    s << call("HMSCreateTables", [](db::Database&) {
        if (hotelSetup()) hotelSetup()();
        return true;
    });
    s << createTable(93, "Temp_MessageSY",
                     {id(), vc("MessageType", 50), vc("MessageStr", 255), vc("HouseCode", 100, Code),
                      vc("HandCode", 100, Code), vc("EmpCode", 100, Code), vc("SendUser", 12, Code), dt("SendTime"),
                      vc("RecUser", 12, Code), dt("RecTime")});
    s << createTable(94, "Card_JFExchange_Template",
                     {id(), i("Tno"), vc("TemplateName", 50, NotNull), col("UseJiFen", T::Money, NotNull),
                      col("GainMoney", T::Money, NotNull), col("GainGiftMoney", T::Money, NotNull),
                      vc("ApplyCardType", 200, Code), vc("UserCode", 12, Code), dt("ModiTime")});
    s << createTable(95, "Card_JFExchange_Template_Prices",
                     {id(), i("SourceID"), vc("PriceType", 8, Code), vc("PriceID", 8, Code), bit("FreeBL"),
                      m("ItemNum"), m("ItemMoney"), m("AccountMoney"), vc("UserCode", 12, Code), dt("ModiTime")});
    s << createTable(96, "Card_JFExchangeList",
                     {id(), vc("CardNo", 20, Code | NotNull), i("TemplateID"), vc("TemplateName", 50),
                      m("ExchangeNum"), m("UseJiFen"), m("GainMoney"), m("GainGiftMoney"), vc("PriceList", 300),
                      vc("UserCode", 12, Code), dt("ModiTime"), vc("AuthorizeUser", 12, Code),
                      vc("CancelUser", 12, Code), dt("CancelTime"), vc("CancelAuthorizeUser", 12, Code),
                      i("CancelSourceID"), vc("Remark", 50)});
    s << addColumns(97, "PayMents", {vc("RoleList", 100)});
    s << addColumns(98, "Bills_Currency", {vc("AuthUser", 12, Code)});
    s << addColumns(99, "CardTypes", {vc("TimesLimitRole", 50)});
    s << addColumns(100, "CardTypes", {m("GiftMoneyPayRate")});
    s << addColumns(101, "Temp_HouseHB", {i("MaxSourceID")});
    s << createTable(102, "Card_LostReplace",
                     {id(), vc("SourceCardNo", 20, Code), vc("TagCardNo", 20, Code), m("VirementMoney"),
                      m("VirementGiftMoney"), m("VirementJiFen"), vc("Remark", 200), vc("AuthorizeUser", 8, Code),
                      vc("UserCode", 8, Code), dt("ModiTime")});
    s << createTable(103, "CardTypes_Item_GiftPayRate",
                     {id(), vc("CardType", 8, Code), vc("PriceList", 800), m("PayRate")}, {fkGiftPayRate});
    s << foreignKey(104, fkGiftPayRate);
    s << addColumns(105, "Card_AC_Template_Prices", {vc("ExpireDate", 30), vc("TimesLimit", 30)});
    s << addColumns(106, "Card_Item_Prices", {dt("ExpireDate"), vc("TimesLimit", 30)});
    s << addColumns(107, "Bills", {si("PriceMode")});
    s << addColumns(108, "Orders", {si("PriceMode")});
    s << addColumns(109, "RecvTemp", {vc("PriceModeName", 50)});
    s << widen(110);
    s << addColumns(111, "Card_ACList", {vc("PayMentList", 200)});
    s << addColumns(112, "CardTypes", {m("GiftMoneyACLimit")});
    s << addColumns(113, "CardTypes", {vc("BrokeDisabled_RepCardType", 8, Code)});
    s << addColumns(114, "Bills",
                    {dt("ArriveTime"), vc("HandList", 200), vc("HouseList", 200), vc("EmpList", 200),
                     vc("PaymentList", 200)});
    s << widen(115);
    s << addColumns(116, "Other_RecvList", {vc("AuthUser", 12, Code)});
    s << addColumns(117, "CardTypes", {vc("InputCardNoRole", 100)});
    s << createTable(118, "Temp_CardSMSCheck",
                     {id(), vc("CardNo", 20, Code), vc("CheckCode", 20), vc("SendUser", 12, Code), dt("SendTime"),
                      vc("ComputerName", 50, Code)});
    s << addColumns(119, "OrderTemp_MT", {m("MTMoney_1"), m("MTMoney_2"), m("MTMoney_3")});
    s << addColumns(120, "OrderTemp", {m("MTMoney_1"), m("MTMoney_2"), m("MTMoney_3")});
    s << addColumns(121, "Orders_MTList", {m("MTMoney")});
    s << addColumns(122, "Contract_ARList", {vc("RecvPayment", 200)});
    s << createTable(123, "CardTypes_JFPaymentRate",
                     {id(), vc("CardType", 8, Code), i("Tno"), m("JFRate"), vc("PayMentCode", 8, Code),
                      vc("UserCode", 8, Code), dt("ModiTime")});
    s << addColumns(124, "CardTypes", {bit("MPhoneCard")});
    s << createTable(125, "MobilePay_ClientSet",
                     {id(), vc("PayType", 50), vc("PaymentCode", 8, Code), vc("ClientName", 100), vc("Subject", 100),
                      vc("SecretKey", 200)});
    s << createTable(126, "MobilePay_List",
                     {id(),
                      col("LocalOrderCode", T::UniqueIdentifier),
                      si("Payway"),
                      vc("PayCode", 50),
                      vc("ProductID", 50),
                      vc("ProductName", 255),
                      vc("ProductDescription", 255),
                      vc("DeviceName", 50),
                      m("PayMoney"),
                      vc("SubmitUser", 12, Code),
                      dt("SubmitTime"),
                      vc("R_TransactionID", 50),
                      vc("R_OrderID", 50),
                      vc("R_MchID", 50),
                      vc("R_SubMchID", 50),
                      vc("R_OpenID", 50),
                      vc("R_SubOpenID", 50),
                      dt("R_TimeStart"),
                      dt("R_TimeExpire"),
                      dt("R_TimeEnd"),
                      vc("R_QRCode", 255),
                      si("R_IsPaid"),
                      si("R_IsFail"),
                      vc("R_FailDetail", 255),
                      vc("Recv_Type", 50),
                      i("Recv_SourceID"),
                      vc("Recv_Remark", 255),
                      vc("Recv_User", 12, Code),
                      dt("Recv_Time")});
    s << addColumns(127, "MobilePay_List", {vc("R_SubMchID", 50)});
    s << addColumns(128, "MobilePay_List", {vc("R_OpenID", 50), vc("R_SubOpenID", 50)});
    s << createTable(129, "Temp_MicroCloudPay",
                     {id(), nvc("BillType", 50), m("BillMoney"), m("PayMoney"), nvc("Explian", 300),
                      vc("UserCode", 8, Code), dt("ModiTime"), nvc("ComputerName", 50, Code), dt("R_Time"),
                      nvc("R_PayMode", 20), nvc("R_MobilePay_OrderID", 50), nvc("R_CardNo", 255),
                      nvc("R_IDCardNo", 255)});
    // This program's own steps after those of the older release: the
    // natural keys of the base schema.
    s << uniqueKey(130, "System_Setup", {QStringLiteral("Main_Item"), QStringLiteral("Sub_Item")});
    s << uniqueKey(131, "Cards", {QStringLiteral("CardNo")});
    s << uniqueKey(132, "Coupons", {QStringLiteral("CouponNo")});
    // What a grant of free units took off its line's amounts, so that giving
    // the grant back restores them exactly.
    s << addColumns(133, "OrderTemp_Calculate", {m("FreeMoney"), m("FreeHouseMoney")});
    // The card's end of validity before a top-up ("yyyy-mm-dd", "" when it
    // had none), so that reversing the top-up restores it exactly; records
    // from before this column are moved back by their months.
    s << addColumns(134, "Card_ACList", {vc("Old_EndDay", 20)});
    // The cashier's own look-ups, so that their cost follows a bill's or a
    // tag's lines rather than the size of the venue.
    s << call("WorkingBillIndexes", [](db::Database& db) {
        static const Index indexes[] = {
            {"IX_OrderTemp_UserCode", "OrderTemp", QStringLiteral("(UserCode)")},
            {"IX_OrderTemp_Calculate_UserCode", "OrderTemp_Calculate", QStringLiteral("(UserCode)")},
            {"IX_OrderTemp_MT_UserCode", "OrderTemp_MT", QStringLiteral("(UserCode, ComputerName)")},
            {"IX_Center_Orders_OrderID", "Center_Orders", QStringLiteral("(OrderID)")},
            {"IX_Center_Orders_HandCode", "Center_Orders", QStringLiteral("(HandCode)")},
            {"IX_Center_Orders_HouseCode", "Center_Orders", QStringLiteral("(HouseCode)")},
            {"IX_Center_Orders_EmpCode", "Center_Orders", QStringLiteral("(EmpCode)")},
            {"IX_Hand_Send_Recv_HandCode", "Hand_Send_Recv", QStringLiteral("(HandCode)")},
            // the bill numbering asks whether a code is held, under its lock
            {"IX_Bills_BillCode", "Bills", QStringLiteral("(BillCode)")},
            // the open lines (BillID 0, or -1 while held) among the settled
            // ones: the tree, a tag's or a room's open lines at settlement
            {"IX_Center_Orders_BillID", "Center_Orders", QStringLiteral("(BillID)")},
            // a bill's own rows, which its settlement, receipt and detail
            // read back by the bill
            {"IX_Orders_BillID", "Orders", QStringLiteral("(BillID)")},
            {"IX_Hand_Send_Recv_BillID", "Hand_Send_Recv", QStringLiteral("(BillID)")},
            {"IX_Card_UseList_BillID", "Card_UseList", QStringLiteral("(BillID)")},
            {"IX_Bills_Currency_BillID", "Bills_Currency", QStringLiteral("(BillID)")},
            // and those its receipt, detail and reversal read by the bill too
            {"IX_Orders_MTList_BillID", "Orders_MTList", QStringLiteral("(BillID)")},
            {"IX_XiaoFei_BillID", "XiaoFei", QStringLiteral("(BillID)")},
            {"IX_XiaoFei_Company_BillID", "XiaoFei_Company", QStringLiteral("(BillID)")},
            {"IX_Card_Item_UseList_BillID", "Card_Item_UseList", QStringLiteral("(BillID)")},
            {"IX_Hand_Deposit_RecvList_BillID", "Hand_Deposit_RecvList", QStringLiteral("(BillID)")},
            {"IX_Other_RecvList_BillID", "Other_RecvList", QStringLiteral("(BillID)")},
        };
        for (const Index& ix : indexes)
            if (db.tableExists(QString::fromLatin1(ix.table))) makeIndex(db, 0, ix, Failures::Quiet);
        // A tag's open visit, not every visit of a tag reused each day. SQLite
        // uses a partial index only where the statement repeats its condition
        // word for word, as every look-up of an open visit does.
        if (db.tableExists(QStringLiteral("Hand_Send_Recv")))
            makeIndex(db, 0,
                      {"IX_Hand_Send_Recv_OpenTag", "Hand_Send_Recv", QStringLiteral("(HandCode) WHERE BackTime IS NULL")},
                      Failures::Quiet);
        // The tree's rooms and technicians of the open lines: SQLite would
        // rather read every line in room order than sort the open ones
        // (PostgreSQL finds them by BillID above).
        if (db.engine() == db::Engine::Sqlite && db.tableExists(QStringLiteral("Center_Orders")))
            makeIndex(db, 0,
                      {"IX_Center_Orders_OpenRooms", "Center_Orders", QStringLiteral("(HouseCode, EmpCode) WHERE BillID <= 0")},
                      Failures::Quiet);
        return true;
    });
    // A card's rows by its number, an operation's payment lines by its
    // record, and a cashier's recent card operations: so that issuing, topping
    // up, reversing and the reversal list cost the same with a venue's whole
    // history of cards behind them.
    s << Step{135, QStringLiteral("indexes of the card ledgers"), [](db::Database& db) {
                  static const Index indexes[] = {
                      {"IX_Cards_IDCardNo", "Cards", QStringLiteral("(IDCardNo)")},
                      {"IX_Card_ACList_CardNo", "Card_ACList", QStringLiteral("(CardNo)")},
                      {"IX_Card_ACList_UserCode", "Card_ACList", QStringLiteral("(UserCode, ModiTime)")},
                      {"IX_Card_UseList_CardNo", "Card_UseList", QStringLiteral("(CardNo)")},
                      // a reversal finds the paying card's row by the operation's time
                      {"IX_Card_UseList_RecvTime", "Card_UseList", QStringLiteral("(RecvTime)")},
                      {"IX_Card_Item_Prices_CardNo", "Card_Item_Prices", QStringLiteral("(CardNo)")},
                      {"IX_Card_Item_UseList_CardNo", "Card_Item_UseList", QStringLiteral("(CardNo)")},
                      {"IX_Card_AC_QianKuan_CardNo", "Card_AC_QianKuan", QStringLiteral("(CardNo)")},
                      {"IX_Other_RecvList_SourceID", "Other_RecvList", QStringLiteral("(SourceID)")},
                      {"IX_MobilePay_List_Recv_SourceID", "MobilePay_List", QStringLiteral("(Recv_SourceID)")},
                  };
                  for (const Index& ix : indexes)
                      if (db.tableExists(QString::fromLatin1(ix.table))) makeIndex(db, 135, ix);
                  return true;
              }};
    // The points exchange that granted an item-ledger row, so that cancelling
    // the exchange takes back exactly its own items.
    s << addColumns(136, "Card_Item_UseList", {i("JFExchangeID")});
    // A cancellation finds its exchange's item rows without reading the
    // whole item ledger.
    s << Step{137, QStringLiteral("index of the item ledger by points exchange"), [](db::Database& db) {
                  if (!db.columnExists(QStringLiteral("Card_Item_UseList"), QStringLiteral("JFExchangeID"))) return true;
                  makeIndex(db, 137, {"IX_Card_Item_UseList_JFExchangeID", "Card_Item_UseList", QStringLiteral("(JFExchangeID)")});
                  return true;
              }};
    // The hand-tag lists find their open rows (deposits, tags out, BOSS
    // records, messages) and the last day's rows without reading the
    // history; a tag's deposits, leaves and messages are found by the tag,
    // a deposit's lines by the deposit.
    s << Step{138, QStringLiteral("indexes of the hand-tag lists"), [](db::Database& db) {
                  const bool pg = db.engine() == db::Engine::Postgres;
                  const Index indexes[] = {
                      {"IX_Hand_Deposit_ModiTime", "Hand_Deposit", QStringLiteral("(ModiTime)")},
                      {"IX_Hand_Deposit_HandCode", "Hand_Deposit", QStringLiteral("(HandCode)")},
                      {"IX_Hand_Deposit_RecvList_SourceID", "Hand_Deposit_RecvList", QStringLiteral("(SourceID)")},
                      // PostgreSQL plans the open deposits well only with the
                      // expression's own statistics; SQLite uses a partial index
                      // whose condition the list repeats word for word.
                      {"IX_Hand_Deposit_Open", "Hand_Deposit",
                       pg ? QStringLiteral("((RecvMoney <> ReturnMoney))")
                          : QStringLiteral("(ModiTime) WHERE (RecvMoney <> ReturnMoney) IS TRUE")},
                      {"IX_Hand_Send_Recv_Open", "Hand_Send_Recv", QStringLiteral("(BackTime) WHERE BackTime IS NULL")},
                      {"IX_Hand_Treat_Open", "Hand_Treat", QStringLiteral("(Pay_HandCode) WHERE RecvTime IS NULL AND CancelTime IS NULL")},
                      {"IX_Hand_Treat_ModiTime", "Hand_Treat", QStringLiteral("(ModiTime)")},
                      {"IX_Hand_Leave_Return_Leave", "Hand_Leave_Return", QStringLiteral("(Leave_ModiTime)")},
                      {"IX_Hand_Leave_Return_Tag", "Hand_Leave_Return", QStringLiteral("(Source_HandCode, Leave_ModiTime)")},
                      {"IX_Hand_Message_ModiTime", "Hand_Message", QStringLiteral("(ModiTime)")},
                      // Written exactly as the list writes it: SQLite uses an
                      // expression index only for the same expression.
                      {"IX_Hand_Message_IsOpen", "Hand_Message", QStringLiteral("((CASE WHEN BillID IS NULL AND CancelTime IS NULL THEN 1 ELSE 0 END))")},
                      {"IX_Hand_Message_HandCode", "Hand_Message", QStringLiteral("(HandCode)")},
                      {"IX_Hand_Message_BillID", "Hand_Message", QStringLiteral("(BillID)")},
                      {"IX_Orders_HandCode", "Orders", QStringLiteral("(HandCode)")},
                  };
                  for (const Index& ix : indexes)
                      if (db.tableExists(QString::fromLatin1(ix.table))) makeIndex(db, 138, ix);
                  return true;
              }};
    // One valid room-charge authorisation per guest account and one valid
    // binding per hand tag, also when two workstations save at once. Fails
    // (logged) only while duplicate valid rows are there.
    s << Step{139, QStringLiteral("one valid room-charge authorisation per account and tag"), [](db::Database& db) {
                  if (db.tableExists(QStringLiteral("HM_OtherSoftGZ")))
                      makeIndex(db, 139, {"UX_HM_OtherSoftGZ_Valid", "HM_OtherSoftGZ", QStringLiteral("(HM_ACID) WHERE State = 0"), true});
                  if (db.tableExists(QStringLiteral("HM_OtherSoftGZ_QVR")))
                      makeIndex(db, 139,
                                {"UX_HM_OtherSoftGZ_QVR_Valid", "HM_OtherSoftGZ_QVR", QStringLiteral("(HandCode) WHERE State = 0"), true});
                  return true;
              }};
    // A group booking's lines, tags and bookings due around now, found
    // without reading the venue's history of orders.
    s << Step{140, QStringLiteral("indexes of the group bookings' queries"), [](db::Database& db) {
                  // the index, and the columns it needs
                  static const struct {
                      Index index;
                      const char* columns;
                  } indexes[] = {
                      {{"IX_Orders_BookingNo", "Orders", QStringLiteral("(BookingNo)")}, "BookingNo"},
                      {{"IX_Center_Orders_ModiTime", "Center_Orders", QStringLiteral("(ModiTime)")}, "ModiTime"},
                      {{"IX_Center_Orders_HandCode_Unbilled", "Center_Orders", QStringLiteral("(HandCode, COALESCE(BillID, 0))")},
                       "HandCode,BillID"},
                      {{"IX_Group_Booking_HandCode_BookingNo", "Group_Booking_HandCode", QStringLiteral("(BookingNo, HandCode)")},
                       "BookingNo,HandCode"},
                      {{"IX_Group_Booking_HandCode_HandCode", "Group_Booking_HandCode", QStringLiteral("(HandCode)")}, "HandCode"},
                      {{"IX_Group_Booking_BookingDate", "Group_Booking", QStringLiteral("(BookingDate)")}, "BookingDate"},
                  };
                  for (const auto& ix : indexes) {
                      const QString table = QString::fromLatin1(ix.index.table);
                      if (!db.tableExists(table)) continue;
                      bool columns = true;
                      for (const QString& c : QString::fromLatin1(ix.columns).split(u','))
                          columns = columns && db.columnExists(table, c);
                      if (columns) makeIndex(db, 140, ix.index);
                  }
                  return true;
              }};
    // A collection's charges by the collection, a company's open charges and
    // a cashier's recent collections, flat in the history of receivables.
    s << Step{141, QStringLiteral("indexes of the contract receivables"), [](db::Database& db) {
                  if (db.tableExists(QStringLiteral("Contract_ARList"))) {
                      makeIndex(db, 141, {"IX_Contract_ARList_RecvID", "Contract_ARList", QStringLiteral("(RecvID)")});
                      makeIndex(db, 141,
                                {"IX_Contract_ARList_Open", "Contract_ARList", QStringLiteral("(ContractID) WHERE RecvTime IS NULL")});
                  }
                  if (db.tableExists(QStringLiteral("Contract_ARRecv")))
                      makeIndex(db, 141, {"IX_Contract_ARRecv_RecvUser", "Contract_ARRecv", QStringLiteral("(RecvUser, RecvTime)")});
                  return true;
              }};
    // A coupon sale's coupons by the sale (its reversal), and a cashier's
    // recent sales (the sale list), flat in the coupons on file.
    s << Step{142, QStringLiteral("indexes of the coupon sales"), [](db::Database& db) {
                  if (db.columnExists(QStringLiteral("Coupons"), QStringLiteral("SellID")))
                      makeIndex(db, 142, {"IX_Coupons_SellID", "Coupons", QStringLiteral("(SellID)")});
                  if (db.columnExists(QStringLiteral("Coupon_Sell"), QStringLiteral("SellUser")))
                      makeIndex(db, 142, {"IX_Coupon_Sell_SellUser", "Coupon_Sell", QStringLiteral("(SellUser, SellTime)")});
                  return true;
              }};
    // The mobile-payment window's unpaid list (recent submissions) and the
    // look-up of a mini-app order by the gateway's number, flat in the log.
    s << Step{143, QStringLiteral("indexes of the mobile-payment log"), [](db::Database& db) {
                  if (db.columnExists(QStringLiteral("MobilePay_List"), QStringLiteral("R_OrderID")))
                      makeIndex(db, 143, {"IX_MobilePay_List_R_OrderID", "MobilePay_List", QStringLiteral("(R_OrderID)")});
                  if (db.columnExists(QStringLiteral("MobilePay_List"), QStringLiteral("SubmitTime")))
                      makeIndex(db, 143, {"IX_MobilePay_List_SubmitTime", "MobilePay_List", QStringLiteral("(SubmitTime)")});
                  return true;
              }};
    // The shared-card lists filter on this workstation's confirmed rows
    // (the hub's 48 hours, the use-cancel list), flat in the table's history.
    s << Step{144, QStringLiteral("indexes of the shared-card operations"), [](db::Database& db) {
                  if (db.columnExists(QStringLiteral("CardShare_Client_OptList"), QStringLiteral("SourceRunTime")))
                      makeIndex(db, 144, {"IX_CardShare_Client_OptList_Source", "CardShare_Client_OptList",
                                          QStringLiteral("(SourceWKID, SourceRunTime)")});
                  // A confirmation finds the service's row by its GUID; the cancel
                  // window lists a cashier's own operations.
                  if (db.columnExists(QStringLiteral("CardShare_Client_OptList"), QStringLiteral("OptGUID")))
                      makeIndex(db, 144, {"IX_CardShare_Client_OptList_OptGUID", "CardShare_Client_OptList", QStringLiteral("(OptGUID)")});
                  if (db.columnExists(QStringLiteral("CardShare_Client_OptList"), QStringLiteral("UserCode")))
                      makeIndex(db, 144, {"IX_CardShare_Client_OptList_UserCode", "CardShare_Client_OptList",
                                          QStringLiteral("(UserCode, OptType)")});
                  return true;
              }};
    // The operation a card movement or an item-ledger row without a bill
    // belongs to (a collection, a top-up, the card paying for it, ...), so
    // that reversing one operation takes back exactly its own rows, never
    // those another operation of the same cashier wrote in the same second.
    // Rows written before stay without it.
    s << Step{145, QStringLiteral("the card ledgers' link to their operation"), [](db::Database& db) {
                  static const Index indexes[] = {
                      {"IX_Card_UseList_SourceID", "Card_UseList", QStringLiteral("(SourceID)")},
                      {"IX_Card_Item_UseList_SourceID", "Card_Item_UseList", QStringLiteral("(SourceID)")},
                  };
                  for (const Index& ix : indexes) {
                      const QString table = QString::fromLatin1(ix.table);
                      if (!db.tableExists(table)) continue;
                      if (!db.columnExists(table, QStringLiteral("SourceID")))
                          attempt(db, 145, table,
                                  db.dialect().addColumnSql(table, QStringLiteral("SourceID"),
                                                            typeSql(db.dialect(), col("SourceID", T::Int))));
                      if (db.columnExists(table, QStringLiteral("SourceID")))
                          makeIndex(db, 145, ix);
                  }
                  return true;
              }};
    // The stamp a write of a working row sets to an ID of its own, so that
    // a commit whose answer was lost can be looked up by it: a tip added to
    // a technician's row (which changes only its amount), a card item taken
    // on a line (rows without an identity).
    s << Step{146, QStringLiteral("the working rows' commit stamps"), [](db::Database& db) {
                  for (const char* t : {"XiaoFei_RecvTemp", "Card_Item_RecvTemp"}) {
                      const QString table = QString::fromLatin1(t);
                      if (db.tableExists(table) && !db.columnExists(table, QStringLiteral("CommitMark")))
                          attempt(db, 146, table,
                                  db.dialect().addColumnSql(table, QStringLiteral("CommitMark"),
                                                            typeSql(db.dialect(), vc("CommitMark", 36))));
                  }
                  return true;
              }};
    // The keys that prove a money operation went in (CommitKeys.h). A login
    // that may not make or write the table leaves the tills working without
    // keys, and the administrator is told what to run.
    s << Step{147, QStringLiteral("the commit keys"), [](db::Database& db) {
                  if (!commitkeys::tableThere(db)) {
                      try {
                          db.exec(commitkeys::createTableSql(db.dialect()));
                      } catch (const db::DbError& e) {
                          if (db.engine() != db::Engine::Postgres || e.code() != QLatin1StringView("42501")) throw;
                          tellCommitKeysAdministrator(db, false);
                          return true;
                      }
                      // With its table only: a table the administrator made
                      // is another login's, whose index this login may not
                      // even name (PostgreSQL asks for the owner first).
                      attempt(db, 147, QString::fromLatin1(commitkeys::kTable), commitkeys::createIndexSql());
                  }
                  if (!commitkeys::writable(db)) tellCommitKeysAdministrator(db, true);
                  return true;
              }};
    // SQLite ignores declared text widths: an over-long text that PostgreSQL
    // refuses, rolling the operation back, would be kept. Checks made from
    // the declared widths refuse it there too (nothing on PostgreSQL).
    // Last, so that they see every table and column added above.
    s << Step{148, QStringLiteral("text widths refused as declared"), [](db::Database& db) {
                  QHash<QString, int> wider;
                  for (const Widening& w : Widenings)
                      wider.insert(QString::fromLatin1(w.table).toLower() + u'.' + QString::fromLatin1(w.column).toLower(),
                                   w.width);
                  for (const QString& sql : db.dialect().textWidthSql(db, wider))
                      attempt(db, 148, {}, sql);
                  return true;
              }};
    return s;
}

} // namespace

void setHotelTableSetup(std::function<void()> setup)
{
    hotelSetup() = std::move(setup);
}

namespace upgrade {

const QList<Step>& steps()
{
    static const QList<Step> s = buildSteps();
    return s;
}

const Step* step(int number)
{
    if (number <= 0) return nullptr;
    for (const Step& s : steps())
        if (s.number == number) return &s;
    return nullptr;
}

bool run(db::Database& db)
{
    Refusals refused;
    const QScopedValueRollback collecting(refusedNow, &refused);
    bool goOn = true;
    for (const Step& s : steps()) {
        // Best effort: a step that cannot apply is skipped, its reason logged.
        try {
            goOn = s.run(db);
        } catch (const db::DbError& e) {
            if (!refusedForRights(db, e, {}, e.statement())) logFailure(s.number, s.what, e.statement(), e.reason());
        } catch (const std::exception& e) {
            logFailure(s.number, s.what, QString(), QString::fromLocal8Bit(e.what()));
        } catch (...) {
            logFailure(s.number, s.what, QString(), QStringLiteral("未知错误"));
        }
        if (!goOn) break;
    }
    tellRefusals(db, refused);
    return goOn;
}

} // namespace upgrade

bool UpdateDataBase()
{
    if (!db::hasAdoConn()) return true;
    return upgrade::run(db::AdoConn());
}
