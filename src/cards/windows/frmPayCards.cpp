/*
 * Runs the card part of the payment window: reading a card, sharing the bill between card money
 * and gift money, and keeping the eight Text6 boxes within their limits. Entry 0 of PayCards holds
 * the figures shown for the bill, and entry 1 the card whose type decides the low-balance warning.
 * A changed box lands in Text6_Change, which corrects it, may price the bill anew and refreshes
 * the totals. Amounts set with write() pass through those rules, while those set with correct()
 * bypass them. Reading a card clears the old payment first, then prices the bill and shares it
 * out.
 */
#include "cards/windows/frmPayCards.h"

#include "cards/CardBoxes.h"
#include "cards/CardDiscount.h"
#include "cards/CardPayInfo.h"
#include "cards/CardItems.h"
#include "cards/CardPayment.h"
#include "cards/GiftShare.h"
#include "cards/windows/frmPay_CardPay_Custom.h"
#include "checkout/PayRecords.h"
#include "checkout/windows/frmPay.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/SystemSetup.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/sound/Mmedia.h"
#include "ui/windows/SelectOnFocus.h"

#include <QCheckBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace cards {

namespace {

const QString Cashier = QStringLiteral("收银");
// The values are indexes into w_.Text6, so their order must match the order of the boxes in the
// payment window.
enum Box { CardNoBox = 0, CardPayBox, CardBalanceBox, GiftPayBox, GiftBalanceBox, ItemBox, GiftItemBox, CardTipBox };

Money nonNegative(Money m) { return m < Money() ? Money() : m; }

} // namespace

frmPayCards::frmPayCards(frmPay& window) : w_(window)
{
    for (int i = 0; i < 8; ++i) {
        // The index is captured by value because the connection outlives the loop.
        connect(w_.Text6[i], &QLineEdit::textChanged, this, [this, i] { RunHandler([&] { Text6_Change(i); }); });
        w_.Text6[i]->installEventFilter(this);
    }
}

// Defined where Mmedia is a complete type, which destroying player_ needs.
frmPayCards::~frmPayCards() = default;

QString frmPayCards::cardOnBill() const
{
    return PayCards()[0].CardNo;
}

Money frmPayCards::box(int index) const { return BoxMoney(w_.Text6[index]->text()); }
Money frmPayCards::label(const QLabel* l) const { return BoxMoney(l->text()); }
Money frmPayCards::shown(const QLineEdit* e) const { return BoxMoney(e->text()); }

void frmPayCards::write(int index, Money amount) { write(index, BoxText(amount)); }
// Changing the text emits textChanged at once, so the box's rules have run by the time this
// returns. Writing the text already there emits nothing and runs no rule.
void frmPayCards::write(int index, const QString& text) { w_.Text6[index]->setText(text); }

void frmPayCards::correct(int index, Money amount) { correctText(index, BoxText(amount)); }

void frmPayCards::correctText(int index, const QString& text)
{
    // The signal is emitted inside setText, so the flag covers exactly this write. Without it a
    // correction would enter Text6_Change again from within itself.
    ownWrite_ = true;
    w_.Text6[index]->setText(text);
    ownWrite_ = false;
}

Money frmPayCards::billWithoutTips() const
{
    return label(w_.LabRecvMoney) - label(w_.LabEmpXF) - label(w_.LabComXF);
}

void frmPayCards::reportDbError(const QString& what, const std::exception& e)
{
    box::MsgBox(box::withReason(what, CashierReason(e)), box::vbCritical,
                w_.caption());
}

// ---- the card road ----

