#include "cardshare/CardUse.h"

#include "cardshare/KeptCompletion.h"
#include "commitoutcome/CommitOutcome.h"
#include "core/Failures.h"
#include "commitoutcome/KeptCommits.h"
#include "platform/db/Database.h"

#include <QDateTime>

namespace cardshare {

namespace {

const QString TimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
const QString Failed = QStringLiteral("操作失败！\r\n\r\n");
const QString StampFailed = QStringLiteral("处理时出错，原因：\r\n");

// Another station or window changed a row between the checks and the stamp.
const QString RowChanged = QStringLiteral("操作记录已被其它操作改变");

Confirmation refused(const QString& message)
{
    Confirmation c;
    c.message = message;
    return c;
}

Confirmation stampError(const QString& reason)
{
    Confirmation c;
    c.dbError = true;
    c.message = StampFailed + reason;
    return c;
}

QVariant text(const QString& s) { return s.isNull() ? QStringLiteral("") : s; }

void expectOne(int changed)
{
    if (changed != 1) throw db::DbError(RowChanged);
}

// A stamp whose commit went unanswered and could not be looked up: neither
// done nor undone, kept as `request` until the station knows.
Confirmation notKnown(db::Database& db, const CommitParticulars& request, const QString& caption,
                      const CommitOutcomeUnknown& e)
{
    // Found in, the service is told the row is complete, as the window
    // tells it after a commit it knows of.
    QJsonObject slip;
    if (const Confirmation* noted = e.noted<Confirmation>())
        slip = CompletionSlip({noted->idCardNo, noted->cardNo, noted->stampTime, noted->guid});
    Confirmation c;
    c.outcomeUnknown = true;
    c.message = KeptCommits::keep(db, request, e, caption.isEmpty() ? request.operation : caption, slip);
    return c;
}

// A row this stamp confirmed: it was unconfirmed before, and only the
// stamp that holds the request's GUID confirms it.
CommitMark stampedRow(db::Database& db, qint64 id)
{
    return {QStringLiteral("CardShare_Client_OptList"), QStringLiteral("ID = ? AND ") + ConfirmedCondition(db), {id}};
}

} // namespace

QString ConfirmedCondition(db::Database& db)
{
    return db.engine() == db::Engine::Sqlite ? QStringLiteral("(SourceRunTime IS NOT NULL AND SourceRunTime <> '')")
                                             : QStringLiteral("SourceRunTime IS NOT NULL");
}

QString UnconfirmedCondition(db::Database& db)
{
    return db.engine() == db::Engine::Sqlite ? QStringLiteral("(SourceRunTime IS NULL OR SourceRunTime = '')")
                                             : QStringLiteral("SourceRunTime IS NULL");
}

QString ShiftTime(const QString& now, int seconds)
{
    return QDateTime::fromString(now.left(19), TimeFormat).addSecs(seconds).toString(TimeFormat);
}

// ---- the debit ----

namespace {

// One try at the stamp of a debit; a refusal goes to `refusal`.
Confirmation stampUse(db::Database& db, const UseAsked& asked, const QString& replyGuid, const QString& now,
                      CommitWatch<Confirmation>& watch, std::optional<Confirmation>& refusal)
{
    // A refusal is the caller's to return; the transaction rolls back.
    const auto refused = [&](const QString& message) {
        refusal = cardshare::refused(message);
        return Confirmation{};
    };
    refusal.reset();
    db::Transaction t(db);
    Confirmation out;
    out.guid = replyGuid;
    const db::RecordSet rows =
        db.query(QStringLiteral("SELECT ID, IDCardNo, CardNo, UseMoney, UseGiftMoney, GainJiFen, SourceRunTime "
                                "FROM CardShare_Client_OptList WHERE OptGUID = ?"),
                 {replyGuid});
    if (rows.isEmpty()) return refused(QStringLiteral("出错，未成功新增本地数据库操作的记录"));
    const db::Row& row = rows.first();
    if (!row.text(QStringLiteral("SourceRunTime")).isEmpty())
        return refused(QStringLiteral("本地数据库操作的记录已意外被确认，操作失败！"));
    if (row.text(QStringLiteral("CardNo")) != asked.cardNo)
        return refused(QStringLiteral("请求消费返回的卡号与当前操作不相同，操作失败！"));
    const Money useMoney = row.money(QStringLiteral("UseMoney"));
    const Money useGiftMoney = row.money(QStringLiteral("UseGiftMoney"));
    if (useMoney != asked.useMoney)
        return refused(QStringLiteral("请求消费返回的消费金额与当前操作不相同，操作失败！"));
    if (useGiftMoney != asked.useGiftMoney)
        return refused(QStringLiteral("请求消费返回的消费积分与当前操作不相同，操作失败！"));

    out.id = row.toInt(QStringLiteral("ID"));
    out.idCardNo = row.text(QStringLiteral("IDCardNo"));
    out.cardNo = row.text(QStringLiteral("CardNo"));
    out.stampTime = now;
    // Only the row still unconfirmed, and neither claimed by a cancel nor
    // cancelled, becomes a voucher.
    expectOne(db.exec(
        QStringLiteral("UPDATE CardShare_Client_OptList SET CardType = ?, CardBrokeRate = ?, Cu_CardMoney = ?, "
                       "Cu_JiFen = ?, Cu_GiftMoney = ?, UserCode = ?, SourceRunTime = ? "
                       "WHERE ID = ? AND OptType = 3 AND %1 AND COALESCE(RecvBillID, 0) = 0 "
                       "AND COALESCE(CancelSourceGUID, '') = ''")
            .arg(UnconfirmedCondition(db)),
        {text(asked.cardType), asked.brokeRate.toDb(), (asked.shownBalance - useMoney).toDb(),
         (row.money(QStringLiteral("GainJiFen")) + asked.shownJiFen).toDb(), (asked.shownGift - useGiftMoney).toDb(),
         text(asked.userCode), now, out.id}));
    out.ok = true;
    watch.beforeCommit(out, stampedRow(db, out.id));
    t.commit();
    return out;
}

} // namespace

Confirmation ConfirmUse(db::Database& db, const UseAsked& asked, const QString& replyGuid, const QString& replyInfo,
                        const QString& now)
{
    if (!replyInfo.isEmpty()) return refused(Failed + replyInfo);
    if (replyGuid != asked.optGuid) return refused(QStringLiteral("指令标识码出错，操作失败！"));

    Confirmation c;
    std::optional<Confirmation> refusal;
    try {
        // After an unanswered commit, the row is looked up as stamped.
        c = RunMoneyTransaction<Confirmation>(db, UseOperation, [&](CommitWatch<Confirmation>& watch) {
            return stampUse(db, asked, replyGuid, now, watch, refusal);
        });
    } catch (const CommitOutcomeUnknown& e) {
        return notKnown(db, UseRequest(asked.cardNo, asked.useMoney, asked.useGiftMoney), asked.caption, e);
    } catch (const db::DbError& e) {
        return stampError(CashierReason(e));
    }
    if (refusal) return *refusal;
    if (c.ok) KeptCommits::done(UseRequest(asked.cardNo, asked.useMoney, asked.useGiftMoney));
    return c;
}

// ---- the cancel ----

QString ReadUseForCancel(db::Database& db, qint64 id, UseCancel& out)
{
    const db::RecordSet rows = db.query(
        QStringLiteral("SELECT ID, CardNo, IDCardNo, OptGUID, UseMoney, UseGiftMoney, GainJiFen, RecvBillID, "
                       "CancelSourceGUID, Remark FROM CardShare_Client_OptList WHERE ID = ? AND OptType = 3"),
        {id});
    if (rows.isEmpty()) return QStringLiteral("出错，未找到该凭证记录");
    const db::Row& r = rows.first();
    if (r.toInt(QStringLiteral("RecvBillID")) > 0) return QStringLiteral("该记录已结帐使用，不能撤消！");
    if (!r.text(QStringLiteral("CancelSourceGUID")).isEmpty()) return QStringLiteral("该记录已撤消，不允许重复操作！");
    out = UseCancel{};
    out.sourceId = id;
    out.cardNo = r.text(QStringLiteral("CardNo"));
    out.idCardNo = r.text(QStringLiteral("IDCardNo"));
    out.sourceGuid = r.text(QStringLiteral("OptGUID"));
    out.useMoney = r.money(QStringLiteral("UseMoney"));
    out.useGiftMoney = r.money(QStringLiteral("UseGiftMoney"));
    out.gainJiFen = r.money(QStringLiteral("GainJiFen"));
    if (r.toInt(QStringLiteral("RecvBillID")) == ClaimedForCancel) out.claimGuid = r.text(QStringLiteral("Remark"));
    return {};
}

// The claim and its release are made before the request goes to the
// service, or after its answer: each transaction is the database's alone and
// may run again. Each writes the one use, by its ID.
bool ClaimForCancel(db::Database& db, UseCancel& c)
{
    // After an unanswered commit the use is looked up as claimed by this
    // request: no other write names its GUID.
    const bool claimed = RunMoneyTransaction<bool>(db, UseCancelOperation, [&](CommitWatch<bool>& watch) {
        db::Transaction t(db);
        int changed = 0;
        if (c.claimGuid.isEmpty()) {
            changed = db.exec(QStringLiteral("UPDATE CardShare_Client_OptList SET RecvBillID = ?, Remark = ? "
                                             "WHERE ID = ? AND OptType = 3 AND COALESCE(RecvBillID, 0) = 0 "
                                             "AND COALESCE(CancelSourceGUID, '') = ''"),
                              {ClaimedForCancel, c.optGuid, c.sourceId});
        } else {
            changed = db.exec(QStringLiteral("UPDATE CardShare_Client_OptList SET Remark = ? "
                                             "WHERE ID = ? AND OptType = 3 AND RecvBillID = ? AND Remark = ? "
                                             "AND COALESCE(CancelSourceGUID, '') = ''"),
                              {c.optGuid, c.sourceId, ClaimedForCancel, c.claimGuid});
        }
        if (changed != 1) return false;
        watch.beforeCommit(true, {QStringLiteral("CardShare_Client_OptList"), QStringLiteral("ID = ? AND RecvBillID = ? AND Remark = ?"),
                                  {c.sourceId, ClaimedForCancel, c.optGuid}});
        t.commit();
        return true;
    });
    if (claimed) c.claimGuid = c.optGuid;
    return claimed;
}

void ReleaseClaim(db::Database& db, const UseCancel& c)
{
    db::runTransaction(db, [&] {
        db::Transaction t(db);
        db.exec(QStringLiteral("UPDATE CardShare_Client_OptList SET RecvBillID = NULL, Remark = NULL "
                               "WHERE ID = ? AND RecvBillID = ? AND Remark = ?"),
                {c.sourceId, ClaimedForCancel, c.optGuid});
        t.commit();
    });
}

bool EarlierCancelWritten(db::Database& db, const UseCancel& c)
{
    if (c.claimGuid.isEmpty()) return false;
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM CardShare_Client_OptList "
                                    "WHERE OptType = 4 AND OptGUID = ? AND %1")
                         .arg(UnconfirmedCondition(db)),
                     {c.claimGuid})
               .toLongLong()
           > 0;
}

