/*
 * Lists, checks, binds and releases master and secondary cards. The link is stored on the
 * secondary card alone, in Cards.BossCardNo, and a card is a master because another row names it.
 * The refusal functions give the cashier an early answer, but the conditional updates in the two
 * transactions decide, since another workstation may change a card in between. Both transactions
 * record every card they handle through writeRows, finishing with the master, whose history row ID
 * stands for the whole operation when a commit has to be looked up.
 */
#include "cardservice/CardBoss.h"

#include "app/UserRole.h"
#include "cardservice/CardOperations.h"
#include "commitoutcome/CommitOutcome.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <algorithm>

namespace cardservice {

namespace {

bool hasQuote(const QString& cardNo)
{
    return cardNo.contains(u'"') || cardNo.contains(u'\'');
}

QString quoteText(const QString& cardNo)
{
    return QStringLiteral("卡号(") + cardNo + QStringLiteral(") 格式出错，不能包括有引号");
}

QString alreadySecondaryText(const QString& cardNo, const QString& master)
{
    return cardNo + QStringLiteral("已被设为 ") + master + QStringLiteral(" 的附属卡号，不可以重复处理！");
}

// One SELECT serves the refusals and the details text, so a column dropped here is missed by
// stateRefusal, ReleaseCardRefusal or BossInfoText, which read the row by column name.
std::optional<db::Row> cardRow(db::Database& db, const QString& cardNo)
{
    const db::RecordSet rs = db.query(QStringLiteral("SELECT CardNo, ClientName, Tele, Explain, LostDate, PauseTime, "
                                                     "ReplDay, BossCardNo FROM Cards WHERE CardNo = ?"),
                                      {cardNo});
    if (rs.isEmpty()) return std::nullopt;
    return rs.first();
}

// One matching row is enough, as the question is whether there is a secondary card, not how many.
bool isMaster(db::Database& db, const QString& cardNo)
{
    return !db.query(QStringLiteral("SELECT CardNo FROM Cards WHERE BossCardNo = ? LIMIT 1"), {cardNo}).isEmpty();
}

// The refusals the details box shares with the card check: quotes, missing,
// lost, (paused: only with `withPause`), not issued, already secondary.
QString stateRefusal(db::Database& db, const QString& cardNo, bool withPause)
{
    // The first failing test gives the text, so the order decides what the cashier reads: a card
    // both lost and paused is reported as lost. Quotes are refused before the database is asked.
    if (hasQuote(cardNo)) return quoteText(cardNo);
    const std::optional<db::Row> c = cardRow(db, cardNo);
    if (!c) return cardNo + QStringLiteral("不存在");
    if (!c->text(QStringLiteral("LostDate")).isEmpty()) return cardNo + QStringLiteral("已挂失，不可以操作！");
    if (withPause && !c->text(QStringLiteral("PauseTime")).isEmpty())
        return cardNo + QStringLiteral("已暂停使用，不可以操作！");
    if (c->isNull(QStringLiteral("ReplDay"))) return cardNo + QStringLiteral("未发行，不可以操作！");
    const QString master = c->text(QStringLiteral("BossCardNo"));
    if (!master.isEmpty()) return alreadySecondaryText(cardNo, master);
    return {};
}

// The history row and the ledger row of one card of a binding or release.
// Returns the history row's ID. Null balances are written as 0; no
// authoriser is written as the empty text, never Null.
qint64 writeRows(db::Database& db, const QString& cardNo, BossChangeType type, const QString& remark,
                 const QString& authUser, const QString& userCode, const QString& time)
{
    // AuthoriseBossChange returns a null text when the role list is empty, which is the case
    // turned into an empty text here.
    db.exec(QStringLiteral("INSERT INTO Card_Boss_ChangeList (CardNo, ChangeType, Remark, AuthUser, UserCode, ModiTime) "
                           "VALUES (?, ?, ?, ?, ?, ?)"),
            {cardNo, int(type), remark, authUser.isNull() ? QStringLiteral("") : authUser, userCode, time});
    // Must be read before the ledger insert below, which would otherwise supply the last ID.
    const qint64 id = db.lastInsertId();
    const db::RecordSet rs =
        db.query(QStringLiteral("SELECT RemainNum, JiFen FROM Cards WHERE CardNo = ?"), {cardNo});
    // A number without a row in Cards gets its history row but no ledger row, as there are no
    // balances to copy.
    if (!rs.isEmpty()) {
        const QVariant remain = rs.first().money(QStringLiteral("RemainNum")).toDb();
        const QVariant points = rs.first().money(QStringLiteral("JiFen")).toDb();
        const QVariant zero = Money().toDb();
        // Nothing is spent or gained, so the balances before and after are the same: a card with
        // 120 of money and 30 points gets 120 and 30 in both the Last_ and the Cu_ columns.
        db.exec(QStringLiteral("INSERT INTO Card_UseList (CardNo, BillID, BillCode, Use_CardMoney, Use_JiFen, "
                               "Use_CardPriceMoney, Use_BrokeMoney, Gain_JiFen, Gain_Money, Cu_CardMoney, Cu_JiFen, "
                               "Last_CardMoney, Last_JiFen, ReMark, RecvUser, RecvTime) "
                               "VALUES (?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {cardNo, BossLedgerCode, zero, zero, zero, zero, zero, zero, remain, points, remain, points, remark,
                 userCode, time});
    }
    return id;
}

// Takes the row lock of each card, in the station's lock order, so that two
// bindings sharing a card run one after the other and each later statement
// reads what the other committed.
void lockCards(db::Database& db, const QStringList& cards)
{
    QVariantList keys;
    for (const QString& c : cards) keys << c;
    db::lockRows(db, QStringLiteral("Cards"), QStringLiteral("CardNo"), keys);
}

// Why a card failed its conditional update: its refusal as it stands now.
[[noreturn]] void refuseChanged(db::Database& db, BossRole role, const QString& cardNo)
{
    // Reads the card again inside the open transaction, so the text names what stands in the way
    // now, not what the earlier check saw.
    QString why = BossCardRefusal(db, role, cardNo);
    // The repeated check may find nothing to refuse although the update matched no row; the
    // exception still needs a text to show.
    if (why.isEmpty()) why = cardNo + QStringLiteral("不可以操作！");
    throw BossChangeRefused(why);
}

} // namespace

db::RecordSet LoadBossList(db::Database& db, const QString& cardText)
{
    // B is the master and O the secondary card, giving one row per pair; a master with three
    // secondary cards appears three times.
    QString sql = QStringLiteral("SELECT B.CardNo AS Boss_CardNo, B.ClientName AS Boss_ClientName, B.Tele AS Boss_Tele, "
                                 "O.CardNo AS Odd_CardNo, O.ClientName AS Odd_ClientName, O.Tele AS Odd_Tele "
                                 "FROM Cards B INNER JOIN Cards O ON B.CardNo = O.BossCardNo");
    QVariantList params;
    if (!cardText.trimmed().isEmpty()) {
        // With 1001 as master of 1002 and 1003, the text 1001 lists both pairs and 1002 lists one.
        // The text is bound once for each placeholder.
        sql += QStringLiteral(" WHERE B.CardNo = ? OR O.CardNo = ?");
        params = {cardText, cardText};
    }
    sql += QStringLiteral(" ORDER BY B.CardNo, O.CardNo");
    return db.query(sql, params);
}

QString BossCardRefusal(db::Database& db, BossRole role, const QString& cardNo)
{
    const QString why = stateRefusal(db, cardNo, true);
    if (!why.isEmpty()) return why;
    // A master may take further secondary cards, so this test is for the secondary role alone.
    // With the refusal of cards already secondary it keeps bindings one level deep: no card is to
    // be master and secondary at once.
    if (role == BossRole::Secondary && isMaster(db, cardNo))
        return cardNo + QStringLiteral(" 已被设为主卡，不可以操作！");
    return {};
}

QString ReleaseCardRefusal(db::Database& db, const QString& cardNo)
{
    // Does not look at BossCardNo; whether the two cards belong together is the question of
    // AreBound and, finally, of the release's own update.
    if (hasQuote(cardNo)) return quoteText(cardNo);
    const std::optional<db::Row> c = cardRow(db, cardNo);
    if (!c) return cardNo + QStringLiteral("不存在");
    if (c->isNull(QStringLiteral("ReplDay"))) return cardNo + QStringLiteral("未发行，不可以操作！");
    return {};
}

bool AreBound(db::Database& db, const QString& master, const QString& secondary)
{
    // The link is looked up on the secondary card's row, so the order of the arguments matters.
    return !db.query(QStringLiteral("SELECT BossCardNo FROM Cards WHERE CardNo = ? AND BossCardNo = ?"),
                     {secondary, master})
                .isEmpty();
}

QString NotBoundText(const QString& master, const QString& secondary)
{
    return master + QStringLiteral(" 与 ") + secondary + QStringLiteral(" 并未设置为关联主附卡，操作无效！");
}

QString BossInfoText(db::Database& db, const QString& cardNo)
{
    // Called without the pause test, so a paused card still shows its details here although
    // BossCardRefusal refuses it.
    const QString why = stateRefusal(db, cardNo, false);
    if (!why.isEmpty()) return why;
    const db::Row c = *cardRow(db, cardNo);
    QString text = QStringLiteral("持卡人:") + c.text(QStringLiteral("ClientName"));
    text += QStringLiteral("\n电 话:") + c.text(QStringLiteral("Tele"));
    const QString remark = c.text(QStringLiteral("Explain"));
    if (!remark.isEmpty()) text += QStringLiteral("\n备 注:") + remark;
    text += u'\n';
    const db::RecordSet odd =
        db.query(QStringLiteral("SELECT CardNo FROM Cards WHERE BossCardNo = ? ORDER BY CardNo"), {cardNo});
    if (odd.isEmpty()) return text + QStringLiteral("\n该卡没有登记有附属卡");
    // With 1002 and 1003 bound, the count reads 2张 and the next line holds both numbers, two
    // spaces after each.
    text += QStringLiteral("\n该卡已登记有") + QString::number(odd.size()) + QStringLiteral("张 附属卡,如下：\n");
    for (const db::Row& r : odd) text += r.text(QStringLiteral("CardNo")) + QStringLiteral("  ");
    return text;
}

std::optional<QString> AuthoriseBossChange(db::Database& db, const QString& setting, const QString& userCode,
                                           const std::function<QString()>& affirm, const QString& caption)
{
    const QString roles = GetSystemSetup(db, SetupMain, setting, QString(), BossRolesRemark).trimmed();
    // Callers must test the optional, not the text: an empty text here means allowed without a
    // named authoriser, while no value means refused.
    if (roles.isEmpty()) return QString();
    // The cashier's own role is tried first, so the supervisor dialog appears only when it does
    // not suffice.
    if (CheckUserRole(userCode, roles, true)) return userCode;
    const QString affirmed = affirm ? affirm() : QString();
    if (affirmed.isEmpty()) return std::nullopt;
    if (CheckUserRole(affirmed, roles, true)) return affirmed;
    box::MsgBox(QStringLiteral("你无确认的权限"), box::vbInformation, caption);
    return std::nullopt;
}

static qint64 bindSecondaryCardsOnce(db::Database& db, const QString& master, const QStringList& secondaries,
                                     const QString& authUser, const QString& userCode, const QString& time,
                                     CommitWatch<qint64>& watch)
{
    db::Transaction tx(db);
    // All locks are taken before the first update, the master's included, and the transaction is
    // already open so that they last until it ends.
    lockCards(db, QStringList(secondaries) << master);
    // The master is still no secondary card.
    if (db.exec(QStringLiteral("UPDATE Cards SET BossCardNo = BossCardNo WHERE CardNo = ? "
                               "AND (BossCardNo IS NULL OR BossCardNo = '')"),
                {master})
        != 1)
        refuseChanged(db, BossRole::Master, master);
    // Any refusal in this loop throws out of the function before the commit, so cards bound in
    // earlier rounds are rolled back with it.
    for (const QString& s : secondaries) {
        // Still unbound and master of no card.
        const int n = db.exec(QStringLiteral("UPDATE Cards SET BossCardNo = ? WHERE CardNo = ? "
                                             "AND (BossCardNo IS NULL OR BossCardNo = '') "
                                             "AND NOT EXISTS (SELECT 1 FROM Cards O WHERE O.BossCardNo = ?)"),
                              {master, s, s});
        // A number listed twice fails here on its second round, because the first round has
        // already filled its BossCardNo.
        if (n != 1) refuseChanged(db, BossRole::Secondary, s);
        writeRows(db, s, BossBound, QStringLiteral("将") + master + QStringLiteral("设为主卡"), authUser, userCode,
                  time);
    }
    // For 1002 and 1003 the master's remark reads 将1002、1003 共2张卡加入为附属卡.
    const QString remark = QStringLiteral("将") + secondaries.join(QStringLiteral("、")) + QStringLiteral(" 共") +
                           QString::number(secondaries.size()) + QStringLiteral("张卡加入为附属卡");
    const qint64 id = writeRows(db, master, BossBound, remark, authUser, userCode, time);
    // The ID has to be handed over before the commit: if the answer is then lost, this row is what
    // can be looked up. It was inserted in the same transaction, so finding it shows that the
    // bindings were committed too.
    watch.beforeCommit(id, CommitMark::row(QStringLiteral("Card_Boss_ChangeList"), QStringLiteral("ID"), id));
    tx.commit();
    return id;
}

qint64 BindSecondaryCards(db::Database& db, const QString& master, const QStringList& secondaries,
                          const QString& authUser, const QString& userCode, const QString& time)
{
    // A commit whose answer was lost is looked up by the master's history row.
    return RunMoneyTransaction<qint64>(db, BossBindOperation, [&](CommitWatch<qint64>& watch) {
        return bindSecondaryCardsOnce(db, master, secondaries, authUser, userCode, time, watch);
    });
}

static qint64 releaseSecondaryCardOnce(db::Database& db, const QString& master, const QString& secondary,
                                       const QString& authUser, const QString& userCode, const QString& time,
                                       CommitWatch<qint64>& watch)
{
    // The update below tests and clears the link in one statement, so of two workstations
    // releasing the same pair the second matches no row and is refused. The master's row in Cards
    // is not changed.
    db::Transaction tx(db);
    if (db.exec(QStringLiteral("UPDATE Cards SET BossCardNo = NULL WHERE CardNo = ? AND BossCardNo = ?"),
                {secondary, master})
        != 1)
        throw BossChangeRefused(NotBoundText(master, secondary));
    writeRows(db, secondary, BossReleased, QStringLiteral("取消与") + master + QStringLiteral("的主附卡关系"), authUser,
              userCode, time);
    // The master's rows come last, as in the binding, and their history ID is both the return
    // value and the mark for the lookup.
    const qint64 id = writeRows(db, master, BossReleased,
                                QStringLiteral("取消与") + secondary + QStringLiteral("的主附卡关系"), authUser,
                                userCode, time);
    watch.beforeCommit(id, CommitMark::row(QStringLiteral("Card_Boss_ChangeList"), QStringLiteral("ID"), id));
    tx.commit();
    return id;
}

qint64 ReleaseSecondaryCard(db::Database& db, const QString& master, const QString& secondary,
                            const QString& authUser, const QString& userCode, const QString& time)
{
    // A commit whose answer was lost is looked up by the master's history row.
    return RunMoneyTransaction<qint64>(db, BossReleaseOperation, [&](CommitWatch<qint64>& watch) {
        // The transaction begins and commits inside the callback, together with the mark it leaves
        // in the watch.
        return releaseSecondaryCardOnce(db, master, secondary, authUser, userCode, time, watch);
    });
}

} // namespace cardservice