void frmPayCards::Command1_Click()
{
    QString allowed;
    try {
        // The setting is read with 否 as its default, so without a stored 是 a card is refused
        // unless the first price option is checked.
        allowed = GetSystemSetup(Cashier, QStringLiteral("使用非标准价时是否允许使用贵宾卡"), QStringLiteral("否"));
    } catch (const db::DbError& e) {
        reportDbError(QStringLiteral("读取系统设置时出错，"), e);
        return;
    }
    if (allowed != QStringLiteral("是") && !w_.Option1[0]->isChecked()) {
        box::MsgBox(QStringLiteral("使用非标准价时,禁止使用贵宾卡，"), box::vbInformation, w_.caption());
        return;
    }

    // From here any card payment entered before is gone, also when the
    // dialog is cancelled.
    ClearCardItemPay();
    // With the card boxes already emptied, differing footer amounts have the bill priced again.
    // This must precede the next line, which hands the bill's amount to the card dialog.
    if (label(w_.FooterRecv) != label(w_.FooterShould)) BrokeYes();
    CardBillMoney() = label(w_.LabRecvMoney);
    if (!mainwin::OpenTaskWindow(QStringLiteral("frmRead_Card"), w_.caption())) ReadAgoCardNo.clear();

    const CardPayInfo& all = PayCards()[0];
    // An empty number means no card was chosen; the boxes then stay as the clearing left them.
    if (!all.CardNo.isEmpty()) {
        write(CardNoBox, all.CardNo);
        w_.Label9->setText(all.CardName);
        // Locked money cannot be spent: 100 on the card with 30 locked shows 70, and a lock above
        // the balance shows 0. The balances go in before the shares are worked out, since the
        // payment boxes are capped by them.
        write(CardBalanceBox, nonNegative(all.RemainNum - all.LockMoney));
        write(GiftBalanceBox, all.GiftMoney);
        write(ItemBox, all.UseCardPriceMoney);
        write(GiftItemBox, all.UseFreePriceMoney);
    }
    // Either branch comes before CalcuGiftPayMoney, which shares out the amount the bill shows at
    // that moment.
    if (!w_.Option1[0]->isChecked())
        w_.ApplyPriceMode();
    else
        BrokeYes();
    CalcuGiftPayMoney();
    if (!PayCards()[1].CardNo.isEmpty()) topUpWarning();
    // The split button appears when entry 0 carries 多卡 in place of a card number.
    w_.CmdCard_CustomPay->setVisible(PayCards()[0].CardNo == QStringLiteral("多卡"));
    // The hot keys act only in the active window: take it back from the
    // dialog just closed, also where no window manager hands it back.
    w_.activateWindow();
    w_.Text4[0]->setFocus();
}

void frmPayCards::topUpWarning()
{
    std::optional<Money> least;
    try {
        least = TipLeastMoney(db::AdoConn(), PayCards()[1].CardType);
    } catch (const db::DbError& e) {
        reportDbError(QStringLiteral("读取贵宾卡类型时出错，"), e);
        return;
    }
    // No limit for this card type means no warning; neither does an empty text from TopUpWarning
    // lead to one.
    if (!least) return;
    const QString warning = TopUpWarning(label(w_.LabRecvMoney), box(CardBalanceBox) + box(GiftBalanceBox), *least);
    if (warning.isEmpty()) return;
    const QString sound = sound::besideProgram(LowBalanceSound);
    if (QFile::exists(sound)) {
        // The player is a member, so the sound can go on after this method returns; an earlier one
        // is closed before it is replaced.
        if (player_) player_->mmClose();
        player_ = std::make_unique<sound::Mmedia>();
        player_->mmOpen(sound);
        player_->mmPlay();
    }
    box::ShowMessageBox(warning, QStringLiteral("vbOKOnly"), QStringLiteral("提示信息"), QStringLiteral("vbExclamation"));
}

void frmPayCards::BrokeYes()
{
    BrokeInputs in;
    in.bill = w_.bill();
    in.priceMode = w_.CurPriceMode;
    in.cardPay = box(CardPayBox);
    in.giftPay = box(GiftPayBox);
    in.cardTip = box(CardTipBox);
    in.userCode = CurUserCode;
    in.computerName = w_.ComputerName;
    try {
        // When nothing was applied the lines on show are still right and are not reloaded. After
        // an error the message comes first and the bill is then loaded again.
        if (!cards::BrokeYes(db::AdoConn(), in).applied) return;
    } catch (const std::exception& e) {
        reportDbError(QStringLiteral("计算贵宾卡折扣时出错，"), e);
    }
    w_.LoadPayOrders();
}

// ---- the gift share ----

