#pragma once

// The holder data kept with an issued card, corrected field group by field
// group, each group guarded by its own role list.
#include <QDate>
#include <QString>
#include <QStringList>

#include <QVariant>

#include <array>
#include <functional>
#include <optional>

namespace db {
class Database;
}

namespace cardservice {

inline const QString HolderCaption = QStringLiteral("更改贵宾卡信息");
// A save by an operator who may change no field writes nothing and says so.
inline const QString HolderNothingText = QStringLiteral("您无权更改此卡的任何信息，未作修改！");
// The card's type is not among the listed card types.
inline const QString HolderNoCardTypeText = QStringLiteral("未选择卡类型");

// The seven rights, in the order they are applied.
enum HolderRight { BasicRight, CardTypeRight, EndDayRight, NameRight, TeleRight, IDNoRight, BirthdayRight, HolderRightCount };
extern const std::array<QString, HolderRightCount> HolderRightSettings;

// Which groups `userCode` may change (an empty list grants role 0 only).
std::array<bool, HolderRightCount> ReadHolderRights(db::Database& db, const QString& userCode);

// The holder texts, in the order of the window's boxes Text2(0..7).
enum HolderText { ClientNameText, TeleText, AddrText, ExplainText, ProfessionText, IDNoText, PostCodeText, EMailText, HolderTextCount };
extern const std::array<QString, HolderTextCount> HolderTextColumns;

struct HolderCard {
    QString cardNo;
    QString cardType;
    QDate endDay;
    std::array<QString, HolderTextCount> texts;
    QDate birthday;     // invalid: none
    int sexIndex = 0;   // 0 none, 1 女, 2 男
};

enum class HolderRefusal { None, NotFound, NotIssued, Lost };
// The message of a refusal at the query ("此卡不存在") or at the save
// ("该卡号不存在").
QString HolderRefusalText(HolderRefusal r, bool atSave);

// Reads the card; `refusal` says why it cannot be edited (then no card).
std::optional<HolderCard> ReadHolderCard(db::Database& db, const QString& cardNo, HolderRefusal* refusal);

// What a save writes: each field only when its control may be changed.
struct HolderEdit {
    std::optional<QString> cardType;
    std::optional<QDate> endDay;
    std::array<std::optional<QString>, HolderTextCount> texts;   // trimmed on saving
    std::optional<QDate> birthday;                                // set with an invalid date: Null
    std::optional<int> sexIndex;                                  // below 1: Null
    bool isEmpty() const;
};

// The column value of a sex index and back: Null, 0 (女), 1 (男).
QVariant SexValue(int sexIndex);
int SexIndex(const QVariant& stored);

enum class HolderSave { Saved, Declined, NothingToChange, NoName, NotFound, NotIssued, Lost, NoCardType };
// Checks the name and the card again and writes the allowed fields in one
// update taken only while the card is still issued and not lost. The name
// is checked on `shownName` (the box's text) even when it may not change.
// `confirm` is asked after the checks when some field may change; false
// stops without writing. A
// database error reaches the caller.
HolderSave SaveHolder(db::Database& db, const QString& cardNo, const QString& shownName, const HolderEdit& edit,
                      const std::function<bool()>& confirm);

} // namespace cardservice
