/*
 * Reads and corrects the holder data of an issued card. ReadHolderCard fills the window,
 * ReadHolderRights tells which field groups an operator may change, and SaveHolder writes the
 * fields present in a HolderEdit. Reading and saving share one SELECT and one refusal test, so
 * both judge a card by the same rules. SaveHolder repeats the issued and not-lost conditions
 * inside its UPDATE, because the card can change between the check and the write.
 */
#include "cardservice/CardHolder.h"

#include "app/UserRole.h"
#include "cardservice/CardOperations.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/db/RecordSet.h"

namespace cardservice {

// Indexed by HolderRight, so the order must match that enum; a swapped pair would check one field
// group against another group's roles.
const std::array<QString, HolderRightCount> HolderRightSettings = {
    QStringLiteral("允许更改贵宾卡信息(基本信息)的权限ID"), QStringLiteral("允许更改贵宾卡信息(卡类型)的权限ID"),
    QStringLiteral("允许更改贵宾卡信息(有效期)的权限ID"),   QStringLiteral("允许更改贵宾卡信息(客户名称)的权限ID"),
    QStringLiteral("允许更改贵宾卡信息(联系电话)的权限ID"), QStringLiteral("允许更改贵宾卡信息(证件号码)的权限ID"),
    QStringLiteral("允许更改贵宾卡信息(生日)的权限ID"),
};

// Indexed by HolderText. ReadHolderCard and SaveHolder both go through this array, so a wrong
// order would read and write the wrong column.
const std::array<QString, HolderTextCount> HolderTextColumns = {
    QStringLiteral("ClientName"),       QStringLiteral("Tele"),       QStringLiteral("Addr"),
    QStringLiteral("Explain"),          QStringLiteral("ClientProfession"), QStringLiteral("ClientIDNo"),
    QStringLiteral("ClientPostCode"),   QStringLiteral("ClientEMail"),
};

namespace {

QDate dateOf(const db::Row& r, const QString& column)
{
    // Drops any time part: "2024-05-01 00:00:00" gives 2024-05-01. Text that is no ISO date gives
    // an invalid QDate, which stands for no date.
    return QDate::fromString(r.text(column).trimmed().left(10), Qt::ISODate);
}

QString dateText(const QDate& d)
{
    // Expects a valid date; toString gives an empty string for an invalid one.
    return d.toString(Qt::ISODate) + QStringLiteral(" 00:00:00");
}

// Why the card of `row` cannot be edited.
HolderRefusal refusalOf(const db::RecordSet& rs)
{
    // Must come first, since the tests below need a row. A card both unissued and lost is reported
    // as NotIssued.
    if (rs.isEmpty()) return HolderRefusal::NotFound;
    const db::Row& r = rs.first();
    if (r.isNull(QStringLiteral("ReplDay"))) return HolderRefusal::NotIssued;
    if (!r.text(QStringLiteral("LostDate")).trimmed().isEmpty()) return HolderRefusal::Lost;
    return HolderRefusal::None;
}

// Must keep ReplDay and LostDate, which refusalOf reads, besides the columns ReadHolderCard
// copies.
const QString CardSelect = QStringLiteral(
    "SELECT CardNo, CardType, EndDay, ReplDay, LostDate, ClientName, Tele, Addr, Explain, ClientProfession, "
    "ClientIDNo, ClientPostCode, ClientEMail, Birthday, ClientSex FROM Cards WHERE CardNo = ?");

} // namespace

std::array<bool, HolderRightCount> ReadHolderRights(db::Database& db, const QString& userCode)
{
    std::array<bool, HolderRightCount> rights{};
    for (int i = 0; i < HolderRightCount; ++i) {
        QString roles = GetSystemSetup(db, SetupMain, HolderRightSettings[i], QString(),
                                       QStringLiteral("权限ID之间以逗号分隔"))
                            .trimmed();
        // The default is an empty list, so a setting not filled in also ends up here as role 0.
        if (roles.isEmpty()) roles = QStringLiteral("0");
        rights[i] = CheckUserRole(userCode, roles, false);
    }
    return rights;
}

QString HolderRefusalText(HolderRefusal r, bool atSave)
{
    switch (r) {
    case HolderRefusal::NotFound: return atSave ? QStringLiteral("该卡号不存在") : QStringLiteral("此卡不存在");
    case HolderRefusal::NotIssued: return QStringLiteral("该卡未发行！");
    case HolderRefusal::Lost: return QStringLiteral("该卡已挂失！");
    case HolderRefusal::None: break;
    }
    return {};
}

QVariant SexValue(int sexIndex)
{
    // The stored value is one less than the index: 1 gives 0 and 2 gives 1, while 0 or -1 gives
    // Null.
    return sexIndex < 1 ? QVariant() : QVariant(sexIndex - 1);
}

int SexIndex(const QVariant& stored)
{
    // Blank must be caught before toInt, which would turn it into 0 and so into index 1.
    if (stored.isNull() || stored.toString().trimmed().isEmpty()) return 0;
    return stored.toInt() == 0 ? 1 : 2;
}

// `refusal` must not be null: it is set on every call, to None when a card is returned.
std::optional<HolderCard> ReadHolderCard(db::Database& db, const QString& cardNo, HolderRefusal* refusal)
{
    const db::RecordSet rs = db.query(CardSelect, {cardNo});
    *refusal = refusalOf(rs);
    if (*refusal != HolderRefusal::None) return std::nullopt;
    const db::Row& r = rs.first();
    HolderCard c;
    c.cardNo = r.text(QStringLiteral("CardNo"));
    c.cardType = r.text(QStringLiteral("CardType"));
    c.endDay = dateOf(r, QStringLiteral("EndDay"));
    for (int i = 0; i < HolderTextCount; ++i) c.texts[i] = r.text(HolderTextColumns[i]);
    c.birthday = dateOf(r, QStringLiteral("Birthday"));
    c.sexIndex = SexIndex(r.value(QStringLiteral("ClientSex")));
    return c;
}

bool HolderEdit::isEmpty() const
{
    // Asks whether a field is present, not what it holds: a text set to "" or a birthday set to an
    // invalid date is still a change.
    if (cardType || endDay || birthday || sexIndex) return false;
    for (const auto& t : texts)
        if (t) return false;
    return true;
}

HolderSave SaveHolder(db::Database& db, const QString& cardNo, const QString& shownName, const HolderEdit& edit,
                      const std::function<bool()>& confirm)
{
    if (shownName.trimmed().isEmpty()) return HolderSave::NoName;
    switch (refusalOf(db.query(CardSelect, {cardNo}))) {
    case HolderRefusal::NotFound: return HolderSave::NotFound;
    case HolderRefusal::NotIssued: return HolderSave::NotIssued;
    case HolderRefusal::Lost: return HolderSave::Lost;
    case HolderRefusal::None: break;
    }
    // Nothing may change: no question, no "done".
    if (edit.isEmpty()) return HolderSave::NothingToChange;
    if (confirm && !confirm()) return HolderSave::Declined;
    // Asked only once the cashier has confirmed. An absent card type is fine; a present but empty
    // one stops the save.
    if (edit.cardType && edit.cardType->isEmpty()) return HolderSave::NoCardType;

    QStringList sets;
    QVariantList values;
    // Adds column and value together, so the nth placeholder always meets the nth value.
    auto put = [&](const QString& column, const QVariant& value) {
        sets << column + QStringLiteral(" = ?");
        values << value;
    };
    if (edit.cardType) put(QStringLiteral("CardType"), *edit.cardType);
    if (edit.endDay) put(QStringLiteral("EndDay"), dateText(*edit.endDay));
    for (int i = 0; i < HolderTextCount; ++i) {
        if (!edit.texts[i]) continue;
        put(HolderTextColumns[i], edit.texts[i]->trimmed());
        // The name given at registration always follows the holder's name.
        if (i == ClientNameText) put(QStringLiteral("ReplName"), edit.texts[i]->trimmed());
    }
    // A present but invalid birthday clears the column; an absent one leaves it alone.
    if (edit.birthday) put(QStringLiteral("Birthday"), edit.birthday->isValid() ? QVariant(dateText(*edit.birthday)) : QVariant());
    if (edit.sexIndex) put(QStringLiteral("ClientSex"), SexValue(*edit.sexIndex));

    // Lost or un-issued meanwhile at another workstation: nothing is written.
    values << cardNo;
    // `sets` has at least one entry, because an empty edit returned earlier. With only the phone
    // changed the text is "UPDATE Cards SET Tele = ? WHERE CardNo = ? …", and the card number
    // comes last in `values` to match.
    const int n = db.exec(QStringLiteral("UPDATE Cards SET ") + sets.join(QStringLiteral(", "))
                              + QStringLiteral(" WHERE CardNo = ? AND ReplDay IS NOT NULL AND LostDate IS NULL"),
                          values);
    if (n == 1) return HolderSave::Saved;
    // The UPDATE does not say which condition failed, so the card is read again to find the
    // reason.
    switch (refusalOf(db.query(CardSelect, {cardNo}))) {
    case HolderRefusal::NotIssued: return HolderSave::NotIssued;
    case HolderRefusal::Lost: return HolderSave::Lost;
    default: return HolderSave::NotFound;
    }
}

} // namespace cardservice
