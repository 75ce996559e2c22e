#pragma once

#include "platform/money/Money.h"

#include <QString>

namespace db { class Database; }

// Finding the card a cashier typed: a card number, a holder's telephone
// number or a holder's name, among the issued cards (ReplDay not empty);
// and the typed-entry markers of a card type (CardTypes.InputCardNoRole).
// Every typed text is bound. Database errors reach the caller.
namespace cards {

// A typed text holding a double quote, a single quote, "?" or "%" is no
// card number ("非法会员卡!").
bool IsIllegalCardText(const QString& text);

// An issued card's number, type and telephone number.
struct IssuedCard {
    QString cardNo;   // "" when not found
    QString cardType;
    QString tele;
    bool found() const { return !cardNo.isEmpty(); }
};
// The issued card with this number; not found when there is none.
IssuedCard IssuedCardOf(db::Database& db, const QString& cardNo);

// What a typed text finds: the card with that number; else the cards with
// that telephone number; only when there is none, the cards of that
// holder. Several matches carry the preset of the card query window,
// "Tel:" or "ClientName:" followed by the text.
struct TypedMatch {
    enum Kind { None, One, Several };
    Kind kind = None;
    IssuedCard card;  // One: the card
    QString preset;   // Several: the query window's preset
};
TypedMatch FindTypedCard(db::Database& db, const QString& text);

// Whether any card type carries typed-entry markers.
bool AnyTypedEntryMarkers(db::Database& db);
// The markers of a card type; "" when it has none (or is no type).
QString TypedEntryMarkers(db::Database& db, const QString& cardType);
// The role list of the markers: everything after the first "InputRole";
// `present` tells whether the marker is there at all.
QString MarkerRoleList(const QString& markers, bool* present = nullptr);
// Whether a card type allows phone cards (MPhoneCard set on any type).
bool AnyPhoneCardType(db::Database& db);

// The value of a card's items that the cashier applied to the bill (the
// cashier's and workstation's Card_Item_RecvTemp rows of the card): bought
// items and gift items apart. A row counts its AccountMoney when above 0,
// else its Use_Money.
struct CardItemUse {
    Money cardItems; // FreeBL 0 or null
    Money giftItems; // FreeBL not 0
};
CardItemUse CardItemUseMoney(db::Database& db, const QString& cardNo, const QString& userCode,
                             const QString& computerName);

} // namespace cards
