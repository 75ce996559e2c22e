/*
 * Adds contract companies to a demo venue, with settled bills charged to two of them.
 * demoContractsRefusal tells whether the database is ready and still free of this data;
 * addDemoContracts does not check for itself, so it has to be asked first. The latter adds payment
 * methods, the settings naming them, the companies and then the bills, in one transaction. The id
 * that addContract returns ties each bill to its company, and the id of the new Bills row ties
 * together the rows that addChargedBill writes to the other tables.
 */
#include "DemoContracts.h"

#include "DemoVenue.h"

#include "platform/db/Database.h"
#include "platform/money/Money.h"

#include <QDateTime>

namespace venue {

namespace {

// Wraps a whole number for binding as a parameter. Quantities go through it as well as amounts.
QVariant money(int amount) { return QVariant::fromValue(Money::fromInt(amount)); }

// `price` is for one unit. The pointers are to string literals and nothing is owned; priceId is
// read as Latin-1, depart as UTF-8.
struct DemoLine {
    const char* priceId;
    int quantity;
    int price;
    const char* depart;
};

// A bill settled `daysAgo` days before the server's present date at `time`,
// paid wholly by the contract method and charged to company `contractId`.
void addChargedBill(db::Database& db, qint64 contractId, const QString& billCode, const QString& handCode, int daysAgo,
                    const QTime& time, std::initializer_list<DemoLine> lines)
{
    // The day comes from the server's clock, so the bills fit the database's idea of today even if
    // this machine's differs. The first 19 characters are exactly "yyyy-MM-dd HH:mm:ss"; a
    // fraction of a second after them would make the parse fail.
    const QDateTime now = QDateTime::fromString(db.scalar(QStringLiteral("SELECT GETDATE()")).toString().left(19),
                                                QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QDateTime paid(now.date().addDays(-daysAgo), time);
    const QString billDate = paid.date().toString(QStringLiteral("yyyy-MM-dd"));
    const QString paidAt = paid.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The guest arrives two hours before paying: 20:10 gives 18:10. A payment time before 02:00
    // would put the arrival on the previous day, while the bill keeps the date of payment.
    const QString arrived = paid.addSecs(-2 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString cashier = QString::fromLatin1(DemoCashierCode);
    const QString payCode = QString::fromLatin1(DemoContractPayCode);

    // Worked out from the lines so that the bill, its payment and the company's debt agree. Two at
    // 68 and one at 98 make a total of 234 and 3 items.
    int total = 0;
    int items = 0;
    for (const DemoLine& l : lines) {
        total += l.quantity * l.price;
        items += l.quantity;
    }
    // Due and received are both the total and ShouldLeft is 0, so the bill counts as fully paid
    // although the company still owes the money.
    db.exec(QStringLiteral("INSERT INTO Bills (BillCode, BillDate, Cliens, Items, PaymentCode, CurrencyId, ShouldMoney, "
                           "RecvMoney, ShouldLeft, CardMoney, CardJiFen, BrokeRate, ServiceMoney, xfmoney, xiaofei, "
                           "RecvTime, RecvUser, BillStauts, Remark, ContractID) "
                           "VALUES (?, ?, 1, ?, ?, 1, ?, ?, 0, 0, 0, 1, 0, 0, 0, ?, ?, 0, '', ?)"),
            {billCode, billDate, money(items), payCode, money(total), money(total), paidAt, cashier, contractId});
    // Has to be read before the next insert, which would replace the last id; all rows below refer
    // to it.
    const qint64 billId = db.lastInsertId();
    // Each line is received in full at quantity times price, so the lines add up to the bill's
    // RecvMoney.
    for (const DemoLine& l : lines)
        db.exec(QStringLiteral("INSERT INTO Orders (BillDate, BillCode, BillID, HandCode, HouseCode, EmpCode, PriceId, "
                               "ItemNum, PriceMoney, PriceRecvMoney, ShouldMoney, RecvMoney, OrderTime, RecvTime, "
                               "UserCode, RecvUser, Depart_Name) VALUES (?, ?, ?, ?, '', '', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {billDate, billCode, billId, handCode, QString::fromLatin1(l.priceId), money(l.quantity), money(l.price),
                 money(l.price), money(l.quantity * l.price), money(l.quantity * l.price), arrived, paidAt, cashier,
                 cashier, QString::fromUtf8(l.depart)});
    // A single payment row carries the whole total, which keeps the sum of Left_Money equal to the
    // bill's RecvMoney.
    db.exec(QStringLiteral("INSERT INTO Bills_Currency (BillID, PayMentCode, CurrencyID, Cy_Money, Left_Money) "
                           "VALUES (?, ?, 1, ?, ?)"),
            {billId, payCode, money(total), money(total)});
    // The tag's row is complete, handed out at arrival and back at payment, with the bill that
    // closed it.
    db.exec(QStringLiteral("INSERT INTO Hand_Send_Recv (HandCode, SendTime, ArriveCode, RecvUser, RecvTime, BillID, "
                           "BackTime) VALUES (?, ?, '', ?, ?, ?, ?)"),
            {handCode, arrived, cashier, paidAt, billId, paidAt});
    // The debt itself, for the full total. No payment by the company is entered; the columns not
    // named here keep their defaults.
    db.exec(QStringLiteral("INSERT INTO Contract_ARList (ContractID, BillID, BillCode, BillRemark, ARMoney, ARUser, ARTime) "
                           "VALUES (?, ?, ?, '', ?, ?, ?)"),
            {contractId, billId, billCode, money(total), cashier, paidAt});
}

// Dates are passed as "yyyy-MM-dd" and get midnight appended. Name, contact and remark are read as
// UTF-8, the rest as Latin-1, so Chinese text in one of those others would be garbled.
qint64 addContract(db::Database& db, const char* no, const char* name, const char* help, const char* contact,
                   const char* tel, const char* mobile, const char* signedOn, const char* start, const char* end,
                   const char* remark)
{
    db.exec(QStringLiteral("INSERT INTO Contracts (ContractNo, ContractName, HelpTxt, Contact, Tel, TelMobile, ContractDate, "
                           "StartDate, EndDate, Remark, UserCode, ModiTime) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'sys', GETDATE())"),
            {QString::fromLatin1(no), QString::fromUtf8(name), QString::fromLatin1(help), QString::fromUtf8(contact),
             QString::fromLatin1(tel), QString::fromLatin1(mobile), QString::fromLatin1(signedOn) + " 00:00:00",
             QString::fromLatin1(start) + " 00:00:00", QString::fromLatin1(end) + " 00:00:00", QString::fromUtf8(remark)});
    return db.lastInsertId();
}

} // namespace

// Returns the first reason that applies. The order matters: the tables are looked for before they
// are queried, since counting rows in a missing table would raise an error instead of giving a
// reason.
QString demoContractsRefusal(db::Database& db)
{
    if (!db.tableExists(QStringLiteral("PayMents")))
        return QStringLiteral("the database holds no venue (no table PayMents)");
    if (!db.tableExists(QStringLiteral("Contracts")) || !db.tableExists(QStringLiteral("Contract_ARRecv"))
        || !db.columnExists(QStringLiteral("Contract_ARList"), QStringLiteral("RecvPayment"))
        || !db.columnExists(QStringLiteral("Bills"), QStringLiteral("ContractID")))
        return QStringLiteral("start the cashier station on this venue once first: its upgrade adds the contract tables");
    // One of the three numbers is enough to refuse, so a partly removed set is not filled up
    // again.
    if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM Contracts WHERE ContractNo IN (?, ?, ?)"),
                  {QString::fromLatin1(DemoContractNo1), QString::fromLatin1(DemoContractNo2),
                   QString::fromLatin1(DemoContractNo3)})
            .toInt()
        > 0)
        return QStringLiteral("the demo contract companies are there already");
    // The venue may use these codes for payment methods of its own, which addDemoContracts would
    // otherwise collide with.
    if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM PayMents WHERE PayMentCode IN (?, ?)"),
                  {QString::fromLatin1(DemoContractPayCode), QString::fromLatin1(DemoHotelPayCode)})
            .toInt()
        > 0)
        return QStringLiteral("the payment codes %1 and %2 are taken already")
            .arg(QString::fromLatin1(DemoContractPayCode), QString::fromLatin1(DemoHotelPayCode));
    return {};
}

