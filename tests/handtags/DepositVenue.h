#pragma once

// The venue of the deposit tests: the settlement tests' venue (the upgraded
// test venue shared as the program's connection, the cashier logged in on
// workstation "SY-01"), a third payment method in another currency, and
// builders for deposits, split rows and the two operations run as the
// windows run them.
#include "../settlement/SettleFixture.h"
#include "ScriptedBoxes.h"
#include "handtags/DepositRefund.h"
#include "handtags/DepositTaking.h"

inline const QString A01 = QStringLiteral("A01");
inline const QString Dollar = QStringLiteral("03"); // 美元, rate 6.5
inline const QString T0 = QStringLiteral("2026-03-15 10:00:00");
inline const QString T1 = QStringLiteral("2026-03-14 09:00:00");
inline const QString T2 = QStringLiteral("2026-03-14 18:30:00");

struct DepositVenue : SettleVenue {
    explicit DepositVenue(const QString& engine)
        : SettleVenue(engine, {QStringLiteral("Hand_Deposit"), QStringLiteral("Hand_Deposit_RecvList"),
                               QStringLiteral("Other_RecvList"), QStringLiteral("HandKeys")})
    {
        db().exec("INSERT INTO PayMents (PayMentCode, PayMentName, ExchangeRate) VALUES (?, '美元', 6.5)", {Dollar});
    }

    // A deposit as earlier operations left it, with one taking line per
    // method given ("code:cy:left" each) and, when `returned` is not 0, one
    // refund line of the first method; returns its ID.
    qint64 deposit(const QString& tag, const char* recv, const char* returned, const QString& time,
                   const QStringList& lines)
    {
        db().exec("INSERT INTO Hand_Deposit (HandCode, RecvMoney, ReturnMoney, UserCode, ModiTime, BG) "
                  "VALUES (?, ?, ?, '101', ?, '')",
                  {tag, m(recv).toDb(), m(returned).toDb(), time});
        const qint64 id = db().lastInsertId();
        for (const QString& l : lines) {
            const QStringList p = l.split(u':');
            line(id, tag, p[0], p[1].toUtf8(), p[2].toUtf8(), time);
        }
        if (!m(returned).isZero()) {
            const QString neg = (Money() - m(returned)).toString();
            line(id, tag, lines.first().section(u':', 0, 0), neg.toUtf8(), neg.toUtf8(), time);
        }
        return id;
    }
    void line(qint64 id, const QString& tag, const QString& code, const char* cy, const char* left, const QString& time)
    {
        db().exec("INSERT INTO Hand_Deposit_RecvList (SourceID, HandCode, PayMentCode, CurrencyID, Cy_Money, Left_Money, "
                  "UserCode, ModiTime, BG) VALUES (?, ?, ?, 1, ?, ?, '101', ?, '')",
                  {id, tag, code, m(cy).toDb(), m(left).toDb(), time});
        db().exec("INSERT INTO Other_RecvList (SourceID, RecvType, PayMentCode, CurrencyID, Cy_Money, Left_Money, RecvUser, "
                  "RecvTime) VALUES (?, '押金', ?, 1, ?, ?, '101', ?)",
                  {id, code, m(cy).toDb(), m(left).toDb(), time});
    }

    // The cashier's split on the workstation: one row per "code:recv:exchange".
    void split(const QStringList& rows, const QString& computer = PricedVenue::Workstation)
    {
        db().exec("DELETE FROM Recv_Temp_MultiPC");
        for (const QString& r : rows) {
            const QStringList p = r.split(u':');
            db().exec("INSERT INTO Recv_Temp_MultiPC (PayMentCode, CurrencyID, Recv_Money, Exchange_Money, LockBL, "
                      "UserCode, Computer_Name) VALUES (?, 1, ?, ?, 0, ?, ?)",
                      {p[0], m(p[1].toUtf8()).toDb(), m(p[2].toUtf8()).toDb(), TestVenue::CashierCode, computer});
        }
    }

    handtags::TakingForm takingForm(const QString& tag, const QString& amount, const QString& code = TestVenue::Cash)
    {
        handtags::TakingForm f;
        f.typedTag = tag;
        f.amountText = amount;
        f.split = code.isEmpty();
        f.payMentCode = code;
        f.methodText = code.isEmpty() ? QString() : code + QStringLiteral(" 现金");
        f.cashier = TestVenue::CashierCode;
        f.computerName = PricedVenue::Workstation;
        return f;
    }
    handtags::RefundForm refundForm(const QString& tag, const QString& amount, const QString& code = TestVenue::Cash)
    {
        handtags::RefundForm f;
        f.typedTag = tag;
        f.amountText = amount;
        f.split = code.isEmpty();
        f.payMentCode = code;
        f.methodText = code.isEmpty() ? QString() : code + QStringLiteral(" 现金");
        f.cashier = TestVenue::CashierCode;
        f.computerName = PricedVenue::Workstation;
        return f;
    }

    // The taking's checks (boxes answered by the caller) and transaction.
    handtags::DepositWriteResult take(const handtags::TakingForm& f, const handtags::TakingDialogs& d = {[] { return true; }, {}})
    {
        const handtags::TakingCheck c = handtags::CheckDepositTaking(db(), f, d);
        if (!c.plan) return {};
        return handtags::WriteDepositTaking(db(), *c.plan, T0);
    }
    handtags::DepositWriteResult refund(const handtags::RefundForm& f)
    {
        const handtags::RefundCheck c = handtags::CheckDepositRefund(db(), f, [] { return true; });
        if (!c.plan) return {};
        return handtags::WriteDepositRefund(db(), *c.plan, T0);
    }

    // Each deposit: "ID-less" as "recv|returned" in ID order.
    QStringList deposits() { return rows("SELECT RecvMoney, ReturnMoney FROM Hand_Deposit ORDER BY ID"); }
    // Each deposit's lines summed: "recv-returned=sum of Left_Money" must hold.
    QStringList balances()
    {
        return rows("SELECT D.RecvMoney - D.ReturnMoney, COALESCE((SELECT SUM(L.Left_Money) FROM Hand_Deposit_RecvList L "
                    "WHERE L.SourceID = D.ID), 0) FROM Hand_Deposit D ORDER BY D.ID");
    }
    // Whether every deposit's lines sum to what it holds open.
    bool balanced()
    {
        for (const QString& b : balances())
            if (b.section(u'|', 0, 0) != b.section(u'|', 1, 1)) return false;
        return true;
    }
};
