#include "app/Migrations.h"

#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/money/Money.h"
#include "core/Failures.h"

#include <QtDebug>

#include <QStringList>

namespace {

std::function<void()>& waitShow()
{
    static std::function<void()> f;
    return f;
}

std::function<void()>& waitClose()
{
    static std::function<void()> f;
    return f;
}

QString reasonOf(const std::exception& e)
{
    return CashierReason(e);
}

// The payment-record tables that carry both a CurrencyID and a PayMentCode,
// always visited in this order.
const QStringList& paymentRecordTables()
{
    static const QStringList t{
        QStringLiteral("Bills_Currency"), QStringLiteral("Other_RecvList"), QStringLiteral("XiaoFei"),
        QStringLiteral("XiaoFei_Company"), QStringLiteral("Group_TC_PayMoney"), QStringLiteral("Hand_Deposit_RecvList"),
    };
    return t;
}

} // namespace

void setUpdatingWindow(std::function<void()> show, std::function<void()> close)
{
    waitShow() = std::move(show);
    waitClose() = std::move(close);
}

bool MergeCurrency(db::Database& db)
{
    bool used = false;
    try {
        if (db.columnExists(QStringLiteral("PayMents"), QStringLiteral("ExchangeRate"))) return true;
        // Foreign currencies were used when any payment record names two or more.
        for (const QString& t : paymentRecordTables()) {
            if (db.scalar(QStringLiteral("SELECT COUNT(DISTINCT CurrencyID) FROM ") + t).toInt() >= 2) {
                used = true;
                break;
            }
        }
    } catch (const std::exception& e) {
        // Nothing has changed yet: the upgrade goes on without the merge. A
        // venue without the older payment tables lands here as a matter of
        // course, so the reason goes to the program's output, not the error log.
        qWarning().noquote() << "currency merge check skipped:" << QString::fromUtf8(e.what());
        return true;
    }

    if (used
        && box::MsgBox(QStringLiteral("本系统已将币种合并到付款方式中，如确认对您没有影响请点击“是”!"),
                       box::vbYesNo | box::vbQuestion | box::vbDefaultButton2, QStringLiteral("提示"))
               != box::vbYes)
        return false;

    try {
        db::Transaction tx(db);
        const db::Dialect& d = db.dialect();
        // Keys from payment records to Currencies would outlive the table's use.
        // SQLite cannot drop a constraint (and does not enforce these): nothing to do there.
        static const char* const keys[][2] = {
            {"Bills", "FK_Bills_Currencies"},
            {"Hand_Deposit_RecvList", "FK_Hand_Deposit_RecvList_Currencies"},
            {"Other_RecvList", "FK_Other_RecvList_Currencies"},
            {"XiaoFei", "FK_XiaoFei_Currencies"},
        };
        for (const auto& k : keys) {
            const QString table = QString::fromLatin1(k[0]);
            const QString key = QString::fromLatin1(k[1]);
            const QString drop = d.dropForeignKeySql(table, key);
            if (!drop.isEmpty() && d.constraintExists(db, table, key)) db.exec(drop);
        }

        db.exec(d.addColumnSql(QStringLiteral("PayMents"), QStringLiteral("ExchangeRate"),
                               d.columnType(db::ColumnType::Money)));
        db.exec(QStringLiteral("UPDATE PayMents SET ExchangeRate=1"));

        if (used) {
            const db::RecordSet currencies = db.query(QStringLiteral("SELECT * FROM Currencies ORDER BY CurrencyId"));
            // The first currency is that of the existing payment methods.
            for (int i = 1; i < currencies.size(); ++i) {
                const db::Row& c = currencies.at(i);
                const QString code = QStringLiteral("A:") + c.text(QStringLiteral("CurrencyId"));
                const Money rate = c.isNull(QStringLiteral("ExchangeRate")) ? Money::fromInt(1)
                                                                             : c.money(QStringLiteral("ExchangeRate"));
                db.exec(QStringLiteral("INSERT INTO PayMents(PayMentCode,PayMentName,ExchangeRate,UserCode,ModiTime) "
                                       "VALUES (?,?,?,'sys',GETDATE())"),
                        {code, c.text(QStringLiteral("CurrencyName")), QVariant::fromValue(rate)});
                for (const QString& t : paymentRecordTables())
                    db.exec(QStringLiteral("UPDATE %1 SET PayMentCode=? WHERE CurrencyID=?").arg(t),
                            {code, c.value(QStringLiteral("CurrencyId"))});
            }
        }
        tx.commit();
        return true;
    } catch (const std::exception& e) {
        // The transaction has rolled back, schema change included.
        box::MsgBox(box::withReason(QStringLiteral("更新币种时出错，系统无法进入本系统！"), u'\n' + reasonOf(e)),
                    box::vbOKOnly | box::vbCritical, QStringLiteral("更新出错"));
        return false;
    }
}

