// The merchant settings on both engines: what a load finds and what it does
// to the payment method, and the settings window's writes (the row a save
// takes, what a delete removes, the cleaning of typed values).
#include "ScriptedBoxes.h"
#include "SettingsVenue.h"
#include "mobilepay/MerchantSettings.h"

#include <QtTest>

using namespace mobilepay;

namespace {

// Puts the fields in the order of the loaded column in loads_data, so one comparison covers the
// whole record and a failure shows which field differs.
QStringList flat(const MerchantSettings& s)
{
    return {s.clientName, s.subject, s.secretKey, s.paymentCode};
}

using Setup = std::function<void(SettingsVenue&)>;

} // namespace

// Lets a std::function travel through a QtTest data column and QFETCH. The macro must stand at
// global scope, after the alias is declared.
Q_DECLARE_METATYPE(Setup)

class TestMerchantSettings : public QObject {
    Q_OBJECT
private slots:
    void loads_data();
    void loads();
    void loadTakesMethodOutOfManualEntryOnce_data() { ENGINE_DATA(); }
    void loadTakesMethodOutOfManualEntryOnce();
    void saveTakesFirstNamedRowOrInserts_data() { ENGINE_DATA(); }
    void saveTakesFirstNamedRowOrInserts();
    void deleteRemovesEveryRowOfTheKind_data() { ENGINE_DATA(); }
    void deleteRemovesEveryRowOfTheKind();
    void paymentChoices_data() { ENGINE_DATA(); }
    void paymentChoices();
    void cleaning_data();
    void cleaning();
};


void TestMerchantSettings::loads_data()
{
    // The engine column has to be the first one: TestDb::newRow starts the row with the engine,
    // and the values streamed after it fill the columns in the order they were added.
    TestDb::addEngineColumn();
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("payType");
    QTest::addColumn<QStringList>("loaded");
    QTest::addColumn<QVariant>("wechatDisabled"); // PayMents 41 afterwards

    // Repeats one case for each engine. The setup is stored as a function because the venue it
    // fills does not exist until the test body runs.
    const auto row = [](const char* name, Setup s, const QString& type, QStringList loaded, QVariant disabled) {
        for (const QString& e : TestDb::engines())
            TestDb::newRow(e, name) << s << type << loaded << disabled;
    };
    const QStringList none{"", "", "", ""};
    row("no row", [](SettingsVenue&) {}, WeChatPayType, none, QVariant());
    // A row whose name is empty or NULL counts as no settings at all: the load returns four empty
    // fields and leaves method 41 alone.
    row("only rows without a name", [](SettingsVenue& v) {
        v.settings(WeChatPayType, v.WeChatCode, "");
        v.settings(WeChatPayType, v.WeChatCode, QVariant());
    }, WeChatPayType, none, QVariant());
    row("another kind's row", [](SettingsVenue& v) { v.settings(AliPayType, v.AliCode, "店"); }, WeChatPayType, none,
        QVariant());
    // The unnamed row is passed over and the earlier of the two named ones wins. Its NULL subject
    // loads as empty text. Because its code 41 is a known method, that method is marked disabled.
    row("first named row", [](SettingsVenue& v) {
        v.settings(WeChatPayType, v.WeChatCode, "");
        v.settings(WeChatPayType, v.WeChatCode, "店一", QVariant(), "key1");
        v.settings(WeChatPayType, v.AliCode, "店二");
    }, WeChatPayType, QStringList{"店一", "", "key1", "41"}, QVariant(1));
    // The merchant still loads, but a code that PayMents does not know comes back empty, and no
    // method is switched off for it.
    row("code not among the methods", [](SettingsVenue& v) { v.settings(WeChatPayType, "49", "店"); }, WeChatPayType,
        QStringList{"店", "洗浴", "k1", ""}, QVariant());
    // Codes match regardless of case, and the spelling returned is the one in PayMents: wx in the
    // settings gives WX. The last column watches method 41, which this row does not concern.
    row("code spelled otherwise", [](SettingsVenue& v) {
        v.method("WX", "微信B", 0);
        v.settings(WeChatPayType, "wx", "店");
    }, WeChatPayType, QStringList{"店", "洗浴", "k1", "WX"}, QVariant());
    // Were the type pasted into the statement, the OR would match the row stored here. Finding
    // nothing shows that it is compared as a value.
    row("a quote in the pay type is only text", [](SettingsVenue& v) {
        v.settings(WeChatPayType, v.WeChatCode, "店");
    }, QStringLiteral("微信' OR '1'='1"), none, QVariant());
}

void TestMerchantSettings::loads()
{
    QFETCH(QString, engine);
    QFETCH(Setup, setup);
    QFETCH(QString, payType);
    QFETCH(QStringList, loaded);
    QFETCH(QVariant, wechatDisabled);
    SettingsVenue v(engine);
    setup(v);
    QCOMPARE(flat(GetMobilePayClient(v.db(), payType)), loaded);
    // Read after the load, since switching the method off is a side effect of loading. A NULL
    // flag, meaning untouched, is told apart from 0 by comparing isNull first.
    const QVariant disabled = v.disabled(v.WeChatCode);
    QCOMPARE(disabled.isNull(), wechatDisabled.isNull());
    if (!wechatDisabled.isNull()) QCOMPARE(disabled.toInt(), wechatDisabled.toInt());
    // Loading one kind must not touch the other's method. A NULL flag also passes here, because
    // toInt makes it 0.
    QCOMPARE(v.disabled(v.AliCode).toInt(), 0);
}

