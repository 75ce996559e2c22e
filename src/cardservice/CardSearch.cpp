/*
 * Builds one parameterised query on Cards from whichever criteria are filled in, all joined with
 * AND, and turns a preset string into criteria values. A locked search compares name and phone
 * exactly; otherwise they match as substrings in either case. SearchCards does not call
 * HasSearchCriterion: with nothing filled in, it returns every card whose ReplDay is not empty.
 */
#include "cardservice/CardSearch.h"

#include "platform/db/Database.h"

#include <QStringList>

namespace cardservice {

namespace {

QString likeLiteral(QString text)
{
    // The backslash must be doubled first, or the ones added before % and _ would be doubled too
    // and the wildcards would work again. "5%" becomes "%5\%%".
    text.replace(u'\\', QStringLiteral("\\\\")).replace(u'%', QStringLiteral("\\%")).replace(u'_', QStringLiteral("\\_"));
    return QStringLiteral("%") + text + QStringLiteral("%");
}

} // namespace

bool HasSearchCriterion(const CardSearchCriteria& c)
{
    return !c.cardNo.trimmed().isEmpty() || !c.name.trimmed().isEmpty() || !c.phone.trimmed().isEmpty()
        || c.birthday;
}

db::RecordSet SearchCards(db::Database& db, const CardSearchCriteria& c)
{
    // ReplDay <> '' leaves out the Null ones too.
    QStringList where{QStringLiteral("ReplDay <> ''")};
    // Values are appended in the same order as their ? marks, so each new condition must add both
    // together.
    QVariantList params;
    if (!c.cardNo.isEmpty()) {
        where << QStringLiteral("CardNo = ?");
        params << c.cardNo;
    }
    // SQLite's LIKE ignores the case of Latin letters and PostgreSQL's does
    // not: both sides in capitals give one answer on both.
    if (!c.name.isEmpty()) {
        if (c.locked) {
            where << QStringLiteral("ClientName = ?");
            params << c.name;
        } else {
            where << QStringLiteral("UPPER(ClientName) LIKE UPPER(?) ESCAPE '\\'");
            params << likeLiteral(c.name);
        }
    }
    if (!c.phone.isEmpty()) {
        if (c.locked) {
            where << QStringLiteral("Tele = ?");
            params << c.phone;
        } else {
            where << QStringLiteral("UPPER(Tele) LIKE UPPER(?) ESCAPE '\\'");
            params << likeLiteral(c.phone);
        }
    }
    if (c.birthday) {
        // Both engines read a date-time back as "yyyy-mm-dd hh:mm:ss".
        where << QStringLiteral("SUBSTR(CAST(Birthday AS VARCHAR(19)), 6, 5) = ?");
        // Characters 6 to 10 of "1990-05-17" are "05-17", so the year is ignored.
        params << c.birthdayDate.toString(QStringLiteral("MM-dd"));
    }
    return db.query(QStringLiteral("SELECT * FROM Cards WHERE ") + where.join(QStringLiteral(" AND "))
                        + QStringLiteral(" ORDER BY CardNo"),
                    params);
}

CardSearchPreset ParseCardSearchPreset(const QString& passValue)
{
    CardSearchPreset p;
    if (passValue.isEmpty()) return p;
    p.locked = true;
    // The numbers passed to mid are the prefix lengths: "Tel:138" gives phone "138". Text with
    // neither prefix still locks the preset but fills in no phone or name here.
    if (passValue.startsWith(QStringLiteral("Tel:")))
        p.phone = passValue.mid(4);
    else if (passValue.startsWith(QStringLiteral("ClientName:")))
        p.name = passValue.mid(11);
    return p;
}

} // namespace cardservice