bool UpdateGiftMoney(db::Database& db)
{
    bool granted = false;
    try {
        if (db.columnExists(QStringLiteral("Card_AC_Template"), QStringLiteral("Gain_GiftMoney"))) return true;
        // Templates that granted amounts held them as points so far.
        granted = db.scalar(QStringLiteral("SELECT COUNT(*) FROM Card_AC_Template WHERE Gain_Jifen>0")).toInt() > 0;
    } catch (const std::exception& e) {
        // Nothing has changed yet: the upgrade goes on without this step (as
        // above, a venue without card templates lands here too).
        qWarning().noquote() << "gift money upgrade check skipped:" << QString::fromUtf8(e.what());
        return true;
    }

    if (granted) {
        if (box::MsgBox(QStringLiteral("本程序从当前版本开始更改了贵宾卡赠送金额的模式，程序将会自动更新数据库!\n是否继续?"),
                        box::vbYesNo | box::vbQuestion | box::vbDefaultButton2, QStringLiteral("提示"))
            != box::vbYes)
            return false;
        box::MsgBox(QStringLiteral("点击确定后将开始更新，可能需要较长的时间完成此操作，请耐心等待!\n"
                                   "后台程序必须要8.1.44或以后版本的才可以正常使用"),
                    box::vbOKOnly | box::vbInformation, QStringLiteral("提示"));
    }

    if (waitShow()) waitShow()();

    try {
        db::Transaction tx(db);
        const db::Dialect& d = db.dialect();
        const QString money = d.columnType(db::ColumnType::Money);
        db.exec(QStringLiteral("ALTER TABLE Card_AC_Template RENAME COLUMN Gain_Jifen TO Gain_GiftMoney"));
        db.exec(d.addColumnSql(QStringLiteral("Cards"), QStringLiteral("GiftMoney"), money));
        for (const char* c : {"Gain_GiftMoney", "Use_GiftMoney", "Cu_GiftMoney"})
            db.exec(d.addColumnSql(QStringLiteral("Card_UseList"), QString::fromLatin1(c), money));
        db.exec(QStringLiteral("UPDATE PayMents SET PayMentName=? WHERE PayMentName=?"),
                {QStringLiteral("贵宾卡赠送金额"), QStringLiteral("贵宾卡积分")});
        if (granted) {
            db.exec(QStringLiteral("UPDATE Cards SET GiftMoney=JiFen,JiFen=0"));
            db.exec(QStringLiteral("UPDATE Card_UseList SET Gain_GiftMoney=Gain_Jifen,Use_GiftMoney=Use_JiFen,"
                                   "Cu_GiftMoney=Cu_JiFen,Gain_Jifen=0,Use_JiFen=0,Cu_JiFen=0"));
        } else {
            db.exec(QStringLiteral("UPDATE Cards SET GiftMoney=0"));
            db.exec(QStringLiteral("UPDATE Card_UseList SET Gain_GiftMoney=0,Use_GiftMoney=0,Cu_GiftMoney=0"));
        }
        tx.commit();
    } catch (const std::exception& e) {
        // Rolled back; the wait window stays until the program ends.
        box::MsgBox(box::withReason(QStringLiteral("更新数据库时出错，不能进入系统!"), u'\n' + reasonOf(e)),
                    box::vbOKOnly | box::vbCritical, QStringLiteral("提示"));
        return false;
    }

    if (waitClose()) waitClose()();
    return true;
}
