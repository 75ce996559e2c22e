#pragma once

// Master and secondary cards: the list of bindings, the checks a card must
// pass to be bound or released, the master's details text, and the binding
// and the release, each in one transaction. Opens no window: the windows
// ask and tell through the message-box layer.
#include "commitoutcome/KeptCommits.h"
#include "platform/db/RecordSet.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>

namespace db { class Database; }

namespace cardservice {

inline const QString BossListCaption = QStringLiteral("贵宾卡  主附卡管理");
inline const QString BossSetCaption = QStringLiteral("设置主附卡");
inline const QString BossCancelCaption = QStringLiteral("撤消主附卡关联");
inline const QString BossSetRolesSetting = QStringLiteral("允许设置贵宾卡主附卡的权限ID");
inline const QString BossCancelRolesSetting = QStringLiteral("允许撤消贵宾卡主附卡的权限ID");
inline const QString BossRolesRemark = QStringLiteral("角色权限ID之间以逗号分隔,为空时代表所有操作员均有此权限");
inline const QString BossLedgerCode = QStringLiteral("主附卡");
inline const QString BossReadRequest = QStringLiteral("设置主附卡");
// The binding and the release as the message of a commit not known names them.
inline const QString BossBindOperation = QStringLiteral("设置主附卡");
inline const QString BossReleaseOperation = QStringLiteral("撤消主附卡");
inline const QString BossBindKind = QStringLiteral("card.bind"); // its kept commits' kind
inline const QString BossReleaseKind = QStringLiteral("card.release"); // its kept commits' kind
// A binding and a release as a kept commit names them: the master card with
// its secondary cards, the secondary card with its master.
inline CommitParticulars BossBindRequest(const QString& master, const QStringList& secondaries)
{
    return {BossBindKind, BossBindOperation, master, QStringLiteral("主卡 ") + master, std::nullopt,
            QStringLiteral("附属卡 ") + secondaries.join(QStringLiteral("、"))};
}
inline CommitParticulars BossReleaseRequest(const QString& master, const QString& secondary)
{
    return {BossReleaseKind, BossReleaseOperation, secondary, QStringLiteral("附属卡 ") + secondary,
            std::nullopt, QStringLiteral("主卡 ") + master};
}

// Card_Boss_ChangeList.ChangeType
enum BossChangeType { BossBound = 0, BossReleased = 1 };

// ---- The list ------------------------------------------------------------

// Every secondary card with its master (fields Boss_CardNo, Boss_ClientName,
// Boss_Tele, Odd_CardNo, Odd_ClientName, Odd_Tele), ordered by master and
// secondary number. A card text that is not blank keeps the rows where
// either number equals it as typed. A secondary card whose master does not
// exist is not listed.
db::RecordSet LoadBossList(db::Database& db, const QString& cardText);

// ---- Checks (each returns the refusal's text, "" when the card passes) ----

enum class BossRole { Master, Secondary };

// A card taking part in a binding: no quotes, exists, not lost, not paused,
// issued, not already a secondary card; as a secondary card also not a
// master.
QString BossCardRefusal(db::Database& db, BossRole role, const QString& cardNo);

// A card taking part in a release: no quotes, exists, issued (a lost,
// paused or expired card may be released).
QString ReleaseCardRefusal(db::Database& db, const QString& cardNo);

// Whether `secondary` is bound to `master` (exact numbers).
bool AreBound(db::Database& db, const QString& master, const QString& secondary);
QString NotBoundText(const QString& master, const QString& secondary);

// The details of a card about to be a master: holder, phone, remark and its
// present secondary cards; or the refusal's text alone.
QString BossInfoText(db::Database& db, const QString& cardNo);

// ---- Authorisation ---------------------------------------------------------

// The role list of `setting` (main item 收银, created empty when missing).
// Empty list: "" authorises. Otherwise the cashier when his role is in it,
// else the supervisor `affirm` returns when his role is; no value when the
// supervisor dialog was closed (silently) or his role is not in the list
// ("你无确认的权限" shown, titled `caption`). A database error reaches the
// caller.
std::optional<QString> AuthoriseBossChange(db::Database& db, const QString& setting, const QString& userCode,
                                           const std::function<QString()>& affirm, const QString& caption);

// ---- Writing ---------------------------------------------------------------

// A card changed by another workstation since it was checked: the whole
// operation was rolled back; message() is the refusal the cashier reads.
class BossChangeRefused : public std::runtime_error {
public:
    explicit BossChangeRefused(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// Binds `secondaries` (in their order) to `master` at `time` ("yyyy-mm-dd
// hh:mm:ss"): sets their BossCardNo, writes one history row and one ledger
// row without amounts per card, the secondary cards first, the master last;
// returns the master's history row ID. The checks are repeated by the
// updates themselves: a secondary card still unbound and master of none, a
// master still unbound; otherwise BossChangeRefused after the rollback. A
// database error throws db::DbError after the rollback. A commit whose answer
// was lost is looked up by the master's history row (commitoutcome/CommitOutcome.h):
// found, the binding is returned as done; not known, CommitOutcomeUnknown,
// which the window tells and keeps (BossBindRequest).
qint64 BindSecondaryCards(db::Database& db, const QString& master, const QStringList& secondaries,
                          const QString& authUser, const QString& userCode, const QString& time);

// Releases `secondary` from `master`: clears its BossCardNo only while it
// still names that master (else BossChangeRefused with NotBoundText), then
// the two history rows (secondary, master) and two ledger rows; returns the
// master's history row ID. A commit whose answer was lost is looked up as the
// binding's is; not known, the window keeps it (BossReleaseRequest).
qint64 ReleaseSecondaryCard(db::Database& db, const QString& master, const QString& secondary,
                            const QString& authUser, const QString& userCode, const QString& time);

} // namespace cardservice