void TestMerchantSettings::loadTakesMethodOutOfManualEntryOnce()
{
    QFETCH(QString, engine);
    SettingsVenue v(engine);
    v.settings(AliPayType, v.AliCode, "店");
    QCOMPARE(GetMobilePayClient(v.db(), AliPayType).paymentCode, v.AliCode);
    QCOMPARE(v.disabled(v.AliCode).toInt(), 1);

    // The second load finds it out already and writes nothing.
    QStringList writes;
    // Collects each statement that does not begin with SELECT, so any write during the second load
    // shows up by its text.
    v.db().setStatementObserver([&](const QString& sql, const QVariantList&) {
        if (!sql.trimmed().startsWith(QStringLiteral("SELECT"), Qt::CaseInsensitive)) writes << sql;
    });
    QCOMPARE(GetMobilePayClient(v.db(), AliPayType).paymentCode, v.AliCode);
    // The observer holds a reference to writes, which is destroyed before the venue. It has to be
    // taken off before the function ends, or a later statement would append to a dead list.
    v.db().setStatementObserver({});
    QCOMPARE(writes, QStringList());
    QCOMPARE(v.disabled(v.AliCode).toInt(), 1);
}

void TestMerchantSettings::saveTakesFirstNamedRowOrInserts()
{
    QFETCH(QString, engine);
    SettingsVenue v(engine);
    const qint64 unnamed = v.settings(WeChatPayType, v.WeChatCode, "");
    const qint64 ali = v.settings(AliPayType, v.AliCode, "支付店");
    // The kind's only row has no name: a new row, whose ID is the one
    // returned, and typed quotes are only text.
    const MerchantSettings typed{"店' --", "洗浴\"中心", "k'e;y", v.WeChatCode};
    const qint64 id = SaveMerchantSettings(v.db(), WeChatPayType, typed);
    // Saving must not fill up the unnamed row, nor take the row of the other kind.
    QVERIFY(id != unnamed && id != ali);
    QCOMPARE(TestDb::rowsOf(v.db(), "SELECT PayType, ClientName, Subject, SecretKey, PaymentCode "
                                    "FROM MobilePay_ClientSet WHERE ID = ?", {id}),
             QStringList{"微信|店' --|洗浴\"中心|k'e;y|41"});
    // Reading back by kind finds the new row, although the unnamed one was inserted earlier,
    // because both go by the first named row.
    QCOMPARE(flat(*ReadMerchantRow(v.db(), WeChatPayType)), flat(typed));

    // A second save changes the same row.
    const MerchantSettings changed{"新店", "足浴", "k2", v.WeChatCode};
    QCOMPARE(SaveMerchantSettings(v.db(), WeChatPayType, changed), id);
    // Still three rows: the second save added none, and the unnamed and Alipay rows are as they
    // were set up.
    QCOMPARE(v.settingsRows(),
             QStringList({QStringLiteral("%1|微信||洗浴|k1|41").arg(unnamed), QStringLiteral("%1|支付宝|支付店|洗浴|k1|42").arg(ali),
                          QStringLiteral("%1|微信|新店|足浴|k2|41").arg(id)}));
}

void TestMerchantSettings::deleteRemovesEveryRowOfTheKind()
{
    QFETCH(QString, engine);
    SettingsVenue v(engine);
    v.settings(WeChatPayType, v.WeChatCode, "");
    v.settings(WeChatPayType, v.WeChatCode, "店");
    const qint64 ali = v.settings(AliPayType, v.AliCode, "店");
    // The return value counts the rows removed. The unnamed row is among the two, although load
    // and save pass it over.
    QCOMPARE(DeleteMerchantSettings(v.db(), WeChatPayType), 2);
    QCOMPARE(v.settingsRows(), QStringList{QStringLiteral("%1|支付宝|店|洗浴|k1|42").arg(ali)});
    // As part of the statement this text would match everything. As a plain value it matches no
    // kind, so 0 is returned and the Alipay row remains.
    QCOMPARE(DeleteMerchantSettings(v.db(), QStringLiteral("支付宝' OR ''='")), 0);
    QCOMPARE(v.settingsRows().size(), 1);
}

void TestMerchantSettings::paymentChoices()
{
    QFETCH(QString, engine);
    SettingsVenue v(engine);
    v.method("40", "", 0);             // no name: not offered
    v.method("", "空代码", 0);         // no code: not offered
    v.db().exec("INSERT INTO PayMents (PayMentCode) VALUES ('39')");
    QStringList texts, codes;
    for (const PaymentChoice& c : MerchantPaymentChoices(v.db())) texts << c.text, codes << c.code;
    // None of the three rows added above is offered. The rest come in order of code, each with a
    // text made of code, hyphen and name.
    QCOMPARE(codes, QStringList({"01", "02", "41", "42"}));
    QCOMPARE(texts, QStringList({"01-现金", "02-银行卡", "41-微信支付", "42-支付宝"}));
}

void TestMerchantSettings::cleaning_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    // Line breaks are dropped wherever they stand, even between letters, while blanks go only at
    // the ends: the one inside 店 名 stays. A blank left at the edge once a break is gone is removed
    // too, so "\r\n key" becomes "key".
    QTest::newRow("plain") << "店" << "店";
    QTest::newRow("blanks around") << "  店 名 " << "店 名";
    QTest::newRow("line breaks of every kind") << "a\r\nb\nc\rd" << "abcd";
    QTest::newRow("line breaks alone") << "\r\n\n\r" << "";
    QTest::newRow("line breaks and blanks") << " \r\n  \n" << "";
    QTest::newRow("blank after a break") << "\r\n key" << "key";
}

void TestMerchantSettings::cleaning()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QCOMPARE(CleanMerchantText(typed), stored);
}

// Gives the tests a core application but no GUI, so they run without a display.
QTEST_GUILESS_MAIN(TestMerchantSettings)
#include "tst_merchantsettings.moc"
