#include "TestDb.h"
#include "venue/BaseSchema.h"

#include <QTest>

class TestBaseSchema : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parsesItsOwnForm();
    void schemaFileIsClean();
    void createsEveryTable_data() { ENGINE_DATA(); }
    void createsEveryTable();
};

void TestBaseSchema::parsesItsOwnForm()
{
    QList<venue::SchemaError> errors;
    const auto tables = venue::parseSchema(
        "# comment\n"
        "table Users\n"
        "  UserCode varchar(12) nocase key\n"
        "  Money    money default 0\n"
        "  Bad      varchar\n"
        "  Odd      int sideways\n"
        "table mr_U_login optional beauty\n"
        "  UserName varchar(20)\n"
        "view V_Users\n"
        "  sql SELECT UserCode\n"
        "  sql FROM Users\n",
        &errors);
    QCOMPARE(tables.size(), 3);
    QCOMPARE(tables[0].columns.size(), 3);
    QVERIFY(tables[0].columns[0].nocase && tables[0].columns[0].key);
    QCOMPARE(tables[0].columns[0].width, 12);
    QCOMPARE(tables[0].columns[1].defaultValue, QString("0"));
    QCOMPARE(tables[1].optionalGroup, QString("beauty"));
    QCOMPARE(tables[2].viewSql, QString("SELECT UserCode FROM Users"));
    QCOMPARE(errors.size(), 2);
    QCOMPARE(errors[0].line, 5);
}

void TestBaseSchema::schemaFileIsClean()
{
    QFile f(":/venue/base-schema.txt");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QList<venue::SchemaError> errors;
    venue::parseSchema(QString::fromUtf8(f.readAll()), &errors);
    QStringList msgs;
    for (const auto& e : errors) msgs << QString("line %1: %2").arg(e.line).arg(e.message);
    QVERIFY2(errors.isEmpty(), qPrintable(msgs.join("\n")));
}

void TestBaseSchema::createsEveryTable()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    const QStringList groups{"beauty", "hotel", "sms"};
    venue::createBaseSchema(t.db(), groups);
    for (const venue::TableDef& def : venue::baseSchema()) {
        QVERIFY2(t.db().tableExists(def.name), qPrintable(def.name));
        if (def.isView) continue;
        for (const venue::ColumnDef& c : def.columns)
            QVERIFY2(t.db().columnExists(def.name, c.name), qPrintable(def.name + "." + c.name));
    }
    // A second run leaves everything as it is.
    venue::createBaseSchema(t.db(), groups);
}

QTEST_GUILESS_MAIN(TestBaseSchema)
#include "tst_baseschema.moc"
