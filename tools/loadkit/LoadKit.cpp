/*
 * Makes a venue for a load run on an open database and answers its message boxes without a window.
 * prepareBase comes first: ensurePayMent and addWorkingLine write into tables that it creates. A
 * ScratchDatabase keeps its own connection to the server it was given and changes only the
 * database name in the connection data it hands out. QuietBoxes takes the presenter's place and
 * files each text under the thread that showed it, so takeShown must run on the thread whose
 * operation is being judged.
 */
#include "LoadKit.h"

#include "app/Migrations.h"
#include "app/UpdateDataBase.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "venue/BaseSchema.h"
#include "venue/DemoVenue.h"

#include <QDateTime>
#include <QUuid>
#include <tuple>

namespace loadkit {

void ensurePayMent(db::Database& d, const QString& code, const QString& name)
{
    // A code already there keeps its row, even when its name differs from `name`.
    if (d.scalar(QStringLiteral("SELECT COUNT(*) FROM PayMents WHERE PayMentCode = ?"), {code}).toLongLong() == 0)
        venue::addPayMent(d, code, name);
}

void prepareBase(db::Database& d, bool neverReuseCodes)
{
    venue::createBaseSchema(d);
    if (!upgrade::run(d)) throw db::DbError(QStringLiteral("the start-up upgrade failed"));
    if (!MergeCurrency(d)) throw db::DbError(QStringLiteral("the currency merge failed"));
    // The values returned are dropped: the calls are made for the rows they leave behind, with the
    // third field as the default.
    for (const auto& [main, sub, value] : {std::tuple{"WorkTime", "WorkStart", "08:00:00"},
                                           std::tuple{"WorkTime", "WorkEnd", "07:59:59"},
                                           std::tuple{"Ticket", "TickSele", "0"}})
        GetSystemSetup(d, QString::fromLatin1(main), QString::fromLatin1(sub), QString::fromLatin1(value));
    // Written as "0" too, so the mode does not depend on what the steps above left.
    SaveSystemSetup(d, QStringLiteral("收银"), QStringLiteral("结帐单流水号模式"),
                    neverReuseCodes ? QStringLiteral("1") : QStringLiteral("0"));
    ensurePayMent(d, Cash, QStringLiteral("现金"));
    ensurePayMent(d, BankCard, QStringLiteral("银行卡"));
}

WorkingLine addWorkingLine(db::Database& d, const QString& taker, const QString& tag, const QString& priceId, Money money)
{
    WorkingLine w;
    d.exec(QStringLiteral("INSERT INTO OrderTemp (UserCode, ComputerName, HandCode, HouseCode, EmpCode, PriceId, "
                          "ItemNum, ShouldMoney, RecvMoney, BG) VALUES (?, ?, ?, '', '', ?, 1, ?, ?, '')"),
           {taker, taker, tag, priceId, money.toDb(), money.toDb()});
    // Read before the next insert, which would replace it; the order line below needs it as its
    // OrderID.
    w.orderId = d.lastInsertId();
    d.exec(QStringLiteral("INSERT INTO Center_Orders (SourceId, HandCode, HouseCode, EmpCode, PriceId, ItemNum, "
                          "ItemMoney, OrderID, BillID, Status) VALUES (1, ?, '', '', ?, 1, ?, ?, -1, 1)"),
           {tag, priceId, money.toDb(), w.orderId});
    w.centerId = d.lastInsertId();
    return w;
}

QString formatTime(const QVariant& v)
{
    if (v.isNull()) return {};
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // Text such as "2024-05-01T08:00:00.123" becomes "2024-05-01 08:00:00": the first 19
    // characters end at the seconds.
    return v.toString().replace(u'T', u' ').left(19);
}

QString serverTime(db::Database& d) { return formatTime(d.scalar(QStringLiteral("SELECT GETDATE()"))); }

// The suffix is the first 12 hex digits of a random UUID. The name goes into the SQL unquoted, so
// `prefix` must be usable as a plain identifier. If the creation throws, the destructor does not
// run, and there is nothing to drop.
ScratchDatabase::ScratchDatabase(const db::ConnectionInfo& server, const QString& prefix)
    : admin_(db::Database::open(server)), info_(server),
      name_(prefix + QUuid::createUuid().toString(QUuid::Id128).left(12))
{
    admin_->exec(QStringLiteral("CREATE DATABASE ") + name_);
    info_.database = name_;
}

ScratchDatabase::~ScratchDatabase()
{
    // In PostgreSQL, FORCE ends sessions still connected to the database; without it one forgotten
    // connection would keep it from being dropped.
    admin_->tryExec(QStringLiteral("DROP DATABASE IF EXISTS ") + name_ + QStringLiteral(" WITH (FORCE)"));
}

namespace {

thread_local QStringList t_shown;

} // namespace

// The presenter replaced is kept and put back at the end, so nested objects must end in reverse
// order.
QuietBoxes::QuietBoxes() : previous_(box::setPresenter(this)) {}

QuietBoxes::~QuietBoxes() { box::setPresenter(previous_); }

box::Reply QuietBoxes::present(const box::Request& request)
{
    t_shown << request.text;
    if (request.kind == box::Request::Input) return {box::vbOK, {}};
    // A skinned box names its buttons in a text, so Yes is looked for there and not in answers().
    if (request.kind == box::Request::Skinned)
        return {request.buttonSet.contains(QStringLiteral("Yes")) ? box::vbYes : box::vbOK, {}};
    const QList<int> answers = request.answers();
    return {answers.contains(box::vbYes) ? box::vbYes : box::vbOK, {}};
}

QStringList QuietBoxes::takeShown() { return std::exchange(t_shown, {}); }

} // namespace loadkit
