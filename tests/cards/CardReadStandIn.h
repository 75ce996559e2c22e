#pragma once

// Stands in for the card reading dialog "frmRead_Card" in the card payment
// tests: registered under that name, it loads the cards queued for it into
// PayCards as the card check would (the next free row, then the aggregate
// row 0) and closes. An empty queue is a cancelled dialog.
#include "cards/CardPayInfo.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/db/RecordSet.h"

#include <QMap>
#include <QStringList>
#include <functional>

class CardReadStandIn {
public:
    explicit CardReadStandIn(db::Database& db) : db_(db)
    {
        mainwin::RegisterTaskWindow(QStringLiteral("frmRead_Card"), [this] { show(); });
    }
    ~CardReadStandIn() { mainwin::RegisterTaskWindow(QStringLiteral("frmRead_Card"), {}); }

    // Cards the next showing loads, in reading order.
    void queue(const QStringList& cardNos) { queued_ = cardNos; }
    // Gift money held back from a card (its recent top-up's gift).
    void holdBackGift(const QString& cardNo, const QString& amount) { heldBack_.insert(cardNo, Money::parse(amount)); }
    // Runs after the cards are loaded, as the cashier's work in the dialog
    // (card items applied); the aggregate is rebuilt afterwards.
    std::function<void()> inDialog;

    int shown = 0;
    Money billMoneyShown; // CardBillMoney when the dialog opened

private:
    void show()
    {
        ++shown;
        billMoneyShown = cards::CardBillMoney();
        for (const QString& no : std::as_const(queued_)) load(no);
        queued_.clear();
        if (inDialog) inDialog();
        aggregate();
    }

    void load(const QString& cardNo)
    {
        const db::RecordSet rs = db_.query(
            QStringLiteral("SELECT c.CardNo, c.CardType, t.CardName, c.RemainNum, c.GiftMoney, c.JiFen, c.LockMoney, "
                           "t.BrokeRate, t.JiFen_Multiple, t.GiftMoneyPayRate, t.BrokeDisabled_CardPay, "
                           "t.BrokeDisabled_GiftMoneyPay FROM Cards c LEFT JOIN CardTypes t ON t.CardType = c.CardType "
                           "WHERE c.CardNo = ?"),
            {cardNo});
        const int row = cards::FirstFreeCardRow();
        if (rs.isEmpty() || row == 0) return;
        const db::Row& r = rs.first();
        cards::CardPayInfo& c = cards::PayCards()[row];
        c.CardNo = r.text("CardNo");
        c.CardType = r.text("CardType");
        c.CardName = r.text("CardName");
        c.RemainNum = r.money("RemainNum");
        c.GiftMoney = r.money("GiftMoney");
        c.JiFen = r.money("JiFen");
        c.LockMoney = r.money("LockMoney") < Money() ? Money() : r.money("LockMoney");
        c.BrokeRate = r.isNull("BrokeRate") ? Money::fromInt(1) : r.money("BrokeRate");
        c.JiFen_Multiple = r.money("JiFen_Multiple");
        c.GiftMoneyPayRate = r.money("GiftMoneyPayRate");
        c.BrokeDisabled_CardPay = r.toBool("BrokeDisabled_CardPay");
        c.BrokeDisabled_GiftMoneyPay = r.toBool("BrokeDisabled_GiftMoneyPay");
        c.ACLimitGiftMoney = qMin(heldBack_.value(c.CardNo), c.GiftMoney);
        const db::RecordSet items = db_.query(
            QStringLiteral("SELECT ID, PriceID, FreeBL, RemainNum FROM Card_Item_Prices WHERE CardNo = ? AND PriceType = ? "
                           "ORDER BY ID"),
            {cardNo, QStringLiteral("保健")});
        for (int j = 0; j < items.size() && j < cards::CardItemSlots; ++j) {
            c.CardItemID[j] = qint32(items.at(j).toInt("ID"));
            c.CardItemPriceID[j] = items.at(j).text("PriceID");
            c.CardItemFreeBL[j] = items.at(j).toBool("FreeBL") ? QStringLiteral("1") : QStringLiteral("0");
            c.CardItemReMainNum[j] = items.at(j).money("RemainNum");
        }
    }

    void aggregate()
    {
        cards::CardPayInfo& all = cards::PayCards()[0];
        const QString kept = all.NoRebateList;
        all = cards::CardPayInfo{};
        all.NoRebateList = kept;
        const int n = cards::LastCardRow();
        if (n == 0) return;
        const cards::CardPayInfo& first = cards::PayCards()[1];
        all.CardNo = n == 1 ? first.CardNo : QStringLiteral("多卡");
        all.CardName = n == 1 ? first.CardName : QStringLiteral("多卡");
        all.CardType = first.CardType;
        all.BrokeRate = first.BrokeRate;
        all.JiFen_Multiple = first.JiFen_Multiple;
        all.NoBrokeBL = first.NoBrokeBL;
        all.GiftMoneyPayRate = first.GiftMoneyPayRate;
        all.BrokeDisabled_CardPay = first.BrokeDisabled_CardPay;
        all.BrokeDisabled_GiftMoneyPay = first.BrokeDisabled_GiftMoneyPay;
        all.RepCardType = first.RepCardType;
        for (int i = 1; i <= n; ++i) {
            const cards::CardPayInfo& c = cards::PayCards()[i];
            all.RemainNum += c.RemainNum;
            all.GiftMoney += c.GiftMoney;
            all.JiFen += c.JiFen;
            all.LockMoney += c.LockMoney;
            all.ACLimitGiftMoney += c.ACLimitGiftMoney;
            all.UseCardPriceMoney += c.UseCardPriceMoney;
            all.UseFreePriceMoney += c.UseFreePriceMoney;
        }
    }

    db::Database& db_;
    QStringList queued_;
    QMap<QString, Money> heldBack_;
};
