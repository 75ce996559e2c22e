// The demo venue: a small bath house with guests in it.
//
//   cashier     101 / 1234   王丽娟  (role 1 收银员: may use the cashier station)
//   cashier     102 / 5678   赵晓东  (role 1 收银员: takes over a shift from 101)
//   supervisor  901 / 8888   陈志强  (role 2 收银主管: cashier station and back office)
//   waiter      301 / 301    刘小燕  (role 3 服务员: may not use the cashier station)
//
// Guests: A01, A02, A03 and B01 hold pending order lines (a massage running
// in room 101, one clocked off in V01, fruit served in room 102 without a
// technician); A05 has just arrived and ordered nothing yet. A massage in a
// room brings the room type's fee with it. A10 left yesterday with a bill
// paid partly in Hong Kong dollars, so the first start of the cashier station
// offers to merge the older currencies into payment methods.
#include "DemoVenue.h"

#include "platform/db/Database.h"

#include <QDateTime>

namespace venue {

namespace {

QVariant money(Money m) { return QVariant::fromValue(m); }
QVariant money(const char* text) { return money(Money::parse(QString::fromLatin1(text))); }
// Empty text rather than null: the order stations write '' for "no room",
// "no technician", and the queries test for it.
QVariant text(const QString& s) { return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s); }

// The server's present moment moved by `minutes`, as the server computes it.
const QString kMinutesAgo = QStringLiteral("DATEADD('minute', ?, GETDATE())");

} // namespace

void addRole(db::Database& db, int roleId, const QString& name, bool cashierRight, bool backOffice)
{
    db.exec(QStringLiteral("INSERT INTO Roles (RoleId, RoleName, ViriZad, HouTai) VALUES (?, ?, ?, ?)"),
            {roleId, name, cashierRight ? 1 : 0, backOffice ? 1 : 0});
}

void addUser(db::Database& db, const QString& code, const QString& password, const QString& name, int roleId)
{
    db.exec(QStringLiteral("INSERT INTO Users (UserCode, PassWord, ChineseName, RoleID, OwnerPwd, Availability) "
                           "VALUES (?, ?, ?, ?, '', 1)"),
            {code, password, name, roleId});
}

void addPayMent(db::Database& db, const QString& code, const QString& name)
{
    db.exec(QStringLiteral("INSERT INTO PayMents (PayMentCode, PayMentName, Use_Disabled, UserCode, ModiTime) "
                           "VALUES (?, ?, 0, 'sys', GETDATE())"),
            {code, name});
}

void setCashierSetting(db::Database& db, const QString& sub, const QString& value, const QString& remark)
{
    const QString main = QStringLiteral("收银");
    if (db.exec(QStringLiteral("UPDATE System_Setup SET Item_Value = ? WHERE Main_Item = ? AND Sub_Item = ?"),
                {value, main, sub})
        > 0)
        return;
    db.exec(QStringLiteral("INSERT INTO System_Setup (Main_Item, Sub_Item, Item_Value, Item_Remark) VALUES (?, ?, ?, ?)"),
            {main, sub, value, remark.isNull() ? QStringLiteral("") : remark});
}

void addPrice(db::Database& db, const PriceDef& p)
{
    db.exec(QStringLiteral(
                "INSERT INTO Prices (PriceID, PriceName, PriceType, Price, CardPrice, GroupPrice, HalfItem_Price, "
                "HourNum, MTPriceEnable, MtPriceGroup, BrokeEnable, ChPriceEnable, XFMoney, JiFen, Depart_Name, TcEnable) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, 0, 0, 0, ?, ?)"),
            {p.id, p.name, text(p.type), money(p.price), money(p.price), money(p.price), money(p.halfItemPrice),
             p.hourNum, p.timePeriods ? 1 : 0, p.periodGroup.isEmpty() ? QVariant() : QVariant(p.periodGroup),
             text(p.depart), p.hourNum > 0 ? 1 : 0});
}

