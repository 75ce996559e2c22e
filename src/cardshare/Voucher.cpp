/*
 * Keeps a bill's list of shared-card vouchers as text and turns it back into table rows.
 * VoucherIds parses the text into numbers to bind, ChosenVouchers reads those still free, and
 * TotalVouchers rebuilds sums and list from the rows read. VoucherChoices offers further free
 * ones, and ReadChosenVoucher checks a single one again by ID.
 */
#include "cardshare/Voucher.h"

#include "cardshare/CardUse.h"
#include "platform/db/Database.h"
#include "platform/db/Placeholders.h"

#include <QRegularExpression>

namespace cardshare {

namespace {

// Free: not taken, not claimed, not cancelled, confirmed, made here.
QString freeVoucher(db::Database& db)
{
    // The ? is the workstation, so a statement that begins with this condition must bind localWkid
    // first. COALESCE lets NULL count as not taken and not cancelled.
    return QStringLiteral("COALESCE(RecvBillID, 0) = 0 AND OptType = 3 AND COALESCE(CancelSourceGUID, '') = '' AND %1 "
                          "AND SourceWKID = ?")
        .arg(ConfirmedCondition(db));
}

} // namespace

QString AddVoucherTerm(const QString& idList, qint64 id)
{
    // 5 and then 7 give " ID=5 Or  ID=7"; the second space after Or is the term's own leading one.
    return idList + (idList.isEmpty() ? QString() : QStringLiteral(" Or ")) + QStringLiteral(" ID=") +
           QString::number(id);
}

QList<qint64> VoucherIds(const QString& idList)
{
    static const QRegularExpression term(QStringLiteral("ID\\s*=\\s*(\\d+)"), QRegularExpression::CaseInsensitiveOption);
    QList<qint64> ids;
    auto it = term.globalMatch(idList);
    while (it.hasNext()) {
        bool ok = false;
        // Digits too long for 64 bits fail to convert and are skipped; a repeated ID keeps its
        // first place only.
        const qint64 id = it.next().captured(1).toLongLong(&ok);
        if (ok && !ids.contains(id)) ids << id;
    }
    return ids;
}

db::RecordSet ChosenVouchers(db::Database& db, const QString& idList, qint32 localWkid)
{
    const QList<qint64> ids = VoucherIds(idList);
    if (ids.isEmpty()) return db.query(QStringLiteral("SELECT * FROM CardShare_Client_OptList WHERE ID = 0"));
    QVariantList params{localWkid};
    for (qint64 id : ids) params << id;
    return db.query(QStringLiteral("SELECT * FROM CardShare_Client_OptList WHERE %1 AND ID IN (%2) ORDER BY CardNo, ID")
                        .arg(freeVoucher(db), db::placeholders(ids.size())),
                    params);
}

void TotalVouchers(const db::RecordSet& vouchers, RemoteCardPay& pay)
{
    // Built anew from the rows, so a voucher ChosenVouchers no longer returned leaves the list
    // too: of 5 and 7 with 7 taken, the count is 1 and the list " ID=5".
    pay.OptCount = QString::number(vouchers.size());
    pay.OptIDList.clear();
    pay.UseMoney = pay.UseGiftMoney = pay.GainJiFen = Money();
    for (int i = 0; i < vouchers.size(); ++i) {
        const db::Row& r = vouchers.at(i);
        pay.UseMoney += r.money(QStringLiteral("UseMoney"));
        pay.UseGiftMoney += r.money(QStringLiteral("UseGiftMoney"));
        pay.GainJiFen += r.money(QStringLiteral("GainJiFen"));
        pay.OptIDList = AddVoucherTerm(pay.OptIDList, r.toInt(QStringLiteral("ID")));
    }
}

db::RecordSet VoucherChoices(db::Database& db, qint32 localWkid, const QString& userCode, const QString& idList,
                             const QString& now)
{
    // Bound in the order of the question marks: workstation, user, time limit, then the listed
    // IDs. A null QString would be bound as SQL NULL, which equals nothing. At 12:00:00 another
    // operator's row must date from 11:50:00 or before.
    QVariantList params{localWkid, userCode.isNull() ? QStringLiteral("") : userCode, ShiftTime(now, -600)};
    QString notListed;
    const QList<qint64> ids = VoucherIds(idList);
    if (!ids.isEmpty()) {
        notListed = QStringLiteral(" AND ID NOT IN (%1)").arg(db::placeholders(ids.size()));
        for (qint64 id : ids) params << id;
    }
    return db.query(QStringLiteral("SELECT * FROM CardShare_Client_OptList WHERE %1 "
                                   "AND (UserCode = ? OR SourceRunTime <= ?)%2 ORDER BY SourceRunTime DESC, ID DESC")
                        .arg(freeVoucher(db), notListed),
                    params);
}

QString ReadChosenVoucher(db::Database& db, qint64 id, ChosenVoucher& out)
{
    const db::RecordSet rows = db.query(
        QStringLiteral("SELECT ID, TagWKID, CardType, CardBrokeRate, UseMoney, UseGiftMoney, RecvBillID, "
                       "CancelSourceGUID FROM CardShare_Client_OptList WHERE OptType = 3 AND ID = ?"),
        {id});
    if (rows.isEmpty()) return QStringLiteral("该支付凭证记录未找到");
    const db::Row& r = rows.first();
    if (r.toInt(QStringLiteral("RecvBillID")) > 0) return QStringLiteral("该支付凭证记录已被其它操作员使用");
    // Claimed by a cancel whose answer never came: as good as cancelled.
    if (!r.text(QStringLiteral("CancelSourceGUID")).isEmpty() || r.toInt(QStringLiteral("RecvBillID")) == ClaimedForCancel)
        return QStringLiteral("该支付凭证记录已被撤消");
    // Filled only after the checks, so a refusal leaves the caller's record as it was.
    out = ChosenVoucher{};
    out.id = id;
    out.cardWkid = qint32(r.toInt(QStringLiteral("TagWKID")));
    out.cardType = r.text(QStringLiteral("CardType"));
    out.brokeRate = r.isNull(QStringLiteral("CardBrokeRate")) ? Money::fromInt(1) : r.money(QStringLiteral("CardBrokeRate"));
    out.useMoney = r.money(QStringLiteral("UseMoney"));
    out.useGiftMoney = r.money(QStringLiteral("UseGiftMoney"));
    return {};
}

} // namespace cardshare
