#pragma once

#include <QPair>
#include <QString>
#include <QVector>

namespace db { class Database; }

// The kinds of card operation recorded in Card_ACList (OptType) and the
// payment lines each leaves in Other_RecvList (RecvType, SourceID = the
// operation's Card_ACList.ID). A reversal record is "撤消" followed by the
// kind it reverses.
namespace cardservice {

inline const QString OptIssue = QStringLiteral("发行");
inline const QString OptTopUp = QStringLiteral("充值");
inline const QString OptArrears = QStringLiteral("收取欠款");
inline const QString OptReversalPrefix = QStringLiteral("撤消");

inline const QString RecvIssue = QStringLiteral("贵宾卡发行");
inline const QString RecvTopUp = QStringLiteral("贵宾卡充值");
inline const QString RecvArrears = QStringLiteral("贵宾卡收取欠款");

// The settings' main item of every card-service setting.
inline const QString SetupMain = QStringLiteral("收银");

// The card types as a value list for the grids: code → name, in the order
// of their codes.
QVector<QPair<QString, QString>> CardTypeNames(db::Database& db);

} // namespace cardservice