void addDemoContracts(db::Database& db)
{
    db::Transaction t(db);
    addPayMent(db, QString::fromLatin1(DemoContractPayCode), QStringLiteral("合约单位挂帐"));
    addPayMent(db, QString::fromLatin1(DemoHotelPayCode), QStringLiteral("酒店客房挂帐"));
    // The settings must name the very codes just added, hence the same constants in both places.
    setCashierSetting(db, QStringLiteral("合约单位挂帐的付款方式代码"), QString::fromLatin1(DemoContractPayCode));
    setCashierSetting(db, QStringLiteral("酒店客房挂帐的付款方式代码"), QString::fromLatin1(DemoHotelPayCode));
    setCashierSetting(db, QStringLiteral("允许撤消设定小时数之内的合约单位挂帐收款记录"), QStringLiteral("12"));
    setCashierSetting(db, QStringLiteral("允许撤消合约单位挂帐收款的权限ID"), QStringLiteral("2"),
               QStringLiteral("角色权限ID之间以逗号分隔,为空时代表所有操作员均有此权限"));

    // The ids are kept for the bills below, so the companies have to be added first.
    const qint64 huaxin = addContract(db, DemoContractNo1, "华信科技有限公司", "HXKJ", "周建国", "0571-88001234",
                                      "13900139001", "2024-01-05", "2024-01-01", "2099-12-31", "每月结算");
    const qint64 dongfang = addContract(db, DemoContractNo2, "东方国际旅行社", "DFGJLXS", "吴晓丽", "0571-88005678",
                                        "13900139002", "2024-03-01", "2024-03-01", "2099-12-31", "团队客人挂帐");
    // Its term ended on 2023-12-31, which gives the demo a lapsed contract. No bill is charged to
    // it, so its id is dropped.
    addContract(db, DemoContractNo3, "蓝海贸易公司", "LHMYGS", "孙浩", "0571-88009012", "13900139003", "2022-06-01",
                "2022-06-01", "2023-12-31", "合约已到期");

    // The bill codes are fixed and rise with the dates, from three days ago to yesterday. This one
    // comes to 2 x 68 + 98 = 234.
    addChargedBill(db, huaxin, QStringLiteral("000002"), QStringLiteral("A11"), 3, QTime(20, 10, 0),
                   {{"001", 2, 68, "洗浴部"}, {"101", 1, 98, "足疗部"}});
    // Four at 68 make 272, the only debt of this company.
    addChargedBill(db, dongfang, QStringLiteral("000003"), QStringLiteral("B09"), 2, QTime(19, 45, 0),
                   {{"001", 4, 68, "洗浴部"}});
    // Comes to 2 x 68 + 2 x 28 = 192, so the first company owes 234 + 192 = 426 over two bills.
    addChargedBill(db, huaxin, QStringLiteral("000004"), QStringLiteral("A12"), 1, QTime(18, 30, 0),
                   {{"001", 2, 68, "洗浴部"}, {"303", 2, 28, "水吧"}});
    t.commit();
}

} // namespace venue