namespace {

// The checks of the answer and the two rows; "" when they pass. `cancelRow`
// receives the cancel row, `cardType` the use's card type.
QString checkCancel(db::Database& db, const UseCancel& c, const CancelReply& reply, const CancelStamp& stamp,
                    db::Row& cancelRow, QString& cardType)
{
    if (reply.guid != c.optGuid) return QStringLiteral("指令标识码出错，操作失败！");
    if (reply.sourceGuid != c.sourceGuid) return QStringLiteral("返回的撤消源指令标识码出错，操作失败！");

    const db::RecordSet sources = db.query(QStringLiteral("SELECT CardType, RecvBillID, CancelSourceGUID "
                                                          "FROM CardShare_Client_OptList WHERE OptGUID = ?"),
                                           {c.sourceGuid});
    if (sources.isEmpty()) return QStringLiteral("出错，未找到源消费凭证记录");
    const db::Row& source = sources.first();
    if (source.toInt(QStringLiteral("RecvBillID")) > 0) return QStringLiteral("源消费凭证记录已结帐使用，不能撤消！");
    if (!source.text(QStringLiteral("CancelSourceGUID")).isEmpty())
        return QStringLiteral("源消费凭证记录已撤消，不允许重复操作！");
    cardType = source.text(QStringLiteral("CardType"));

    const db::RecordSet rows = db.query(QStringLiteral("SELECT ID, IDCardNo, CardNo, UseMoney, UseGiftMoney, GainJiFen, "
                                                       "SourceRunTime FROM CardShare_Client_OptList "
                                                       "WHERE OptType = 4 AND OptGUID = ?"),
                                        {reply.guid});
    if (rows.isEmpty()) return QStringLiteral("出错，未成功新增本地数据库操作的记录");
    cancelRow = rows.first();
    if (!cancelRow.text(QStringLiteral("SourceRunTime")).isEmpty())
        return QStringLiteral("本地数据库操作的记录已意外被确认，操作失败！");
    if (cancelRow.text(QStringLiteral("CardNo")) != c.cardNo)
        return QStringLiteral("请求撤消返回的卡号与当前操作不相同，操作失败！");
    if (cancelRow.money(QStringLiteral("UseMoney")) != -c.useMoney)
        return QStringLiteral("请求撤消返回的消费金额与当前操作不相同，操作失败！");
    if (cancelRow.money(QStringLiteral("UseGiftMoney")) != -c.useGiftMoney)
        return stamp.useCancelWindow ? QStringLiteral("请求撤消返回的消费赠送金额与当前操作不相同，操作失败！")
                                     : QStringLiteral("请求撤消返回的消费积分与当前操作不相同，操作失败！");
    if (stamp.useCancelWindow && cancelRow.money(QStringLiteral("GainJiFen")) != -c.gainJiFen)
        return QStringLiteral("请求撤消返回的获取积分与当前操作不相同，操作失败！");
    return {};
}

// The confirmation of a cancel: what its steps share.
struct CancelStamping {
    db::Database& db;
    const UseCancel& c;
    const CancelStamp& stamp;
    QString cardType;  // the use's, written into the cancel row
    qint64 cancelId = 0;
    QString now;
};

// The use and its cancel row, ascending by ID, before either is written: a
// settlement that chose the use locks it as one of its vouchers.
void lockUseAndCancel(CancelStamping& s)
{
    db::lockRows(s.db, QStringLiteral("CardShare_Client_OptList"), QStringLiteral("ID"), {s.c.sourceId, s.cancelId});
}

// The cancel row, only while still unconfirmed.
void stampCancelRow(CancelStamping& s)
{
    QString setRemark;
    QVariantList params{text(s.cardType), text(s.stamp.userCode), s.c.sourceGuid, s.now};
    if (s.stamp.useCancelWindow && !s.stamp.authUser.isEmpty()) {
        setRemark = QStringLiteral(", Remark = ?");
        params << s.stamp.authUser + QStringLiteral("授权撤消");
    }
    params << s.cancelId;
    expectOne(s.db.exec(QStringLiteral("UPDATE CardShare_Client_OptList SET CardType = ?, UserCode = ?, "
                                       "CancelSourceGUID = ?, SourceRunTime = ?%1 "
                                       "WHERE ID = ? AND OptType = 4 AND %2")
                            .arg(setRemark, UnconfirmedCondition(s.db)),
                        params));
}

// The use, only while still claimed by this very request: neither taken nor
// cancelled by anyone else.
void markUseCancelled(CancelStamping& s)
{
    expectOne(s.db.exec(QStringLiteral("UPDATE CardShare_Client_OptList SET CancelSourceGUID = ?, RecvBillID = NULL, "
                                       "Remark = NULL WHERE ID = ? AND OptType = 3 AND OptGUID = ? "
                                       "AND COALESCE(CancelSourceGUID, '') = '' AND RecvBillID = ? AND Remark = ?"),
                        {s.c.sourceGuid, s.c.sourceId, s.c.sourceGuid, ClaimedForCancel, s.c.optGuid}));
}

void writeCancel(CancelStamping& s)
{
    lockUseAndCancel(s);
    stampCancelRow(s);
    markUseCancelled(s);
}

} // namespace

