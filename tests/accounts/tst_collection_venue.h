/*
 * Builds the data a collection test starts from and wraps the check and the write in one call. The
 * constructor seeds the rows, split() spreads an amount over the payment methods, form() loads the
 * open charges back into a CollectionForm, and collect() passes that form through CheckCollection
 * and WriteCollection. CurUserCode and PCName are globals shared with the code under test: the
 * split rows and the form both take cashier and workstation from them. snapshot() turns the
 * affected tables into one string, so two states can be compared.
 */
#pragma once

// A contract company with three open charges (B001 100, B002 50, B003 30),
// the card-carrying payment methods, two methods only role 2 may take
// (签单, 免单), card 8001 (balance 200, gift 60, 5 points) and the cashier's
// split on workstation SY-01, one zero row per enabled method. On the
// upgraded venue, shared as the program's connection.
#include "CardVenue.h"
#include "CommitKeyRows.h"
#include "PricedVenue.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "accounts/Collection.h"
#include "core/LoginState.h"

#include <QMap>

struct CollectVenue {
    inline static const QString Card = QStringLiteral("8001");
    inline static const QString Company = QStringLiteral("星海贸易公司");
    inline static const QString Signed = QStringLiteral("03");   // 签单, role 2
    inline static const QString Free = QStringLiteral("04");     // 免单, roles 2 and 5
    inline static const QString CardMethod = QStringLiteral("08");
    inline static const QString GiftMethod = QStringLiteral("09");
    inline static const QString T0 = QStringLiteral("2026-03-15 10:00:00");
    inline static const QDate Today = QDate(2026, 3, 15);

    // Declared before v because members are built in declaration order and v is initialised from
    // t.share().
    TestDb t;
    PricedVenue v;
    // ContractID of the seeded company, 0 until the constructor has inserted it; charge() falls
    // back to it.
    qint64 company = 0;
    // Row IDs in bill order: index 0 is B001, 1 is B002, 2 is B003.
    QVector<qint64> charges;

    explicit CollectVenue(const QString& engine) : t(engine), v(t.share())
    {
        // Both globals are set before the seeding, since the split insert at the end of this
        // constructor binds them.
        CurUserCode = TestVenue::CashierCode;
        PCName = PricedVenue::Workstation;
        db().exec("INSERT INTO Contracts (ContractNo, ContractName, ContractDate, StartDate, EndDate) "
                  "VALUES ('C001', ?, '2026-01-01 00:00:00', '2026-01-01 00:00:00', '2026-12-31 00:00:00')",
                  {Company});
        // Read straight after the insert, before another insert replaces the last ID; the charges
        // on the next line need it.
        company = db().lastInsertId();
        charges << charge("B001", "100") << charge("B002", "50") << charge("B003", "30");
        // Columns are code, name, role list and Use_Disabled. 08 and 09 are flagged 1, so the
        // split insert below skips them; the card amounts travel in the form's cardPayText
        // instead.
        const char* methods[][4] = {{"03", "签单", "2", "0"}, {"04", "免单", "2,5", "0"},
                                    {"08", "贵宾卡付款", "", "1"}, {"09", "贵宾卡赠送金额", "", "1"}};
        for (const auto& m : methods)
            db().exec("INSERT INTO PayMents (PayMentCode, PayMentName, RoleList, Use_Disabled) VALUES (?, ?, ?, ?)",
                      {QString::fromUtf8(m[0]), QString::fromUtf8(m[1]), QString::fromUtf8(m[2]), QString::fromUtf8(m[3]).toInt()});
        cardvenue::addCardType(db(), "01", "金卡");
        cardvenue::addCard(db(), Card, "01", "200", "60", {{"JiFen", Money::fromInt(5).toDb()}});
        // Has to follow the PayMents inserts, as the SELECT makes its rows from that table.
        // COALESCE counts a NULL Use_Disabled as enabled.
        db().exec("INSERT INTO Recv_Temp_MultiPC (PayMentCode, CurrencyID, Recv_Money, Exchange_Money, LockBL, Computer_Name, "
                  "UserCode) SELECT PayMentCode, 1, 0, 0, 0, ?, ? FROM PayMents WHERE COALESCE(Use_Disabled, 0) = 0",
                  {PCName, CurUserCode});
    }
    db::Database& db() { return t.db(); }

