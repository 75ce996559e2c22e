#include "accounts/HotelTables.h"

#include "core/ErrorLog.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"

#include <QStringList>

bool HMSExists()
{
    return db::AdoConn().tableExists(QStringLiteral("HM_Users"));
}

void HMSCreateTables()
{
    try {
        if (!HMSExists()) return;
        db::Database& db = db::AdoConn();
        const db::Dialect& d = db.dialect();
        using T = db::ColumnType;
        auto type = [&](T t, int width = 0, bool code = false) { return d.columnType(t, width, code); };

        // The hotel side compares all these texts ignoring case; the codes
        // among them (users, hand tags, the tag list) are declared so here.
        const QStringList authorisation{
            QStringLiteral("ID ") + type(T::Identity),
            QStringLiteral("HM_ACID ") + type(T::Int),
            QStringLiteral("HM_BillID ") + type(T::Int),
            QStringLiteral("SoftwareType ") + type(T::SmallInt),
            QStringLiteral("State ") + type(T::SmallInt),
            QStringLiteral("CreditMoney ") + type(T::Money),
            QStringLiteral("OrderMoney ") + type(T::Money),
            QStringLiteral("GuestList ") + type(T::VarChar, 255, true),
            QStringLiteral("UserCode ") + type(T::VarChar, 8, true),
            QStringLiteral("ModiTime ") + type(T::DateTime),
            QStringLiteral("RecvBillID ") + type(T::Int),
            QStringLiteral("RecvUser ") + type(T::VarChar, 8, true),
            QStringLiteral("RecvTime ") + type(T::DateTime),
            QStringLiteral("CancelUser ") + type(T::VarChar, 12, true),
            QStringLiteral("CancelTime ") + type(T::DateTime),
            QStringLiteral("Remark ") + type(T::VarChar, 255),
        };
        const QStringList tags{
            QStringLiteral("ID ") + type(T::Identity),
            QStringLiteral("HM_AcID ") + type(T::Int),
            QStringLiteral("SourceID ") + type(T::Int),
            QStringLiteral("State ") + type(T::SmallInt),
            QStringLiteral("HandCode ") + type(T::VarChar, 8, true),
            QStringLiteral("OrderMoney ") + type(T::Money),
            QStringLiteral("UserCode ") + type(T::VarChar, 12, true),
            QStringLiteral("ModiTime ") + type(T::DateTime),
            QStringLiteral("RecvBillID ") + type(T::Int),
            QStringLiteral("CancelUser ") + type(T::VarChar, 12, true),
            QStringLiteral("CancelTime ") + type(T::DateTime),
        };
        // Each statement on its own, so that one failing leaves the others
        // to run; what exists already stays as it is.
        if (!db.tableExists(QStringLiteral("HM_OtherSoftGZ")))
            db.tryExec(QStringLiteral("CREATE TABLE HM_OtherSoftGZ (%1)").arg(authorisation.join(QStringLiteral(", "))));
        if (!db.tableExists(QStringLiteral("HM_OtherSoftGZ_QVR")))
            db.tryExec(QStringLiteral("CREATE TABLE HM_OtherSoftGZ_QVR (%1)").arg(tags.join(QStringLiteral(", "))));
        // An index that is there is not asked for again: PostgreSQL would
        // refuse it to a login that does not own the table before it looks.
        static const char* const indexes[][2] = {
            {"IX_HM_OtherSoftGZ", "HM_OtherSoftGZ (HM_ACID)"},
            {"IX_HM_OtherSoftGZ_QVR", "HM_OtherSoftGZ_QVR (HandCode)"},
            {"IX_HM_OtherSoftGZ_QVR_1", "HM_OtherSoftGZ_QVR (SourceID)"},
        };
        for (const auto& ix : indexes)
            if (!db.indexExists(QString::fromLatin1(ix[0])))
                db.tryExec(QStringLiteral("CREATE INDEX %1 ON %2").arg(QString::fromLatin1(ix[0]), QString::fromLatin1(ix[1])));
    } catch (const std::exception& e) {
        // The set-up never troubles its caller.
        WriteErrorLog(QStringLiteral("建立酒店挂帐表时出错：") + QString::fromUtf8(e.what()));
    }
}