qint64 addTimePeriod(db::Database& db, const QString& startTime, const QString& endTime)
{
    db.exec(QStringLiteral("INSERT INTO Multi_Times (StartTime, EndTime) VALUES (?, ?)"), {startTime, endTime});
    return db.lastInsertId();
}

void addPeriodTier(db::Database& db, qint64 periodId, const QString& priceId, Money itemNum, Money itemPrice,
                   int timeLen)
{
    db.exec(QStringLiteral("INSERT INTO MultiTime_Prices (Multi_Time_ID, PriceID, ItemNum, ItemPrice, TimeLen, "
                           "UserCode, ModiTime) VALUES (?, ?, ?, ?, ?, 'sys', GETDATE())"),
            {periodId, priceId, money(itemNum), money(itemPrice), timeLen > 0 ? QVariant(timeLen) : QVariant()});
}

void addHandKey(db::Database& db, const QString& handCode, const QString& handType)
{
    db.exec(QStringLiteral("INSERT INTO HandKeys (HandCode, HandType, PauseBL, GroupBl) VALUES (?, ?, 0, 0)"),
            {handCode, handType});
}

qint64 issueHandTag(db::Database& db, const QString& handCode, int minutesAgo, const QString& arriveCode)
{
    db.exec(QStringLiteral("INSERT INTO Hand_Send_Recv (HandCode, SendTime, ArriveCode) VALUES (?, ")
                + kMinutesAgo + QStringLiteral(", ?)"),
            {handCode, -minutesAgo, text(arriveCode)});
    return db.lastInsertId();
}

qint64 addOrderSheet(db::Database& db, const QString& sheetCode)
{
    db.exec(QStringLiteral("INSERT INTO Center_Bills (BillCode) VALUES (?)"), {sheetCode});
    return db.lastInsertId();
}

qint64 addPendingLine(db::Database& db, const PendingLine& l)
{
    const Money price = Money::fromDb(db.scalar(QStringLiteral("SELECT Price FROM Prices WHERE PriceID = ?"),
                                                {l.priceId}));
    const bool timed = !l.empCode.isEmpty();
    const QString ended = l.endedMinutesAgo >= 0 ? kMinutesAgo : QStringLiteral("NULL");
    QVariantList values{l.sheetId, l.handCode, text(l.houseCode), text(l.empCode), l.priceId, money(l.itemNum),
                        l.unpriced ? QVariant() : money(price * l.itemNum), l.workSele, -l.minutesAgo};
    if (timed) values << -l.minutesAgo;
    if (timed && l.endedMinutesAgo >= 0) values << -l.endedMinutesAgo;
    values << (l.endedMinutesAgo >= 0 ? 1 : 0) << text(l.userCode) << -l.minutesAgo;
    // A pending line: taken by no working bill (OrderID 0) and on no bill (BillID 0).
    db.exec(QStringLiteral("INSERT INTO Center_Orders (SourceId, HandCode, HouseCode, EmpCode, PriceId, ItemNum, "
                           "ItemMoney, WorkSele, ModiTime, WorkStartTime, WorkEndTime, DZOK, OrderID, BillID, "
                           "Status, UserCode, OperateTime) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ")
                + kMinutesAgo + QStringLiteral(", ") + (timed ? kMinutesAgo : QStringLiteral("NULL"))
                + QStringLiteral(", ") + (timed ? ended : QStringLiteral("NULL"))
                + QStringLiteral(", ?, 0, 0, 0, ?, ") + kMinutesAgo + QStringLiteral(")"),
            values);
    return db.lastInsertId();
}