Confirmation ConfirmCancel(db::Database& db, const UseCancel& c, const CancelReply& reply, const CancelStamp& stamp,
                           const QString& now)
{
    // The service has answered before, and the window completes the row with
    // it only after the commit: each transaction here is the database's
    // alone and may run again.
    if (!reply.info.isEmpty()) {
        // Refused: the money stayed where it was, the voucher is free again.
        try {
            ReleaseClaim(db, c);
        } catch (const db::DbError& e) {
            return stampError(CashierReason(e));
        }
        return refused(Failed + reply.info);
    }

    Confirmation out;
    try {
        db::Row cancelRow;
        CancelStamping s{db, c, stamp, {}, 0, now};
        const QString refusal = checkCancel(db, c, reply, stamp, cancelRow, s.cardType);
        if (!refusal.isEmpty()) return refused(refusal);
        s.cancelId = cancelRow.toInt(QStringLiteral("ID"));

        out.id = s.cancelId;
        out.idCardNo = cancelRow.text(QStringLiteral("IDCardNo"));
        out.cardNo = cancelRow.text(QStringLiteral("CardNo"));
        out.stampTime = now;
        out.guid = reply.guid;
        out.ok = true;
        // After an unanswered commit, the cancel row is looked up as stamped.
        const Confirmation done =
            RunMoneyTransaction<Confirmation>(db, UseCancelOperation, [&](CommitWatch<Confirmation>& watch) {
                db::Transaction t(db);
                writeCancel(s);
                watch.beforeCommit(out, stampedRow(db, s.cancelId));
                t.commit();
                return out;
            });
        // The money is back on the card: a debit of it found in before is no
        // longer alike a later one.
        KeptCommits::done(UseRequest(c.cardNo, {}, {}));
        return done;
    } catch (const CommitOutcomeUnknown& e) {
        return notKnown(db, UseCancelRequest(c.sourceId, c.cardNo), stamp.caption, e);
    } catch (const db::DbError& e) {
        return stampError(CashierReason(e));
    }
}

