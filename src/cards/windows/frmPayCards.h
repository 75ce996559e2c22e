#pragma once

#include "checkout/windows/PayCardPart.h"
#include "platform/money/Money.h"

#include <QObject>
#include <memory>

class frmPay;
class QLabel;
class QLineEdit;
namespace sound { class Mmedia; }

namespace cards {

// The card part of one checkout window: the card button's road, the gift
// share, the rules of the card boxes (Text6) and their clearing. The card
// records PayCards are the truth; the boxes show them and what the cashier
// makes of them.
class frmPayCards : public QObject, public PayCardPart {
    Q_OBJECT
public:
    explicit frmPayCards(frmPay& window);
    ~frmPayCards() override;

    void Command1_Click() override;
    void ClearCardItemPay() override;
    void CalcuGiftPayMoney() override;
    void BrokeYes() override;
    void CmdCard_CustomPay_Click() override;
    QString cardOnBill() const override;

    // The rules of a card box, run at every change of its text.
    void Text6_Change(int index);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    Money box(int index) const;
    Money label(const QLabel* l) const;
    Money shown(const QLineEdit* e) const;
    // A routine's write: the box's rules run.
    void write(int index, Money amount);
    void write(int index, const QString& text);
    // The rules' own corrected write: no rule runs for it.
    void correct(int index, Money amount);
    void correctText(int index, const QString& text);
    // The bill part without tips: "实收:" less the technicians' and the company tip.
    Money billWithoutTips() const;
    void topUpWarning();
    void reportDbError(const QString& what, const std::exception& e);

    frmPay& w_;
    bool ownWrite_ = false;
    std::unique_ptr<sound::Mmedia> player_;
};

// Registers the card part with the checkout window.
void RegisterPayCards();

} // namespace cards
