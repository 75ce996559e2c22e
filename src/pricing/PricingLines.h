#pragma once

#include "platform/money/Money.h"

#include <QList>
#include <QString>
#include <QVector>
#include <optional>

namespace db { class Database; }

// What the pricing passes share about the lines they write and the free
// quantities they grant. Every routine works on the working bill of
// CurUserCode; `conn` is the shared connection (AdoConn) in the program, on
// which the prices and the server time are read. None catches a database
// error: it reaches the pass, and through it the repricing, whose
// transaction then undoes the whole run.
//
// A working line's paid quantity is ItemNum, its free quantity FreeNum (null
// counts as 0); a pass frees units only out of the paid quantity.
namespace pricing {

// Appends a generated line (one a pass writes for a rule, found again by its
// label `helpStr`): no technician, WorkSele 1, BG "", the item's regular
// price for the quantity (GetItemMoney without periods; 0 for an item not in
// Prices) in PriceMoney, PriceRecvMoney, ShouldMoney and RecvMoney. An empty
// start or end time takes the server's time, as does OrderTime. FreeNum,
// SourceID, Money_Locked and the room-price columns stay null. Returns the
// new line's OrderID.
qint64 InsertOrderTemp(db::Database& conn, const QString& handCode, const QString& houseCode, const QString& priceId,
                       Money itemNum, const QString& helpStr, const QString& startTime, const QString& endTime);

// The first of the cashier's lines labelled `label` (HelpStr, exactly), of
// the hand tag and the room when they are given (letter case ignored); 0 when
// there is none. A pass finds its own earlier line this way.
qint64 FindLabelledLine(db::Database& conn, const QString& label, const std::optional<QString>& handCode = std::nullopt,
                        const std::optional<QString>& houseCode = std::nullopt);

// Fixes a line's amount as a rule sets it: PriceMoney, and Money_Locked 1 so
// that neither price stage nor the checkout's price kinds change it.
void FixLineAmount(db::Database& conn, qint64 orderId, Money amount);

// The quantity already granted by one source: the sum of FreeNum of the
// cashier's grant rows with that PriceList (null counts as ""),
// Source_OrderID and FreeType; 0 when there is none.
Money GetCalcuFreeNum(db::Database& conn, const QString& priceList, qint64 sourceOrderId, const QString& freeType);

// The room type of a room; "" for an empty room code (without asking the
// database) and for a room not in Houses.
QString GetHouseType(db::Database& conn, const QString& houseCode);

// The amount of a working line: PriceMoney plus HousePrice_Money, each null
// counting as 0.
Money LineAmount(const QVariant& priceMoney, const QVariant& housePriceMoney);

// Grants of free quantities (rows of OrderTemp_Calculate).

// Shares out `wanted` units over lines in the pass's order, given the paid
// quantity of each line that may receive units (0 or less for one that may
// not): each line gives what is still wanted, at most its paid quantity.
// Returns the units taken from each line (0 where none).
QVector<Money> AllotFreeUnits(Money wanted, const QVector<Money>& paid);

// What a grant took off its line's amounts (PriceMoney, HousePrice_Money),
// kept on the grant row (FreeMoney, FreeHouseMoney) so that giving the grant
// back restores the line's amounts exactly, whatever priced them.
struct GrantMoney {
    Money price;
    Money house;
};

// Writes one grant row (ModiTime the server's time, UserCode the cashier)
// and moves `units` of the line's paid quantity to its free quantity. With
// `taken` the line's amounts fall by it and the row keeps it; without, the
// line's money is the caller's to set.
void WriteGrant(db::Database& conn, qint64 orderId, const QString& priceList, Money units, qint64 sourceOrderId,
                const QString& freeType, const GrantMoney& taken = {});

// Which of the cashier's grants to give back; an unset field does not
// restrict. At least one field must be set. Source_OrderID is a line for
// tickets and room packages but a rule's ID for reductions, so a key by
// source names the FreeType too.
struct GrantKey {
    std::optional<qint64> sourceOrderId = std::nullopt;
    std::optional<QString> freeType = std::nullopt;
    std::optional<QString> priceList = std::nullopt;
};

struct GivenBack {
    qint64 orderId = 0; // the line that had been made free
    Money units;        // what came back to its paid quantity
    GrantMoney money;   // what came back to its amounts
};

// Gives the grants back: each granted line gets its units back as paid
// quantity (ItemNum up, FreeNum down) and the money its grant took (none for
// a grant written without), then the grant rows go. Returns what each row
// gave back, in the order of the rows; any other money of the lines is the
// caller's to set again. Throws std::invalid_argument for an empty key.
QList<GivenBack> GiveBackGrants(db::Database& conn, const GrantKey& key);

} // namespace pricing
