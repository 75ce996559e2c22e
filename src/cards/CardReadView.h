#pragma once

#include "platform/money/Money.h"

#include <QByteArray>
#include <QString>

// What the card check and load (CardLoad.h) needs of the card reading
// dialog: its grid of card rows, its totals row, its buttons and the
// dialogs it opens. The dialog implements it over its labels; tests use
// the plain grid of CardReadGrid.h. Rows are 1..10; columns are the
// dialog's cell labels 2..8 (card number, type name, balance, gift
// balance, points, pre-authorised amount, discount rate).
namespace cards {

enum CardCell : int {
    CellCardNo = 2,
    CellCardName = 3,
    CellRemainNum = 4,
    CellGiftMoney = 5,
    CellJiFen = 6,
    CellLockMoney = 7,
    CellBrokeRate = 8,
};

class CardReadView {
public:
    virtual ~CardReadView() = default;

    // Title of the dialog's messages.
    virtual QString caption() const = 0;

    // Label2(row) … Label8(row).
    virtual QString cell(int row, int column) const = 0;
    virtual void setCell(int row, int column, const QString& text) = 0;
    // Label12(1) … Label12(4): totals of balance, gift, points, pre-authorised.
    virtual QString total(int index) const = 0;
    virtual void setTotal(int index, const QString& text) = 0;

    // A card entered the row: its details and top-up buttons are enabled,
    // its items button ("赠送") when the card has items left.
    virtual void enableRowButtons(int row, bool itemsLeft) = 0;
    // The entry buttons move to the next row (nextRow 2..10), or are hidden
    // when nextRow is 11.
    virtual void moveEntryButtons(int nextRow) = 0;
    // The holder's photo beside the card's row; empty bytes hide the box.
    virtual void showPhoto(int row, const QByteArray& picture) = 0;
    // Shows the custom discount button (the first card's type allows it).
    virtual void showCustomBroke() = 0;

    // The password prompt (frmCard_Input_PassWord): the answer trimmed,
    // empty when cancelled.
    virtual QString askPassword(const QString& prompt) = 0;
    // The supervisor authorisation (frmAffirm), after which the dialog
    // registers its card-reader request again: the confirming user's code,
    // empty when cancelled.
    virtual QString affirm() = 0;
    // Applies the card discount to the bill with the cards loaded so far
    // (the checkout window's BrokeYes) and returns the discounted total of
    // the bill (the footer of its "实收金额").
    virtual Money discountedBillTotal() = 0;
};

} // namespace cards
