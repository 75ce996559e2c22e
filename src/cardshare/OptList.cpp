/*
 * Builds and runs the queries behind the list of shared-card operations, and translates stored
 * codes for display. The list and its totals both take their WHERE clause from hubCondition, so
 * the same filter selects the same rows for both. An empty `since` is filled from the database
 * clock by withSince just before a query runs; the statement builders themselves do not fill it.
 * OptRowStateOf classifies a single row, and LoadOptListNames supplies the names for workstations,
 * card types and users.
 */
#include "cardshare/OptList.h"

#include "platform/db/Database.h"

namespace cardshare {

namespace {

struct Named {
    OptType code;
    const char* name;
};

// The one source of the codes, their names and their display order; OptTypes, OptTypeName and
// OptTypeValueList all read it.
const Named Names[] = {
    {OptType::CardReg, "发行"},  {OptType::CardRegCancel, "发行撤消"}, {OptType::CardAC, "充值"},
    {OptType::CardACCancel, "充值撤消"}, {OptType::CardUse, "消费"},   {OptType::CardUseCancel, "消费撤消"},
};

// The rows this workstation confirmed since the filter's moment, then the
// chosen filters. SourceRunTime is a date-time column: a
// confirmed row has one, an unconfirmed row Null (or, on SQLite, '', which
// never compares as later than a moment).
OptListStatement hubCondition(const HubListFilter& f)
{
    OptListStatement s;
    // Parameters are bound by position, so each condition added below must append its value in the
    // same step. With tagWkid 3, no card number and optType 1, the parameters are since, ownWkid,
    // 3, 1.
    s.sql = QStringLiteral(" WHERE SourceRunTime IS NOT NULL AND SourceRunTime >= ? AND SourceWKID = ?");
    s.params = {f.since, f.ownWkid};
    if (f.tagWkid) {
        s.sql += QStringLiteral(" AND TagWKID = ?");
        s.params << *f.tagWkid;
    }
    if (!f.cardNo.isEmpty()) {
        s.sql += QStringLiteral(" AND CardNo = ?");
        s.params << f.cardNo;
    }
    if (f.optType) {
        s.sql += QStringLiteral(" AND OptType = ?");
        s.params << *f.optType;
    }
    return s;
}

HubListFilter withSince(db::Database& db, HubListFilter f)
{
    // Each call with an empty `since` reads the clock again. A caller that wants list and totals
    // over exactly the same period sets it once beforehand.
    if (f.since.isEmpty()) f.since = HubListSince(db);
    return f;
}

} // namespace

const QVector<OptType>& OptTypes()
{
    static const QVector<OptType> codes = [] {
        QVector<OptType> v;
        for (const Named& n : Names) v << n.code;
        return v;
    }();
    return codes;
}

QString OptTypeName(int code)
{
    for (const Named& n : Names)
        if (static_cast<int>(n.code) == code) return QString::fromUtf8(n.name);
    return {};
}

QVector<QPair<QString, QString>> OptTypeValueList()
{
    QVector<QPair<QString, QString>> list;
    for (const Named& n : Names) list.append({QString::number(static_cast<int>(n.code)), QString::fromUtf8(n.name)});
    return list;
}

bool IsCancelOpt(int code)
{
    return code == static_cast<int>(OptType::CardRegCancel) || code == static_cast<int>(OptType::CardACCancel)
           || code == static_cast<int>(OptType::CardUseCancel);
}

OptRowState OptRowStateOf(const db::Row& row)
{
    // The order of these tests matters. An unstamped row is unconfirmed whatever else it holds,
    // and cancel rows must be recognised before CancelSourceGUID is looked at, because they carry
    // one too and would otherwise count as Cancelled.
    if (row.text(QStringLiteral("SourceRunTime")).trimmed().isEmpty()) return OptRowState::Unconfirmed;
    const int type = static_cast<int>(row.toInt(QStringLiteral("OptType")));
    if (IsCancelOpt(type)) return OptRowState::Confirmed;
    if (!row.text(QStringLiteral("CancelSourceGUID")).trimmed().isEmpty()) return OptRowState::Cancelled;
    if (type != static_cast<int>(OptType::CardUse)) return OptRowState::Confirmed;
    // Only confirmed, uncancelled uses get this far. A Null or 0 RecvBillID is expected to mean
    // that no bill has taken the row: 0 gives Voucher, 17 gives Taken.
    return row.toInt(QStringLiteral("RecvBillID")) > 0 ? OptRowState::Taken : OptRowState::Voucher;
}

OptListStatement HubListQuery(const HubListFilter& filter)
{
    OptListStatement s = hubCondition(filter);
    // WKCardType must be put together exactly as the keys in LoadOptListNames: workstation 3 with
    // card type A gives "3@A" in both places.
    s.sql = QStringLiteral("SELECT *, CAST(TagWKID AS VARCHAR(20)) || '@' || CardType AS WKCardType "
                           "FROM CardShare_Client_OptList")
            + s.sql + QStringLiteral(" ORDER BY ID");
    return s;
}

OptListStatement HubTotalsQuery(const HubListFilter& filter)
{
    OptListStatement s = hubCondition(filter);
    s.sql = QStringLiteral("SELECT SUM(ACSellPrice) AS ACSellPrice, SUM(UseMoney) AS UseMoney, "
                           "SUM(UseGiftMoney) AS UseGiftMoney FROM CardShare_Client_OptList")
            + s.sql;
    return s;
}

QString HubListSince(db::Database& db)
{
    // The first 19 characters are exactly "yyyy-mm-dd hh:mm:ss"; any fraction of a second is cut
    // off.
    return db.scalar(QStringLiteral("SELECT DATEADD('hour', -%1, GETDATE())").arg(HubListHours)).toString().left(19);
}

db::RecordSet QueryHubList(db::Database& db, const HubListFilter& filter)
{
    const OptListStatement s = HubListQuery(withSince(db, filter));
    return db.query(s.sql, s.params);
}

HubTotals QueryHubTotals(db::Database& db, const HubListFilter& filter)
{
    const OptListStatement s = HubTotalsQuery(withSince(db, filter));
    const db::RecordSet rows = db.query(s.sql, s.params);
    HubTotals t;
    // A SUM without GROUP BY yields one row even when nothing matches, so this is only a guard
    // before first().
    if (rows.isEmpty()) return t;
    const db::Row& r = rows.first();
    t.acSellPrice = r.money(QStringLiteral("ACSellPrice"));
    t.useMoney = r.money(QStringLiteral("UseMoney"));
    t.useGiftMoney = r.money(QStringLiteral("UseGiftMoney"));
    return t;
}

QStringList OptListIndexes()
{
    // The column compared for equality comes first and the range column second, so one
    // workstation's rows lie together in time order.
    return {QStringLiteral("CREATE INDEX IF NOT EXISTS IX_CardShare_Client_OptList_Source "
                           "ON CardShare_Client_OptList (SourceWKID, SourceRunTime)")};
}

OptListNames LoadOptListNames(db::Database& db)
{
    OptListNames n;
    for (const db::Row& r : db.query(QStringLiteral("SELECT WorkStationID, WorkStationName "
                                                     "FROM CardShare_Client_WorkstationList ORDER BY WorkStationID")))
        n.workstations.append({static_cast<int>(r.toInt(QStringLiteral("WorkStationID"))),
                               r.text(QStringLiteral("WorkStationName"))});
    // The type code alone is not a sufficient key, since two workstations may use the same code
    // for different types; hence the workstation number in front.
    for (const db::Row& r :
         db.query(QStringLiteral("SELECT WKID, CardType, CardTypeName FROM CardShare_Client_CardType")))
        n.cardTypes.append({QString::number(r.toInt(QStringLiteral("WKID"))) + QLatin1Char('@')
                                + r.text(QStringLiteral("CardType")),
                            r.text(QStringLiteral("CardTypeName"))});
    for (const db::Row& r : db.query(QStringLiteral("SELECT usercode, ChineseName FROM Users ORDER BY usercode")))
        n.users.append({r.text(QStringLiteral("usercode")),
                        r.text(QStringLiteral("usercode")) + QStringLiteral(" (") + r.text(QStringLiteral("ChineseName"))
                            + QLatin1Char(')')});
    return n;
}

} // namespace cardshare