namespace {

void addYesterdaysBill(db::Database& db)
{
    const QDateTime now = QDateTime::fromString(db.scalar(QStringLiteral("SELECT GETDATE()")).toString(),
                                                QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QDateTime paid = QDateTime(now.date().addDays(-1), QTime(21, 30, 0));
    const QString billDate = paid.date().toString(QStringLiteral("yyyy-MM-dd"));
    const QString paidAt = paid.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString arrived = paid.addSecs(-3 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));

    // Two bath tickets: 90 in yuan and 50 Hong Kong dollars (46 yuan).
    db.exec(QStringLiteral("INSERT INTO Bills (BillCode, BillDate, Cliens, Items, PaymentCode, CurrencyId, "
                           "ShouldMoney, RecvMoney, ShouldLeft, CardMoney, CardJiFen, BrokeRate, ServiceMoney, "
                           "xfmoney, xiaofei, RecvTime, RecvUser, BillStauts) "
                           "VALUES ('000001', ?, 2, 2, '01', 1, ?, ?, 0, 0, 0, 1, 0, 0, 0, ?, ?, 0)"),
            {billDate, money("136"), money("136"), paidAt, QString::fromLatin1(DemoCashierCode)});
    const qint64 billId = db.lastInsertId();
    db.exec(QStringLiteral("INSERT INTO Orders (BillDate, BillCode, BillID, HandCode, HouseCode, EmpCode, PriceId, "
                           "ItemNum, PriceMoney, PriceRecvMoney, ShouldMoney, RecvMoney, OrderTime, RecvTime, "
                           "UserCode, RecvUser, Depart_Name) "
                           "VALUES (?, '000001', ?, 'A10', '', '', '001', 2, ?, ?, ?, ?, ?, ?, ?, ?, '洗浴部')"),
            {billDate, billId, money("68"), money("68"), money("136"), money("136"), arrived, paidAt,
             QString::fromLatin1(DemoCashierCode), QString::fromLatin1(DemoCashierCode)});
    const QString lineSql = QStringLiteral("INSERT INTO Bills_Currency (BillID, PayMentCode, CurrencyID, Cy_Money, "
                                           "Left_Money) VALUES (?, '01', ?, ?, ?)");
    db.exec(lineSql, {billId, 1, money("90"), money("90")});
    db.exec(lineSql, {billId, 2, money("50"), money("46")});
    db.exec(QStringLiteral("INSERT INTO Hand_Send_Recv (HandCode, SendTime, ArriveCode, RecvUser, RecvTime, BillID, "
                           "BackTime) VALUES ('A10', ?, '1', ?, ?, ?, ?)"),
            {arrived, QString::fromLatin1(DemoCashierCode), paidAt, billId, paidAt});
}

} // namespace

