#pragma once

#include <QString>
#include <functional>
#include <memory>

class frmPay;

// The VIP-card part of the checkout window: its card button, card boxes and
// the card discount. The card folder comes after checkout, so it registers a
// maker of its part at start-up (frmPay::setCardPart); each checkout window
// makes one part for itself, which connects to the window's card boxes.
class PayCardPart {
public:
    virtual ~PayCardPart() = default;

    // "刷卡(F12)": clears the card payment, reads the cards and prices the
    // bill for them.
    virtual void Command1_Click() = 0;
    // Empties the card records, the card boxes and the cashier's card items.
    virtual void ClearCardItemPay() = 0;
    // Shares the payment out over the cards' money and gift balances.
    virtual void CalcuGiftPayMoney() = 0;
    // Prices the bill for the cards on it (with none, takes an earlier card
    // discount off) and refreshes the window's lines.
    virtual void BrokeYes() = 0;
    // "卡支付分配": the split between the cards.
    virtual void CmdCard_CustomPay_Click() = 0;
    // The aggregate card number: "" when no card is on the bill, "多卡" for several.
    virtual QString cardOnBill() const = 0;
};

using PayCardPartMaker = std::function<std::unique_ptr<PayCardPart>(frmPay& window)>;