void frmPayCards::CalcuGiftPayMoney()
{
    const CardPayInfo& all = PayCards()[0];
    if (all.CardNo.isEmpty()) return;
    if (box(CardBalanceBox) <= Money() && box(GiftBalanceBox) <= Money()) return;

    const Money before = label(w_.LabRecvMoney);
    // At most two passes: the second runs only if writing the shares changed the bill's amount,
    // and the limit keeps repeated repricing from looping.
    for (int pass = 0; pass < 2; ++pass) {
        // What is left for the card. A bill of 300 with 20 in tips gives 280; 50 in items and 30
        // in the other payment boxes leave 200. With Check2 ticked, 60 in Text4[0] brings it to
        // 140, and the result stops at 0 when that box exceeds the rest.
        Money due = billWithoutTips() - box(ItemBox) - box(GiftItemBox) - shown(w_.Text7[1]) - shown(w_.Text7[2])
                  - shown(w_.Text8_0) - shown(w_.TxtMobilePayMoney);
        if (w_.Check2->isChecked()) {
            const Money received = shown(w_.Text4[0]);
            due = due < received ? Money() : due - received;
        }
        std::optional<Money> allowance;
        try {
            QList<GiftShareLine> lines;
            for (const db::Row& r : w_.BillRs())
                lines << GiftShareLine{r.text(QStringLiteral("PriceId")), r.money(QStringLiteral("ItemNum")),
                                       r.money(QStringLiteral("RecvMoney"))};
            allowance = GiftAllowance(db::AdoConn(), PayCards()[0].CardType, lines, PayCards()[0].GiftMoneyPayRate);
        } catch (const db::DbError& e) {
            reportDbError(QStringLiteral("读取贵宾卡赠送金额的支付比例时出错，"), e);
            return;
        }
        const GiftShareResult share = ShareOut(due, GiftShareCards(), allowance);
        // These writes run the rules of Text6_Change, so a box may end up lower than its share and
        // the bill may be priced anew.
        write(CardPayBox, share.cardSum);
        write(GiftPayBox, share.giftSum);

        const Money tips = label(w_.LabEmpXF);
        if (tips > Money() && w_.AutoCardXiaoFei) {
            // Tips get what the card payment leaves: with a balance of 100 and 90 paid, tips of 20
            // are entered as 10. The payment box must be filled first.
            const Money left = box(CardBalanceBox) - box(CardPayBox);
            write(CardTipBox, left >= tips ? tips : left);
        }
        // The boxes' rules may have priced the bill anew (a type without
        // discount once its card pays): share once more on the new amount.
        if (label(w_.LabRecvMoney) == before) break;
    }
    w_.Get_NowMoney(true);
}

// ---- the box rules ----

void frmPayCards::Text6_Change(int index)
{
    // One of our own corrections; the call that made it goes on to refresh the labels and totals.
    if (ownWrite_) return;
    const CardPayInfo& all = PayCards()[0];
    const QString text = w_.Text6[index]->text();
    const Money zero;
    auto invalid = [&text] { return !IsNumericText(text) || BoxMoney(text) < Money(); };

    switch (index) {
    case CardNoBox:
        // The number cannot be edited by hand; anything but the card read is put back.
        if (text != all.CardNo) correctText(CardNoBox, all.CardNo);
        break;
    case CardPayBox:
        // Pricing comes before the caps because it can change the bill's amount, which the second
        // cap uses.
        if (all.BrokeDisabled_CardPay) BrokeYes();
        if (invalid()) {
            correct(CardPayBox, zero);
            break;
        }
        // First cap, the balance less the tip: 95 typed against a balance of 100 and a tip of 10
        // becomes 90.
        if (box(CardPayBox) > box(CardBalanceBox) - box(CardTipBox))
            correct(CardPayBox, nonNegative(box(CardBalanceBox) - box(CardTipBox)));
        {
            const Money others = box(GiftPayBox) + box(ItemBox) + box(GiftItemBox) + shown(w_.Text7[1]) + shown(w_.Text7[2]);
            // Second cap, the bill without tips: if it is 80 and the other boxes hold 30, those 90
            // come down to 50.
            if (box(CardPayBox) + others > billWithoutTips()) correct(CardPayBox, nonNegative(billWithoutTips() - others));
        }
        break;
    case GiftPayBox:
        if (all.BrokeDisabled_GiftMoneyPay) BrokeYes();
        if (invalid()) {
            correct(GiftPayBox, zero);
            break;
        }
        // The part of the gift balance given by ACLimitGiftMoney stays out of reach: with 50 on
        // the card and a limit of 20, a typed 40 becomes 30.
        if (box(GiftPayBox) > box(GiftBalanceBox) - all.ACLimitGiftMoney)
            correct(GiftPayBox, nonNegative(box(GiftBalanceBox) - all.ACLimitGiftMoney));
        {
            // The coupons do not count here.
            const Money others = box(CardPayBox) + box(ItemBox) + box(GiftItemBox);
            if (box(GiftPayBox) + others > billWithoutTips()) correct(GiftPayBox, nonNegative(billWithoutTips() - others));
        }
        break;
    case ItemBox:
        // This box and the next mirror amounts kept in entry 0, so a differing text is replaced.
        if (text != BoxText(all.UseCardPriceMoney)) correct(ItemBox, all.UseCardPriceMoney);
        break;
    case GiftItemBox:
        if (text != BoxText(all.UseFreePriceMoney)) correct(GiftItemBox, all.UseFreePriceMoney);
        break;
    case CardTipBox:
        if (all.BrokeDisabled_CardPay) BrokeYes();
        // No card, no card-paid tip: a tip left from an earlier card would
        // be booked on no card.
        if (all.CardNo.isEmpty()) {
            if (text != QLatin1String("0")) correctText(CardTipBox, QStringLiteral("0"));
            break;
        }
        if (invalid()) {
            correct(CardTipBox, zero);
            break;
        }
        {
            // The tip is capped by what the card has left and by the tips on the bill. With 30
            // left and tips of 50, a typed 40 becomes 30; with 30 left and tips of 20, a typed 25
            // becomes 20.
            const Money left = box(CardBalanceBox) - box(CardPayBox);
            const Money tips = label(w_.LabEmpXF);
            const Money typed = box(CardTipBox);
            if (typed > left)
                correct(CardTipBox, nonNegative(left > tips ? tips : left));
            else if (tips < typed)
                correct(CardTipBox, tips);
        }
        break;
    default:
        break;
    }

    if (!w_.Text6[CardNoBox]->text().isEmpty()) {
        // Shows what would remain after paying: 100 less 70 paid and 20 in tips gives 10. Without
        // a card number the labels are left alone.
        w_.LabPayCardBalance[0]->setText(BoxText(box(CardBalanceBox) - box(CardPayBox) - box(CardTipBox)));
        w_.LabPayCardBalance[1]->setText(BoxText(box(GiftBalanceBox) - box(GiftPayBox)));
    }
    w_.Get_NowMoney(true);
}

