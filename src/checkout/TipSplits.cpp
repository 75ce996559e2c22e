/*
 * Reads and edits one till's working tip rows for the tip windows. The two line readers share
 * splitLines and the two edit functions share editLine, so technician and company lines are
 * handled alike apart from the employee and source. An edit takes a line read earlier, converts
 * the typed text through EditSplitAmount at the method's current rate, and writes both amounts to
 * the row found by ID and till.
 */
#include "checkout/TipSplits.h"

#include "core/Rounding.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/db/RecordSet.h"

namespace checkout {

namespace {

// Takes the user first and the computer second, so the values must follow in that order. The outer
// spaces matter, as the text is joined straight onto other SQL.
const QString TillCond = QStringLiteral(" UserCode=? AND Computer_Name=? ");

QList<TipSplitLine> splitLines(db::Database& db, const QString& sql, const QVariantList& args, bool withEmp)
{
    QList<TipSplitLine> out;
    for (const db::Row& r : db.query(sql, args)) {
        TipSplitLine l;
        l.id = r.toInt(QStringLiteral("ID"));
        l.payMentCode = r.text(QStringLiteral("PayMentCode"));
        l.currency = r.money(QStringLiteral("XiaoFei_Money"));
        l.home = r.money(QStringLiteral("Exchange_Money"));
        // The company query selects neither column; its lines keep the defaults, an empty code and
        // source 0.
        if (withEmp) {
            l.empCode = r.text(QStringLiteral("EmpCode"));
            l.sourceId = r.toInt(QStringLiteral("SourceID"));
        }
        out.append(l);
    }
    return out;
}

std::optional<SplitAmounts> editLine(db::Database& db, const QString& table, const QString& extraCond,
                                     const Till& till, const TipSplitLine& line, SplitColumn column,
                                     const QString& text, int mode)
{
    const auto amounts = EditSplitAmount(text, column, PaymentRate(db, line.payMentCode), mode);
    if (!amounts) return std::nullopt;
    // The line in hand may be old, so the till and extraCond are tested on the stored row too. A
    // row deleted meanwhile, held by another till or barred by extraCond is not changed, and the
    // caller gets nullopt.
    const int n = db.exec(QStringLiteral("UPDATE ") + table
                              + QStringLiteral(" SET XiaoFei_Money=?, Exchange_Money=? WHERE ID=? AND") + TillCond
                              + extraCond,
                          {amounts->currency.toDb(), amounts->home.toDb(), line.id, till.user, till.computer});
    if (n != 1) return std::nullopt;
    return amounts;
}

} // namespace

QList<TechnicianTipRow> TechnicianTipRows(db::Database& db, const Till& till)
{
    QList<TechnicianTipRow> out;
    const db::RecordSet rs = db.query(QStringLiteral("SELECT EmpCode, XiaoFei FROM XiaoFei_RecvTemp WHERE"
                                                     " COALESCE(XiaoFei,0)>0 AND") + TillCond
                                          + QStringLiteral("ORDER BY EmpCode"),
                                      {till.user, till.computer});
    for (const db::Row& r : rs) out.append({r.text(QStringLiteral("EmpCode")), r.money(QStringLiteral("XiaoFei"))});
    return out;
}

QList<TipSplitLine> TechnicianSplitLines(db::Database& db, const Till& till, const QString& empCode)
{
    return splitLines(db,
                      QStringLiteral("SELECT ID, PayMentCode, XiaoFei_Money, EmpCode, Exchange_Money, SourceID"
                                     " FROM XiaoFei_RecvTemp_List WHERE EmpCode=? AND") + TillCond
                          + QStringLiteral("ORDER BY PayMentCode, SourceID, ID"),
                      {empCode, till.user, till.computer}, true);
}

QList<TipSplitLine> CompanySplitLines(db::Database& db, const Till& till)
{
    return splitLines(db,
                      QStringLiteral("SELECT ID, PayMentCode, XiaoFei_Money, Exchange_Money"
                                     " FROM XiaoFei_Company_RecvTemp WHERE") + TillCond
                          + QStringLiteral("ORDER BY PayMentCode, ID"),
                      {till.user, till.computer}, false);
}

QMap<QString, QString> PaymentNames(db::Database& db, bool inUseOnly)
{
    QMap<QString, QString> names;
    const QString where = inUseOnly ? QStringLiteral(" WHERE COALESCE(Use_Disabled,0)=0") : QString();
    // A NULL Use_Disabled counts as in use. If a code came twice, the later name would replace the
    // earlier one.
    for (const db::Row& r : db.query(QStringLiteral("SELECT PayMentCode, PayMentName FROM PayMents") + where
                                     + QStringLiteral(" ORDER BY PayMentCode")))
        names.insert(r.text(QStringLiteral("PayMentCode")), r.text(QStringLiteral("PayMentName")));
    return names;
}

int ExchangeRoundMode(db::Database& db)
{
    // Mode 2 serves twice, as the default handed to the lookup and as the fallback for a value
    // that is no number. By the option text, 12.30 becomes 13 in mode 0, 12 in modes 1 and 2, and
    // stays 12.30 in mode 99.
    return RoundModeOf(GetSystemSetup(db, QStringLiteral("收银"), QStringLiteral("币种兑换的取整方式"), QStringLiteral("2"),
                                      QStringLiteral("0:含角加一元,1:尾数<0.9时舍去角分取整至元,"
                                                     "2:四舍五入取整至元,99:不取整")),
                       2);
}

std::optional<SplitAmounts> EditTechnicianSplitLine(db::Database& db, const Till& till, const TipSplitLine& line,
                                                    SplitColumn column, const QString& text, int mode)
{
    // The card-paid share follows the card amount alone.
    if (line.sourceId == 1) return std::nullopt;
    // The source is tested again on the stored row, not just on the copy above; COALESCE makes a
    // NULL source count as not card-paid.
    return editLine(db, QStringLiteral("XiaoFei_RecvTemp_List"), QStringLiteral(" AND COALESCE(SourceID,0)<>1"), till,
                    line, column, text, mode);
}

std::optional<SplitAmounts> EditCompanySplitLine(db::Database& db, const Till& till, const TipSplitLine& line,
                                                 SplitColumn column, const QString& text, int mode)
{
    return editLine(db, QStringLiteral("XiaoFei_Company_RecvTemp"), QString(), till, line, column, text, mode);
}

} // namespace checkout