// ---- the use-cancel window's list ----

db::RecordSet UseCancelList(db::Database& db, qint32 ownWkid, const QString& userCode, const QString& now)
{
    // A window waits at most a minute for a debit's answer: a use older than
    // two minutes and still unconfirmed will never be confirmed.
    return db.query(
        QStringLiteral("SELECT ID, TagWKID, CardNo, UseMoney, UseGiftMoney, SourceRunTime, TagRunTime, "
                       "CASE WHEN RecvBillID = ? THEN '%3' WHEN %2 THEN '%4' ELSE '' END AS State "
                       "FROM CardShare_Client_OptList "
                       "WHERE OptType = 3 AND SourceWKID = ? AND COALESCE(CancelSourceGUID, '') = '' AND ("
                       "(COALESCE(RecvBillID, 0) = 0 AND %1 AND (UserCode = ? OR SourceRunTime <= ?)) "
                       "OR RecvBillID = ? "
                       "OR (COALESCE(RecvBillID, 0) = 0 AND %2 AND TagRunTime <= ?)) "
                       "ORDER BY ID DESC")
            .arg(ConfirmedCondition(db), UnconfirmedCondition(db), ClaimedMark, UnconfirmedMark),
        {ClaimedForCancel, ownWkid, text(userCode), ShiftTime(now, -600), ClaimedForCancel, ShiftTime(now, -120)});
}

} // namespace cardshare