bool frmPayCards::eventFilter(QObject* o, QEvent* e)
{
    auto* edit = qobject_cast<QLineEdit*>(o);
    if (!edit) return QObject::eventFilter(o, e);
    if (e->type() == QEvent::FocusIn) SelectAllOnceFocused(edit);
    if (e->type() == QEvent::KeyPress) {
        // Digits, the point and Backspace only; keys without a character
        // (arrows, Enter, Tab) are no typing.
        const QString typed = static_cast<QKeyEvent*>(e)->text();
        // Control characters, Backspace and Ctrl+V among them, are not printable and pass. Pasted
        // text is therefore not filtered here but checked in Text6_Change.
        if (typed.size() == 1 && typed.at(0).isPrint() && !typed.at(0).isDigit() && typed.at(0) != u'.') return true;
    }
    return QObject::eventFilter(o, e);
}

// ---- the clearing ----

void frmPayCards::ClearCardItemPay()
{
    // Must come before the boxes are written: while entry 0 still held a card number, the rule of
    // the number box would put it straight back.
    ClearPayCards();
    write(CardNoBox, QString());
    for (int i : {CardPayBox, CardBalanceBox, GiftPayBox, GiftBalanceBox, ItemBox, GiftItemBox, CardTipBox})
        write(i, QStringLiteral("0"));
    w_.Label9->clear();
    w_.LabPayCardBalance[0]->clear();
    w_.LabPayCardBalance[1]->clear();
    w_.CmdCard_CustomPay->hide();
    try {
        // The item uses recorded for this cashier and computer go too. If that fails the error is
        // reported, but the boxes stay cleared.
        ClearCashierItemUses(db::AdoConn(), CurUserCode, w_.ComputerName);
    } catch (const db::DbError& e) {
        reportDbError(QStringLiteral("清除贵宾卡项目时出错，"), e);
    }
}

// ---- the split between cards ----

void frmPayCards::CmdCard_CustomPay_Click()
{
    // The dialog starts from the three amounts now in the boxes; its exec result is not looked at.
    frmPay_CardPay_Custom dialog(box(CardPayBox), box(CardTipBox), box(GiftPayBox), &w_);
    dialog.exec();
}

void RegisterPayCards()
{
    // frmPay receives a factory that builds one frmPayCards for the window it is given. The object
    // keeps a reference to that window, which must outlive it.
    frmPay::setCardPart([](frmPay& w) { return std::make_unique<frmPayCards>(w); });
}

} // namespace cards
