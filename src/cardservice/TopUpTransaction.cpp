/*
 * Carries out one top-up as a single database transaction and reports how it ended. RunTopUp gives
 * RunMoneyTransaction a function that builds a new TopUpWrites, runs writeAll and commits. Within
 * writeAll the cards are locked first, then balances move through conditional updates, and only
 * then are the arrears, the operation record and the rows that need its ID written. The steps pass
 * results on through members (old card values, remark, payment method, row IDs), so their order is
 * part of the logic. A condition that no longer holds throws TopUpConflict, which leaves the
 * transaction before its commit.
 */
#include "cardservice/TopUpTransaction.h"

#include "cards/CardCommits.h"
#include "cardservice/CardOperations.h"
#include "cardservice/CardReceipt.h"
#include "commitoutcome/CommitOutcome.h"
#include "core/Failures.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "platform/db/DbError.h"
#include "platform/db/Placeholders.h"
#include "platform/dialogs/MessageBoxes.h"

namespace cardservice {

// The extern declarations in the header give these constants external linkage; a namespace-level
// const without one would be visible in this file only.
const QString PayingCardShortReason = QStringLiteral("代付的贵宾卡余额已不足以支付本次充值，请重新刷卡！");
const QString CreditedCardGoneReason = QStringLiteral("充值的贵宾卡已挂失、未发行或还有欠款，不可以充值！");
const QString MobileOrderTakenReason = QStringLiteral("读取手机支付记录出错,支付记录可能已被其它收银使用！");
const QString CardItemGoneReason = QStringLiteral("贵宾卡的项目记录已经改变，请重新充值！");

QString TopUpFailureText(const QString& reason)
{
    return QStringLiteral("充值不成功，原因：") + reason;
}

CommitParticulars TopUpRequest(const QString& creditedCardNo, Money amount, const QString& detail)
{
    return {TopUpKind, TopUpOperation, creditedCardNo, QStringLiteral("卡号 ") + creditedCardNo, amount, detail};
}

CommitParticulars TopUpRequest(const TopUpWindowState& w)
{
    // Until a credited card number is known, the text in the card field stands for it. Outside
    // amount mode the template's price is the amount; in amount mode the detail stays empty unless
    // a gift above 0 was typed.
    const QString card = w.creditCardNo.isEmpty() ? w.cardText : w.creditCardNo;
    if (!w.panel.amountMode) return TopUpRequest(card, w.price, QStringLiteral("充值模板 ") + w.templateName);
    return TopUpRequest(card, w.typedAmount,
                        w.typedGift > Money() ? QStringLiteral("赠送金额 ") + w.typedGift.toFixed(2) : QString());
}

namespace {

const QString PayingCardLabel = QStringLiteral("代付(充值、发行)款");

QVariant moneyOrNull(bool present, Money m)
{
    // Keeps "not given" apart from 0: a top-up that leaves the validity alone stores Null in
    // SetValidity.
    return present ? m.toDb() : QVariant();
}

// An empty text column holds "", not Null.
QString text(const QString& s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

// The writes of one top-up, each a named step in the order they run.
class TopUpWrites {
public:
    // Only references are kept, so the connection and the values must outlive this object.
    TopUpWrites(db::Database& db, const TopUpValues& v) : db_(db), v_(v) {}

    // Meant to run once per object, because the ID lists and remarks build up. creditCard must
    // come before writeArrears, so that its check for open arrears does not meet this top-up's own
    // row, and before writeRecord, which stores the card's old type and end day. writeArrears also
    // sets the remark and payment method that writeRecord stores. The last steps need the record's
    // ID.
    void writeAll()
    {
        lockCards();
        if (v_.panel.payByCard) debitPayingCard();
        creditCard();
        if (v_.templateMode) writeItems();
        writeArrears();
        writeRecord();
        linkLedgerRows();
        writePaymentLines();
        claimMobileOrders();
        if (v_.printCardFace) RequestCardFacePrint(db_, v_.panel.computerName);
    }

    // Both results mean something only after writeAll has returned.
    qint64 recordId() const { return recordId_; }
    const QString& payMentList() const { return payMentList_; }

private:
    struct Balances {
        Money remain, gift, points;
        QString endDay, cardType;
    };

    Balances readCard(const QString& cardNo)
    {
        // Called right after an update of the same card inside the transaction, so the balances
        // already include that change.
        const db::RecordSet rows = db_.query(
            QStringLiteral("SELECT RemainNum, GiftMoney, JiFen, EndDay, CardType FROM Cards WHERE CardNo = ?"), {cardNo});
        if (rows.isEmpty()) throw TopUpConflict(CreditedCardGoneReason);
        const db::Row& r = rows.first();
        return {r.money(QStringLiteral("RemainNum")), r.money(QStringLiteral("GiftMoney")),
                r.money(QStringLiteral("JiFen")), r.text(QStringLiteral("EndDay")).left(10),
                r.text(QStringLiteral("CardType"))};
    }

    void ledgerRow(const QString& cardNo, const QString& billCode, Money gainMoney, Money gainGift, Money gainPoints,
                   const Balances& after, const QVariant& remark)
    {
        // The balances before the change are worked out, not read. A card that held 50 and gains
        // 100 is read back as 150, and 150 - 100 gives 50. A paying card that held 500 and pays
        // 100 has a gain of -100 and is read back as 400, and 400 - (-100) gives 500 again.
        db_.exec(QStringLiteral(
                     "INSERT INTO Card_UseList (CardNo, BillID, BillCode, Use_CardMoney, Use_GiftMoney, Use_JiFen, "
                     "Use_CardPriceMoney, Use_BrokeMoney, Gain_Money, Gain_GiftMoney, Gain_JiFen, Cu_CardMoney, "
                     "Cu_GiftMoney, Cu_JiFen, Last_CardMoney, Last_JiFen, ReMark, RecvUser, RecvTime) "
                     "VALUES (?, 0, ?, 0, 0, 0, 0, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 {cardNo, billCode, gainMoney.toDb(), gainGift.toDb(), gainPoints.toDb(), after.remain.toDb(),
                  after.gift.toDb(), after.points.toDb(), (after.remain - gainMoney).toDb(),
                  (after.points - gainPoints).toDb(), remark, v_.panel.cashier, v_.time});
        // Must be read before the next insert on this connection; linkLedgerRows later finds the
        // row by this ID.
        ledgerIds_ << db_.lastInsertId();
    }

    // The paying card and the credited one at once, in the station's lock
    // order: a top-up the other way round waits rather than deadlocks.
    void lockCards()
    {
        QVariantList cards{v_.creditCardNo};
        if (v_.panel.payByCard) cards << v_.panel.payingCardNo;
        db::lockRows(db_, QStringLiteral("Cards"), QStringLiteral("CardNo"), cards);
    }

    // Another card pays: taken only while it can still pay R beside what a
    // pre-authorisation holds.
    void debitPayingCard()
    {
        const QString& p = v_.panel.payingCardNo;
        const db::Dialect& m = db_.dialect();
        // Check and debit are one statement, so no other station can spend the money in between.
        // With 300 on the card and 50 held, a payment of 250 leaves exactly 0 and passes; 251
        // matches no row. Empty amounts count as 0. The values follow the placeholders' order in
        // the text: amount, card, amount.
        const int n = db_.exec(QStringLiteral("UPDATE Cards SET RemainNum = %1 WHERE CardNo = ? AND %2 >= 0")
                                   .arg(m.moneySub("COALESCE(RemainNum, 0)", "?"),
                                        m.moneySub(m.moneySub("COALESCE(RemainNum, 0)", "COALESCE(LockMoney, 0)"), "?")),
                               {v_.received.toDb(), p, v_.received.toDb()});
        if (n != 1) throw TopUpConflict(PayingCardShortReason);
        // The payment is logged as a negative gain, with no gift or points, and leaves the remark
        // Null.
        ledgerRow(p, PayingCardLabel, -v_.received, Money(), Money(), readCard(p), QVariant());
    }

    // The card is credited only while it is still issued, not lost and owes
    // no open arrears; its balances are read back under the update's lock.
    void creditCard()
    {
        const QString& c = v_.creditCardNo;
        const db::Dialect& m = db_.dialect();
        // All conditions sit in the WHERE clause, so a card that fails one of them is not changed
        // at all. Arrears count as open while RecvTime is Null and an amount is set. LostDate is
        // cast to text so that it can be compared with an empty string. The card number is bound
        // twice, for the card and for the arrears query.
        const int n = db_.exec(
            QStringLiteral("UPDATE Cards SET RemainNum = %1, GiftMoney = %2, JiFen = %3 "
                           "WHERE CardNo = ? AND ReplDay IS NOT NULL AND ReplDay <> '' "
                           "AND (LostDate IS NULL OR CAST(LostDate AS VARCHAR(30)) = '') AND NOT EXISTS (SELECT 1 FROM "
                           "Card_AC_QianKuan q WHERE q.CardNo = ? AND q.RecvTime IS NULL AND q.QianKuanMoney IS NOT NULL)")
                .arg(m.moneyAdd("COALESCE(RemainNum, 0)", "?"), m.moneyAdd("COALESCE(GiftMoney, 0)", "?"),
                     m.moneyAdd("COALESCE(JiFen, 0)", "?")),
            {v_.money.toDb(), v_.gift.toDb(), v_.points.toDb(), c, c});
        // The row count does not tell which condition failed, so the message names all of them.
        if (n != 1) throw TopUpConflict(CreditedCardGoneReason);
        // Read after the credit but before the update of EndDay and CardType below: the balances
        // are the new ones, while the end day and type are still the old ones that writeRecord
        // needs.
        const Balances after = readCard(c);
        oldEndDay_ = after.endDay;
        oldType_ = after.cardType;

        // Both the months and a computed date are needed; either one alone leaves the validity as
        // it is.
        const bool extend = v_.months > 0 && !v_.newEnd.isEmpty();
        const bool retype = !v_.newType.isEmpty();
        if (extend || retype) {
            // Each assignment adds its value at the same time, so the two lists stay in step. The
            // card number goes in last because its placeholder stands in the WHERE clause.
            QStringList sets;
            QVariantList params;
            if (extend) {
                sets << QStringLiteral("EndDay = ?");
                params << v_.newEnd + QStringLiteral(" 00:00:00");
            }
            if (retype) {
                sets << QStringLiteral("CardType = ?");
                params << v_.newType;
            }
            params << c;
            db_.exec(QStringLiteral("UPDATE Cards SET %1 WHERE CardNo = ?").arg(sets.join(QStringLiteral(", "))), params);
        }

        QStringList parts;
        if (extend) parts << QStringLiteral("有效期调至 ") + v_.newEnd;
        if (retype) parts << QStringLiteral("卡类型升至:") + v_.newTypeName;
        if (v_.creditedToMaster) parts << QStringLiteral("由附属卡") + v_.cardText + QStringLiteral("充值");
        // The typed remark comes first, then the automatic notes, joined by commas. With neither,
        // the text is empty and the ledger stores "" instead of Null.
        QString remark = parts.join(u',');
        if (!v_.remark.isEmpty()) remark = v_.remark + (remark.isEmpty() ? QString() : QStringLiteral(",")) + remark;
        ledgerRow(c, OptTopUp, v_.money, v_.gift, v_.points, after, text(remark));
    }

    void itemLog(const TemplateItem& t, qint64 itemId, Money remain, Money last)
    {
        db_.exec(QStringLiteral("INSERT INTO Card_Item_UseList (CardNO, PriceType, PriceID, FreeBL, GainNum, RemainNum, "
                                "Last_RemainNum, BillID, BillCode, CardItem_ID, UserCode, ModiTime) "
                                "VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?)"),
                 {v_.creditCardNo, t.priceType, t.priceId, t.freeBL, t.itemNum.toDb(), remain.toDb(), last.toDb(),
                  OptTopUp, itemId, v_.panel.cashier, v_.time});
        itemLogIds_ << db_.lastInsertId();
    }

    // Finds a held item the granted one can be added to, or nullptr when it needs a row of its
    // own. Kind and code are compared without regard to case; the free flag, unit price and
    // account money must be equal, since a merged row has only one value for each. The pointer
    // refers into v_.cardItems.
    const HeldCardItem* mergeTarget(const TemplateItem& t) const
    {
        for (const HeldCardItem& h : v_.cardItems) {
            if (h.priceId.compare(t.priceId, Qt::CaseInsensitive) != 0) continue;
            if (h.priceType.compare(t.priceType, Qt::CaseInsensitive) != 0) continue;
            if (h.freeBL != t.freeBL || h.itemMoney != t.itemMoney || h.accountMoney != t.accountMoney) continue;
            // The first match decides: one with an end or a limit takes no merge.
            if (!h.expireDate.isEmpty() || !h.timesLimit.isEmpty()) return nullptr;
            return &h;
        }
        return nullptr;
    }

    void writeItems()
    {
        for (const TemplateItem& t : v_.templateItems) {
            // An item with a rule gets its own row: a merge changes only RemainNum, so the rule
            // would be lost.
            const bool ruled = !t.expireDate.isEmpty() || !t.timesLimit.isEmpty();
            if (const HeldCardItem* h = ruled ? nullptr : mergeTarget(t)) {
                // Merged counts run on from what is stored, so two merges
                // into one item log 4 -> 7 and then 7 -> 13.
                if (db_.exec(QStringLiteral("UPDATE Card_Item_Prices SET RemainNum = %1 WHERE ID = ?")
                                 .arg(db_.dialect().moneyAdd("COALESCE(RemainNum, 0)", "?")),
                             {t.itemNum.toDb(), h->id}) != 1)
                    throw TopUpConflict(CardItemGoneReason);
                // Read back from the table because the count in the held item may be out of date,
                // and because an earlier item of this same template may have raised it.
                const Money after = Money::fromDb(
                    db_.scalar(QStringLiteral("SELECT RemainNum FROM Card_Item_Prices WHERE ID = ?"), {h->id}));
                itemLog(t, h->id, after, after - t.itemNum);
                continue;
            }
            QString end;
            // Counted from the top-up's own time, the one stored in its other rows. "2,1" at
            // 2024-01-31 is stored as 2024-02-29 00:00:00. The use limit, by contrast, is stored
            // as its rule text.
            if (!t.expireDate.isEmpty()) ExpireDateText(t.expireDate, v_.time, &end);
            db_.exec(QStringLiteral("INSERT INTO Card_Item_Prices (CardNo, PriceType, PriceID, FreeBL, AllNum, ItemMoney, "
                                    "AccountMoney, RemainNum, ExpireDate, TimesLimit) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                     {v_.creditCardNo, t.priceType, t.priceId, t.freeBL, t.itemNum.toDb(), t.itemMoney.toDb(),
                      t.accountMoney.toDb(), t.itemNum.toDb(),
                      end.isEmpty() ? QVariant() : QVariant(end + QStringLiteral(" 00:00:00")),
                      t.timesLimit.isEmpty() ? QVariant() : QVariant(t.timesLimit)});
            // A new row starts from nothing: a grant of 5 is logged as 5 remaining and 0 before.
            itemLog(t, db_.lastInsertId(), t.itemNum, Money());
        }
    }

    void writeArrears()
    {
        // When another card pays, its number goes into the remark and no arrears row is written,
        // whatever v_.arrears holds. RunTopUp passes 0 to the receipt in that case, so the two
        // agree.
        if (v_.panel.payByCard) {
            opRemark_ = QStringLiteral("由卡 ") + v_.panel.payingCardNo + QStringLiteral(" 代付");
            methodCode_ = v_.checked.cardPayCode;
        } else {
            methodCode_ = v_.panel.payMentCode;
            if (v_.arrears > Money()) {
                // This is the table that creditCard looks into: while the row counts as open
                // there, the card takes no further top-up.
                db_.exec(QStringLiteral("INSERT INTO Card_AC_QianKuan (CardNo, OptType, OptMoney, QianKuanMoney, ModiTime, "
                                        "UserCode) VALUES (?, ?, ?, ?, ?, ?)"),
                         {v_.creditCardNo, OptTopUp, v_.received.toDb(), v_.arrears.toDb(), v_.time, v_.panel.cashier});
                opRemark_ = QStringLiteral("欠收") + v_.arrears.toString() + QStringLiteral("元");
            }
        }
        // The typed remark again goes in front, for example "VIP,欠收50元".
        if (!v_.remark.isEmpty())
            opRemark_ = v_.remark + (opRemark_.isEmpty() ? QString() : QStringLiteral(",")) + opRemark_;
    }

    void writeRecord()
    {
        // Item_Money is what was actually taken: 100 by mobile and 300 otherwise give 400, without
        // arrears. The old card type is filled only when the type changes, while the old end day
        // is stored each time. Without a template, its ID is Null and its text is "".
        db_.exec(QStringLiteral("INSERT INTO Card_ACList (CardNo, CardType, OptType, Item_Money, PayMentCode, "
                                "Use_TempLateID, Use_Template, SetValidity, OldCardType, SaleUser, Remark, UserCode, "
                                "ModiTime, Old_EndDay) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 {v_.creditCardNo, v_.cardTypeName, OptTopUp, (v_.mobile + v_.received).toDb(), methodCode_,
                  v_.templateMode && v_.templateId ? QVariant(*v_.templateId) : QVariant(),
                  text(v_.templateMode ? v_.templateText : QString()), moneyOrNull(v_.months > 0, Money::fromInt(v_.months)),
                  text(v_.newType.isEmpty() ? QString() : oldType_), text(v_.checked.saleUser), text(opRemark_),
                  v_.panel.cashier, v_.time, text(oldEndDay_)});
        // Has to be taken before writePaymentLines runs; the ledger links, payment lines and
        // mobile claims all refer to it.
        recordId_ = db_.lastInsertId();
    }

    // The ledger rows written before the record existed get its ID: a
    // reversal takes back these rows, not those of another top-up of the
    // same cashier in the same second.
    void linkLedgerRows()
    {
        const struct {
            QString table;
            const QVector<qint64>& ids;
        } ledgers[] = {{QStringLiteral("Card_UseList"), ledgerIds_}, {QStringLiteral("Card_Item_UseList"), itemLogIds_}};
        for (const auto& l : ledgers) {
            // A top-up without a template has no item logs, and an empty IN () list is not valid
            // SQL in common databases.
            if (l.ids.isEmpty()) continue;
            // The record's ID comes first because its placeholder stands in SET, ahead of the row
            // IDs in the IN list.
            QVariantList params{recordId_};
            for (const qint64 id : l.ids) params << id;
            db_.exec(QStringLiteral("UPDATE %1 SET SourceID = ? WHERE ID IN (%2)").arg(l.table, db::placeholders(l.ids.size())),
                     params);
        }
    }

    void writePaymentLines()
    {
        // Works on a copy because v_ is const. The received and mobile amounts of the values
        // replace those of the panel, so the lines agree with the amounts in the record.
        PayPanelState panel = v_.panel;
        panel.received = v_.received;
        panel.mobile = v_.mobile;
        payMentList_ = WritePaymentLines(db_, recordId_, RecvTopUp, v_.time, panel, v_.checked);
    }

    // Each order is claimed only while it is paid, not failed and free: a
    // refund check that marked it unpaid, or another cashier who took it
    // first, wins.
    void claimMobileOrders()
    {
        if (v_.mobile <= Money()) return;
        QVariantList orders;
        for (const MobileOrder& o : v_.panel.mobilePays) orders << o.id;
        // All orders are locked in one call before the first claim, instead of one by one as the
        // loop goes.
        db::lockRows(db_, QStringLiteral("MobilePay_List"), QStringLiteral("ID"), orders);
        for (const MobileOrder& o : v_.panel.mobilePays) {
            if (o.id <= 0) continue;
            // Recv_SourceID is both the mark of a claim and the link to the record. If another
            // cashier has set it, no row changes, and the exception undoes the card credit along
            // with everything else.
            const int n = db_.exec(QStringLiteral("UPDATE MobilePay_List SET Recv_Type = ?, Recv_SourceID = ?, Recv_Remark = ?, "
                                                  "Recv_User = ?, Recv_Time = ? WHERE ID = ? AND Recv_SourceID IS NULL "
                                                  "AND R_IsPaid = 1 AND COALESCE(R_IsFail, 0) = 0"),
                                   {RecvTopUp, recordId_, QStringLiteral("充值卡号：") + v_.creditCardNo, v_.panel.cashier,
                                    v_.time, o.id});
            if (n != 1) throw TopUpConflict(MobileOrderTakenReason);
        }
    }

    db::Database& db_;
    const TopUpValues& v_;
    // Filled by creditCard and read by writeRecord, as is oldType_.
    QString oldEndDay_;
    QString oldType_;
    // Filled by writeArrears and read by writeRecord, as is methodCode_.
    QString opRemark_;
    QString methodCode_;
    qint64 recordId_ = 0;
    QVector<qint64> ledgerIds_;    // Card_UseList rows of this top-up
    QVector<qint64> itemLogIds_;   // Card_Item_UseList rows of this top-up
    QString payMentList_;
};

} // namespace

// Success returns from inside the try block without a message. An unknown outcome returns from its
// own handler, where keepAndTell takes over. The other failures fall through to the message box at
// the end.
TopUpResult RunTopUp(db::Database& db, const TopUpValues& v, const QString& caption)
{
    TopUpResult result;
    try {
        // Each try starts afresh: the writes keep what they wrote. What is
        // noted for a commit told as not known holds no reference to `v`.
        // A commit whose answer was lost is looked up by the new record's ID.
        return RunMoneyTransaction<TopUpResult>(db, TopUpOperation, [&](CommitWatch<TopUpResult>& watch) {
            TopUpWrites w(db, v);
            db::Transaction tx(db);
            w.writeAll();
            TopUpResult done;
            done.done = true;
            done.recordId = w.recordId();
            done.payMentList = w.payMentList();
            // The receipt is composed before the commit so that it can be part of the result noted
            // there.
            done.receiptText = TopUpReceiptText(done.payMentList, v.panel.payByCard ? Money() : v.arrears,
                                                v.panel.payByCard ? v.panel.payingCardNo : QString());
            // Must come before the commit and with a complete result: if the answer is lost, this
            // is all there is to look the record up by and to print the receipt from later.
            watch.beforeCommit(done, CommitMark::row(QStringLiteral("Card_ACList"), QStringLiteral("ID"), done.recordId));
            tx.commit();
            return done;
        });
    } catch (const CommitOutcomeUnknown& e) {
        result.outcomeUnknown = true;
        result.reason = e.text();
        // Values that carry no request of their own still get one, made from the card and the
        // credited amount.
        const CommitParticulars request =
            v.request.kind.isEmpty() ? TopUpRequest(v.creditCardNo, v.money, QString()) : v.request;
        QJsonObject slip;
        // Nothing may have been noted, in which case the slip stays empty. The ID is stored as
        // text because a JSON number read as a double is exact only up to 2^53.
        if (const TopUpResult* noted = e.noted<TopUpResult>())
            slip = {{QStringLiteral("recordId"), QString::number(noted->recordId)},
                    {QStringLiteral("receiptText"), noted->receiptText}};
        KeptCommits::keepAndTell(db, request, e, caption, slip);
        return result;
    } catch (const TopUpConflict& e) {
        // This type derives from std::runtime_error, so it has to be caught ahead of
        // std::exception; otherwise its own reason would not be the one shown.
        result.reason = e.reason();
    } catch (const PaymentLinesError& e) {
        result.reason = e.reason();
    } catch (const db::DbError& e) {
        result.reason = CashierReason(e);
    } catch (const std::exception& e) {
        result.reason = CashierReason(e);
    }
    // By now the transaction object has been destroyed, so no card or order stays locked while the
    // box waits for the cashier.
    box::MsgBox(TopUpFailureText(result.reason), box::vbCritical | box::vbOKOnly, caption);
    return result;
}

} // namespace cardservice