    // Adds an open charge and returns its row ID. A negative contract, the default, means the
    // seeded company; another ID puts the charge on that contract.
    qint64 charge(const QString& billCode, const QString& amount, qint64 contract = -1)
    {
        db().exec("INSERT INTO Contract_ARList (ContractID, BillID, BillCode, BillRemark, ARMoney, ARUser, ARTime) "
                  "VALUES (?, 1, ?, '', ?, '101', '2026-03-14 18:00:00')",
                  {contract < 0 ? company : contract, billCode, Money::parse(amount).toDb()});
        return db().lastInsertId();
    }

    // The split: method code -> amount (home currency).
    void split(const QMap<QString, QString>& amounts)
    {
        // Zeroes the whole table first, so a method left out of the map ends at 0 and not at the
        // amount of an earlier call. A code without a split row, such as 08, matches nothing
        // below.
        db().exec("UPDATE Recv_Temp_MultiPC SET Recv_Money = 0, Exchange_Money = 0");
        for (auto it = amounts.cbegin(); it != amounts.cend(); ++it)
            db().exec("UPDATE Recv_Temp_MultiPC SET Recv_Money = ?, Exchange_Money = ? WHERE PayMentCode = ?",
                      {Money::parse(it.value()).toDb(), Money::parse(it.value()).toDb(), it.key()});
    }

    // The first `n` charges ticked, the card and its two amounts.
    accounts::CollectionForm form(int n, const QString& card = {}, const QString& balance = {}, const QString& gift = {})
    {
        accounts::CollectionForm f;
        f.contractId = company;
        f.contractName = Company;
        f.charges = accounts::LoadARList(db(), company);
        // Ticks by position in the loaded list: n = 0 ticks none, and n at or above the list size
        // ticks them all.
        for (int i = 0; i < f.charges.size(); ++i) f.charges[i].ticked = i < n;
        f.cardNo = card;
        f.cardPayText[0] = balance;
        f.cardPayText[1] = gift;
        f.cashier = CurUserCode;
        f.computerName = PCName;
        return f;
    }

    accounts::CollectionDialogs dialogs(const QStringList& supervisors = {}, int* asked = nullptr)
    {
        accounts::CollectionDialogs d;
        d.checkData = [] { return true; };
        // Sums the table when it is called, so a split() made after dialogs() still counts. It
        // captures this, so the venue must outlive the returned dialogs.
        d.splitTotal = [this] {
            return db().query("SELECT SUM(Exchange_Money) AS S FROM Recv_Temp_MultiPC").first().money("S");
        };
        // With a counter, call number n gets supervisors[n], and calls past the end get an empty
        // string. With {"A"} the first call yields A and the second an empty string. Without a
        // counter n stays 0, so the first entry is returned every time. The counter is held by
        // pointer and must outlive the dialogs.
        d.affirm = [supervisors, asked]() mutable {
            const int n = asked ? (*asked)++ : 0;
            return supervisors.value(n);
        };
        return d;
    }

    // Checks (answering the question Yes) and writes at T0.
    accounts::CollectionResult collect(const accounts::CollectionForm& f, const accounts::CollectionDialogs& d)
    {
        ScriptedBoxes boxes;
        boxes.answer(box::vbYes);
        const std::optional<accounts::CollectionPlan> plan = accounts::CheckCollection(db(), f, d, Today);
        // No plan means the check did not pass: the caller gets a default-constructed result and
        // WriteCollection is not called.
        if (!plan) return {};
        return accounts::WriteCollection(db(), *plan, T0, Today);
    }

    QStringList rows(const QString& sql, const QVariantList& p = {}) { return TestDb::rowsOf(db(), sql, p); }
    int count(const QString& sql) { return db().scalar(sql).toInt(); }

    // Everything a collection or a reversal writes, its key included.
    QString snapshot()
    {
        // The ORDER BY clauses fix the row order, so equal contents give equal strings on repeated
        // calls.
        return (rows("SELECT ID, ContractID, ARMoney, RecvUser, RecvTime, CancelTime, CancelAffirmUser FROM Contract_ARRecv ORDER BY ID") +
                rows("SELECT ID, RecvID, RecvPayment, RecvUser, RecvTime, RecvRemark FROM Contract_ARList ORDER BY ID") +
                rows("SELECT SourceID, RecvType, PayMentCode, Cy_Money, Left_Money, AuthUser FROM Other_RecvList ORDER BY ID") +
                rows("SELECT CardNo, BillCode, Use_CardMoney, Use_GiftMoney, Cu_CardMoney, Cu_GiftMoney, Cu_JiFen FROM Card_UseList ORDER BY ID") +
                rows("SELECT CardNo, RemainNum, GiftMoney, JiFen FROM Cards ORDER BY CardNo") +
                commitkeyrows::all(db()))
            .join('\n');
    }
};
