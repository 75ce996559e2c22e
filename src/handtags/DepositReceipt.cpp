/*
 * Gathers deposits with their sums per payment method into report rows and prints them as one
 * receipt. PrintDepositReceipts checks for the template, builds the data and turns failures into a
 * message and a false result. When the outcome of a commit is unknown, DepositSlip stores the
 * deposit IDs as JSON; OfferDepositSlip later reads them back through DepositSlipIds and prints
 * along the same path.
 */
#include "handtags/DepositReceipt.h"

#include "commitoutcome/CommitOutcome.h"
#include "core/Failures.h"
#include "commitoutcome/KeptCommits.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/printing/Printing.h"
#include "settlement/CheckSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

namespace handtags {

// The database does the summing, so takings and refunds of a method come out as one net figure.
// The name is then looked up once per method.
QVector<DepositMethodSum> GetReportRecvList(db::Database& db, qint64 depositId)
{
    const db::RecordSet rs = db.query(QStringLiteral("SELECT PayMentCode, SUM(Cy_Money) AS Cy FROM Hand_Deposit_RecvList "
                                                     "WHERE SourceID = ? GROUP BY PayMentCode ORDER BY PayMentCode"),
                                      {depositId});
    QVector<DepositMethodSum> out;
    for (const db::Row& r : rs) {
        const QString code = r.text(QStringLiteral("PayMentCode"));
        out.append({code, settlement::PayMentName(db, code), r.money(QStringLiteral("Cy"))});
    }
    return out;
}

report::ReportData DepositReceiptData(db::Database& db, const QVector<qint64>& depositIds)
{
    report::ReportData data;
    QList<report::Fields> lines;
    for (const qint64 id : depositIds) {
        const db::RecordSet rs = db.query(
            QStringLiteral("SELECT D.HandCode, D.RecvMoney, D.ReturnMoney, D.UserCode, D.ModiTime, U.ChineseName "
                           "FROM Hand_Deposit D LEFT JOIN Users U ON U.UserCode = D.UserCode WHERE D.ID = ?"),
            {id});
        // One missing deposit abandons the whole receipt, so a refund over several deposits is
        // never printed with some of them left out.
        if (rs.isEmpty()) throw report::ReportError(QStringLiteral("找不到押金记录 ") + QString::number(id));
        const db::Row& d = rs.first();
        const Money recv = d.money(QStringLiteral("RecvMoney"));
        const Money returned = d.money(QStringLiteral("ReturnMoney"));
        const QString name = d.text(QStringLiteral("ChineseName"));
        // Heading and method rows share one list, told apart by their fields: "deposit" here,
        // "method" below. With 200 received and 50 returned, "open" is 150. The user's code stands
        // in when no name is found.
        lines.append({{QStringLiteral("deposit"), QStringLiteral("1")},
                      {QStringLiteral("id"), QString::number(id)},
                      {QStringLiteral("hand"), d.text(QStringLiteral("HandCode"))},
                      {QStringLiteral("recv"), recv.toString()},
                      {QStringLiteral("returned"), returned.toString()},
                      {QStringLiteral("open"), (recv - returned).toString()},
                      {QStringLiteral("user"), name.isEmpty() ? d.text(QStringLiteral("UserCode")) : name},
                      {QStringLiteral("time"), d.text(QStringLiteral("ModiTime"))}});
        for (const DepositMethodSum& m : GetReportRecvList(db, id))
            lines.append({{QStringLiteral("method"), m.payMentName.isEmpty() ? m.payMentCode : m.payMentName},
                          {QStringLiteral("sum"), m.sum.toString()}});
    }
    data.lists.insert(QStringLiteral("lines"), lines);
    return data;
}

bool PrintDepositReceipt(db::Database& db, qint64 depositId, const QString& caption, bool applyPrintMode)
{
    // A single deposit is a list of one, so both entry points behave alike.
    return PrintDepositReceipts(db, {depositId}, caption, applyPrintMode);
}

bool PrintDepositReceipts(db::Database& db, const QVector<qint64>& depositIds, const QString& caption,
                          bool applyPrintMode)
{
    const QString path = QDir(report::reportFolder()).filePath(DepositReceiptFile);
    // Tested before any query runs, so a missing template gets its own message naming the expected
    // path.
    if (!QFileInfo::exists(path)) {
        box::MsgBox(QStringLiteral("没有找到报表文件 ") + QDir::toNativeSeparators(path) +
                        QStringLiteral(" ,不可以打印报表"),
                    box::vbInformation, caption);
        return false;
    }
    QString reason;
    try {
        report::PrintTarget target;
        target.title = caption;
        if (applyPrintMode) {
            const QString mode = GetSystemSetup(db, QStringLiteral("收银"), QStringLiteral("押金单打印模式"),
                                                QStringLiteral("1"), QStringLiteral("1:先预览再打印  2:直接打印"));
            // The setting is compared as a number rather than as text. Other values leave the
            // target's default destination.
            if (Money::parse(mode) == Money::fromInt(2)) target.destination = report::Destination::Printer;
        }
        // The data is built inside the try block, so a failed query or a missing deposit is
        // reported like a failed print.
        report::printTemplate(DepositReceiptFile, DepositReceiptData(db, depositIds), target);
        return true;
    } catch (const report::ReportError& e) {
        // The specific types come before std::exception, since the first matching handler wins. A
        // report error supplies its own reason; the others go through CashierReason.
        reason = e.reason();
    } catch (const db::DbError& e) {
        reason = CashierReason(e);
    } catch (const std::exception& e) {
        reason = CashierReason(e);
    }
    box::MsgBox(report::PrintFailedText + u'\n' + reason, box::vbCritical, caption);
    return false;
}

QJsonObject DepositSlip(const CommitOutcomeUnknown& unknown)
{
    // A taking notes the deposit it went into; a refund every deposit it drew on.
    QVector<qint64> ids;
    // The type of the note tells the two cases apart. With neither present the list stays empty,
    // and OfferDepositSlip then does nothing.
    if (const qint64* taken = unknown.noted<qint64>()) ids = {*taken};
    if (const QVector<qint64>* drawn = unknown.noted<QVector<qint64>>()) ids = *drawn;
    QJsonArray deposits;
    // Stored as text because a JSON number read as a double is exact only up to 2^53, while IDs
    // are 64-bit.
    for (const qint64 id : std::as_const(ids)) deposits.append(QString::number(id));
    return {{QStringLiteral("deposits"), deposits}};
}

QVector<qint64> DepositSlipIds(const QJsonObject& slip)
{
    QVector<qint64> ids;
    for (const QJsonValue& v : slip.value(QStringLiteral("deposits")).toArray()) {
        bool ok = false;
        const qint64 id = v.toString().toLongLong(&ok);
        // Unusable entries are skipped, not reported: "12", "x" and "0" yield just 12. An ID
        // stored as a JSON number is dropped too, because toString() returns an empty string for
        // it.
        if (ok && id > 0) ids << id;
    }
    return ids;
}

void OfferDepositSlip(db::Database& db, const KeptCommit& kept)
{
    const QVector<qint64> ids = DepositSlipIds(kept.slip);
    // The IDs are tested first, so the user isn't asked about a receipt that has nothing to print.
    if (ids.isEmpty() || !AskKeptSlip(kept)) return;
    // The result can be ignored, as PrintDepositReceipts has already shown the message for a
    // failure it returns as false.
    PrintDepositReceipts(db, ids, kept.caption, true);
}

} // namespace handtags