void fillDemoVenue(db::Database& db)
{
    db::Transaction t(db);

    addRole(db, 1, QStringLiteral("收银员"), true, false);
    addRole(db, 2, QStringLiteral("收银主管"), true, true);
    addRole(db, 3, QStringLiteral("服务员"), false, false);
    addUser(db, QString::fromLatin1(DemoCashierCode), QString::fromLatin1(DemoCashierPassword),
            QStringLiteral("王丽娟"), 1);
    addUser(db, QString::fromLatin1(DemoSecondCashierCode), QString::fromLatin1(DemoSecondCashierPassword),
            QStringLiteral("赵晓东"), 1);
    addUser(db, QString::fromLatin1(DemoSupervisorCode), QString::fromLatin1(DemoSupervisorPassword),
            QStringLiteral("陈志强"), 2);
    addUser(db, QStringLiteral("301"), QStringLiteral("301"), QStringLiteral("刘小燕"), 3);

    // Payment methods. The card, gift and coupon methods are found by their
    // names; "贵宾卡积分" is the older name that the gift-money update renames.
    addPayMent(db, QStringLiteral("01"), QStringLiteral("现金"));
    addPayMent(db, QStringLiteral("02"), QStringLiteral("银行卡"));
    addPayMent(db, QStringLiteral("03"), QStringLiteral("贵宾卡付款"));
    addPayMent(db, QStringLiteral("04"), QStringLiteral("贵宾卡积分"));
    addPayMent(db, QStringLiteral("05"), QStringLiteral("优惠券金额"));
    // The older release kept foreign money as currencies beside the methods.
    db.exec(QStringLiteral("INSERT INTO Currencies (CurrencyId, CurrencyName, ExchangeRate) VALUES (1, '人民币', 1)"));
    db.exec(QStringLiteral("INSERT INTO Currencies (CurrencyId, CurrencyName, ExchangeRate) VALUES (2, '港币', ?)"),
            {money("0.92")});

    const char* departs[][2] = {{"01", "洗浴部"}, {"02", "足疗部"}, {"03", "水吧"}, {"04", "客房部"}};
    for (const auto& d : departs)
        db.exec(QStringLiteral("INSERT INTO S_Depart (Code, Name) VALUES (?, ?)"),
                {QString::fromUtf8(d[0]), QString::fromUtf8(d[1])});

    db.exec(QStringLiteral("INSERT INTO TimeKind (TimeType, TimeName) VALUES (1, '轮钟')"));
    db.exec(QStringLiteral("INSERT INTO TimeKind (TimeType, TimeName) VALUES (2, '点钟')"));
    db.exec(QStringLiteral("INSERT INTO TimeKind (TimeType, TimeName) VALUES (3, '加钟')"));

    // Rooms.
    db.exec(QStringLiteral("INSERT INTO HouseTypes (HouseType, TypeName) VALUES ('01', '普通包房')"));
    db.exec(QStringLiteral("INSERT INTO HouseTypes (HouseType, TypeName) VALUES ('02', '豪华包房')"));
    const char* rooms[][3] = {{"101", "01", "2"}, {"102", "01", "2"}, {"103", "01", "4"},
                              {"V01", "02", "2"}, {"V02", "02", "2"}};
    for (const auto& r : rooms)
        db.exec(QStringLiteral("INSERT INTO Houses (HouseCode, HouseType, BedNum) VALUES (?, ?, ?)"),
                {QString::fromLatin1(r[0]), QString::fromLatin1(r[1]), QString::fromLatin1(r[2]).toInt()});

    // Technicians.
    db.exec(QStringLiteral("INSERT INTO JobKind (JobCode) VALUES ('01')"));
    const char* technicians[][2] = {{"08", "张敏"}, {"12", "李娜"}, {"15", "赵磊"}, {"21", "周婷"}};
    for (const auto& e : technicians)
        db.exec(QStringLiteral("INSERT INTO Employee (EmpCode, EmpName, JobCode) VALUES (?, ?, '01')"),
                {QString::fromUtf8(e[0]), QString::fromUtf8(e[1])});

    // Items.
    auto item = [&db](const char* id, const char* name, const char* type, const char* depart, int price,
                      int hourNum = 0, int halfItemPrice = 0, const char* periodGroup = nullptr) {
        PriceDef p;
        p.id = QString::fromUtf8(id);
        p.name = QString::fromUtf8(name);
        p.type = QString::fromUtf8(type);
        p.depart = QString::fromUtf8(depart);
        p.price = Money::fromInt(price);
        p.hourNum = hourNum;
        p.halfItemPrice = Money::fromInt(halfItemPrice);
        // A time-priced item in a price group of its own, as the price view's
        // note asks of every item its periods are to price.
        p.timePeriods = periodGroup != nullptr;
        p.periodGroup = QString::fromUtf8(periodGroup);
        addPrice(db, p);
    };
    item("001", "浴资", "浴资", "洗浴部", 68);
    item("101", "中式足疗", "足疗", "足疗部", 98, 60, 50, "足疗时段");
    item("102", "泰式按摩", "按摩", "足疗部", 168, 90, 90);
    item("103", "精油SPA", "按摩", "足疗部", 238, 90, 0, "SPA时段");
    item("201", "普通包房费", "房费", "客房部", 30);
    item("202", "豪华包房费", "房费", "客房部", 80);
    item("301", "可乐", "饮品", "水吧", 10);
    item("302", "矿泉水", "饮品", "水吧", 8);
    item("303", "红茶", "饮品", "水吧", 28);
    item("304", "水果拼盘", "小吃", "水吧", 48);

    // Room fees: every massage in a room is charged its room type's fee per
    // unit, as a line of its own and without a cap.
    const char* roomFees[][2] = {{"01", "201"}, {"02", "202"}};
    for (const auto& f : roomFees)
        for (const char* service : {"101", "102", "103"})
            db.exec(QStringLiteral("INSERT INTO HouseType_Prices (HouseType, ItemPriceID, TypePriceID, PayNum, HeBingBL) "
                                   "VALUES (?, ?, ?, 0, 0)"),
                    {QString::fromLatin1(f[0]), QString::fromLatin1(service), QString::fromLatin1(f[1])});

    // Time periods: afternoon and night, with quantity tiers for the foot
    // massage (the night's unit is shorter) and the oil massage.
    const qint64 afternoon = addTimePeriod(db, QStringLiteral("12:00:00"), QStringLiteral("18:00:00"));
    const qint64 night = addTimePeriod(db, QStringLiteral("22:00:00"), QStringLiteral("02:00:00"));
    addPeriodTier(db, afternoon, QStringLiteral("101"), Money::fromInt(1), Money::fromInt(88), 60);
    addPeriodTier(db, afternoon, QStringLiteral("101"), Money::fromInt(2), Money::fromInt(168));
    addPeriodTier(db, afternoon, QStringLiteral("101"), Money::fromInt(4), Money::fromInt(320));
    addPeriodTier(db, night, QStringLiteral("101"), Money::fromInt(1), Money::fromInt(118), 50);
    addPeriodTier(db, night, QStringLiteral("101"), Money::fromInt(2), Money::fromInt(228));
    addPeriodTier(db, afternoon, QStringLiteral("103"), Money::fromInt(1), Money::fromInt(208), 90);

    // Hand tags: A for the men's side, B for the women's.
    db.exec(QStringLiteral("INSERT INTO HandTypes (HandType, TypeName) VALUES ('01', '男宾')"));
    db.exec(QStringLiteral("INSERT INTO HandTypes (HandType, TypeName) VALUES ('02', '女宾')"));
    for (int i = 1; i <= 20; ++i)
        addHandKey(db, QStringLiteral("A%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("01"));
    for (int i = 1; i <= 10; ++i)
        addHandKey(db, QStringLiteral("B%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("02"));
    // Each tag's key card carries the chip "K" + tag ("KA01"), presented
    // with cashier-cardreader where a window reads a tag's card.
    db.exec(QStringLiteral("UPDATE HandKeys SET CardNo = 'K' || HandCode"));

    addYesterdaysBill(db);

    // Guests in the house, each with an order sheet of the order stations.
    const QString waiter = QStringLiteral("301");
    issueHandTag(db, QStringLiteral("A01"), 150, QStringLiteral("2"));
    issueHandTag(db, QStringLiteral("A02"), 120, QStringLiteral("3"));
    issueHandTag(db, QStringLiteral("A03"), 110, QStringLiteral("4"));
    issueHandTag(db, QStringLiteral("B01"), 90, QStringLiteral("5"));

    qint64 sheet = addOrderSheet(db, QStringLiteral("K0001"));
    addPendingLine(db, {sheet, QStringLiteral("A01"), QStringLiteral("001"), Money::fromInt(1), {}, {}, 0, 150, -1,
                        waiter});
    addPendingLine(db, {sheet, QStringLiteral("A01"), QStringLiteral("301"), Money::fromInt(2), {}, {}, 0, 100, -1,
                        waiter});

    // A foot massage still running in room 101.
    sheet = addOrderSheet(db, QStringLiteral("K0002"));
    addPendingLine(db, {sheet, QStringLiteral("A02"), QStringLiteral("001"), Money::fromInt(1), {}, {}, 0, 120, -1,
                        waiter});
    addPendingLine(db, {sheet, QStringLiteral("A02"), QStringLiteral("101"), Money::fromInt(1), QStringLiteral("101"),
                        QStringLiteral("08"), 1, 50, -1, waiter});

    // An oil massage in room V01, clocked off, and a tea served there.
    sheet = addOrderSheet(db, QStringLiteral("K0003"));
    addPendingLine(db, {sheet, QStringLiteral("A03"), QStringLiteral("001"), Money::fromInt(1), {}, {}, 0, 110, -1,
                        waiter});
    addPendingLine(db, {sheet, QStringLiteral("A03"), QStringLiteral("103"), Money::fromInt(1), QStringLiteral("V01"),
                        QStringLiteral("12"), 2, 100, 10, waiter});
    addPendingLine(db, {sheet, QStringLiteral("A03"), QStringLiteral("303"), Money::fromInt(1), QStringLiteral("V01"),
                        {}, 0, 95, -1, waiter});

    sheet = addOrderSheet(db, QStringLiteral("K0004"));
    addPendingLine(db, {sheet, QStringLiteral("B01"), QStringLiteral("001"), Money::fromInt(1), {}, {}, 0, 90, -1,
                        waiter});
    // Resting in room 102: a room with lines but no technician.
    addPendingLine(db, {sheet, QStringLiteral("B01"), QStringLiteral("304"), Money::fromInt(1), QStringLiteral("102"),
                        {}, 0, 60, -1, waiter});

    // Just arrived: issued, nothing ordered yet.
    issueHandTag(db, QStringLiteral("A05"), 5, QStringLiteral("6"));

    t.commit();
}

QString demoGroupRefusal(db::Database& db)
{
    if (!db.tableExists(QStringLiteral("Group_Booking")) || !db.tableExists(QStringLiteral("Center_Orders")))
        return QStringLiteral("the database holds no venue; create the demo venue first (--demo)");
    if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM Prices WHERE PriceID IN ('001', '101', '102', '201', '301')"))
            .toInt()
        != 5)
        return QStringLiteral("the venue is not the demo venue (its items 001, 101, 102, 201, 301 are missing)");
    if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM Group_Booking WHERE BookingNo = ?"),
                  {QString::fromLatin1(DemoGroupBooking)})
            .toInt()
        > 0)
        return QStringLiteral("the demo booking %1 exists already; make a new demo venue for a booking arriving now")
            .arg(QLatin1String(DemoGroupBooking));
    return {};
}

void addDemoGroupBooking(db::Database& db)
{
    db::Transaction t(db);
    const QString booking = QString::fromLatin1(DemoGroupBooking);
    db.exec(QStringLiteral("INSERT INTO Group_Booking (BookingNo, GroupName, GuideName, BookingDate, Booking_GuestNum, "
                           "GuideNum, Booking_SZNum, Hint_Money_one, Hint_Money_Two, Hint_Money_Three, TelNo, Remark) "
                           "VALUES (?, '阳光旅行团', '王导', ")
                + kMinutesAgo + QStringLiteral(", 6, 1, 4, ?, ?, ?, '13800138000', '足疗优先安排')"),
            {booking, -30, money("88"), money("160"), money("228")});

    // Room T88 of its own type: a foot or Thai massage there brings a room
    // fee of its own line (one unit per tag), and its two beds a bed fee.
    db.exec(QStringLiteral("INSERT INTO HouseTypes (HouseType, TypeName) VALUES ('03', '团体包房')"));
    db.exec(QStringLiteral("INSERT INTO Houses (HouseCode, HouseType, BedNum) VALUES ('T88', '03', 2)"));
    PriceDef bed;
    bed.id = QStringLiteral("203"), bed.name = QStringLiteral("床位费"), bed.type = QStringLiteral("房费");
    bed.depart = QStringLiteral("客房部"), bed.price = Money::fromInt(20);
    addPrice(db, bed);
    for (const char* service : {"101", "102"})
        db.exec(QStringLiteral("INSERT INTO HouseType_Prices (HouseType, ItemPriceID, TypePriceID, PayNum, HeBingBL) "
                               "VALUES ('03', ?, '201', 1, 0)"),
                {QString::fromLatin1(service)});
    db.exec(QStringLiteral("INSERT INTO HouseType_Bed_Prices (HouseType, PriceID) VALUES ('03', '203')"));

    // Agreed prices, guest / guide: the two massages share the price group
    // "足疗", whose clocks are priced together (2 clocks 160 / 140, 3 clocks
    // 228 / 198); drinks keep the venue's group price.
    const char* prices[][4] = {{"001", "", "48", "38"},  {"101", "足疗", "88", "78"}, {"102", "足疗", "148", "128"},
                               {"201", "", "20", "15"},  {"203", "", "10", "8"}};
    for (const auto& p : prices)
        db.exec(QStringLiteral("INSERT INTO Group_Booking_Price (BookingNo, PriceID, PriceGroup, Guest_Price, Guide_Price) "
                               "VALUES (?, ?, ?, ?, ?)"),
                {booking, QString::fromLatin1(p[0]), QString::fromUtf8(p[1]), money(p[2]), money(p[3])});
    const char* quantityPrices[][3] = {{"2", "160", "140"}, {"3", "228", "198"}};
    for (const auto& q : quantityPrices)
        db.exec(QStringLiteral("INSERT INTO Group_Booking_MultiPrice (BookingNo, PriceID, ItemNum, Guest_Price, "
                               "Guide_Price) VALUES (?, '101', ?, ?, ?)"),
                {booking, money(q[0]), money(q[1]), money(q[2])});

    // The group's tags, each key card carrying "K" + tag.
    for (int i = 1; i <= 6; ++i) {
        const QString tag = QStringLiteral("T%1").arg(i, 2, 10, QLatin1Char('0'));
        addHandKey(db, tag, QStringLiteral("01"));
        db.exec(QStringLiteral("UPDATE HandKeys SET CardNo = ? WHERE HandCode = ?"), {QStringLiteral("K") + tag, tag});
        db.exec(QStringLiteral("INSERT INTO Group_Booking_HandCode (BookingNo, HandCode, Used) VALUES (?, ?, 0)"),
                {booking, tag});
        issueHandTag(db, tag, 40, QStringLiteral("G1"));
    }

    // What the group ordered; the amounts are left to the group prices.
    const QString waiter = QStringLiteral("301");
    const qint64 sheet = addOrderSheet(db, QStringLiteral("KG001"));
    for (int i = 1; i <= 5; ++i)
        addPendingLine(db, {sheet, QStringLiteral("T%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("001"),
                            Money::fromInt(1), {}, {}, 0, 40, -1, waiter});
    addPendingLine(db, {sheet, QStringLiteral("T01"), QStringLiteral("101"), Money::fromInt(1), QStringLiteral("T88"),
                        QStringLiteral("08"), 1, 35, 0, waiter});
    addPendingLine(db, {sheet, QStringLiteral("T02"), QStringLiteral("101"), Money::fromInt(2), QStringLiteral("T88"),
                        QStringLiteral("12"), 1, 35, 0, waiter});
    addPendingLine(db, {sheet, QStringLiteral("T05"), QStringLiteral("102"), Money::fromInt(1), QStringLiteral("T88"),
                        QStringLiteral("15"), 2, 30, 0, waiter});
    db.exec(QStringLiteral("UPDATE Center_Orders SET ItemMoney = NULL WHERE SourceId = ?"), {sheet});
    // Drinks the bar charged at a fixed amount.
    addPendingLine(db, {sheet, QStringLiteral("T02"), QStringLiteral("301"), Money::fromInt(2), {}, {}, 0, 20, -1, waiter});
    addPendingLine(db, {sheet, QStringLiteral("T03"), QStringLiteral("301"), Money::fromInt(1), {}, {}, 0, 20, -1, waiter});
    t.commit();
}

} // namespace venue
