// The merchant settings window on both engines: what it shows per kind, the
// save's refusals (each writing nothing), a save cleaned and written, the
// delete with its question, and its registration by name.
#include "ScriptedBoxes.h"
#include "SettingsVenue.h"
#include "mainwin/TaskWindows.h"
#include "mobilepay/MerchantSettings.h"
#include "mobilepay/windows/RegisterMobilePayWindows.h"
#include "mobilepay/windows/frmMobilePay_SetClient.h"
#include "ui/windows/OwnerButton.h"

#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

using namespace mobilepay;

namespace {

// Drives the real window over a test database: it types into the fields, emits the buttons' Click
// signals, then checks the screen, the message boxes and the stored rows. The settings rows are
// put in before the window is made, because it already shows them when constructed. Answers to
// message boxes are queued before the click that opens them. CmdPayType 1 and 2 choose WeChat and
// Alipay; CmdOK 0 saves and 2 deletes.
constexpr quint32 White = 0x00FFFFFFu;
constexpr quint32 LightRed = 0x00C0C0FFu;

// The four fields in one fixed order, so a single comparison covers the whole form. The last is
// empty when no payment method is selected.
QStringList shown(const frmMobilePay_SetClient& w)
{
    return {w.TxtClientName->text(), w.TxtSubject->text(), w.TxtSecretKey->text(), w.ComPayment->currentText()};
}

// The payment is a position in the list, not a method code: 2 is 41-微信支付 and 3 is 42-支付宝.
struct Typed {
    const char* name;
    const char* subject;
    const char* key;
    int payment; // ComPayment item; -1 none
};

} // namespace

// Lets a Typed travel through the test table as a QVariant. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Typed)

class TestSetClientWindow : public QObject {
    Q_OBJECT
private slots:
    void showsEachKind_data() { ENGINE_DATA(); }
    void showsEachKind();
    void refusesAndWritesNothing_data();
    void refusesAndWritesNothing();
    void savesCleanedValues_data() { ENGINE_DATA(); }
    void savesCleanedValues();
    void deletesAfterAsking_data() { ENGINE_DATA(); }
    void deletesAfterAsking();
    void registeredByName();
};

// Items: 01-现金, 02-银行卡, 41-微信支付, 42-支付宝.
void TestSetClientWindow::showsEachKind()
{
    QFETCH(QString, engine);
    SettingsVenue v(engine);
    // Stored before the named WeChat row, so a window that simply took the first row of the kind
    // would show empty fields.
    v.settings(WeChatPayType, "", "");                 // no name: not shown
    v.settings(WeChatPayType, v.WeChatCode, "店一", QVariant(), "key1");
    // Code 49 matches none of the four items, so the method shows empty while the other fields are
    // still filled.
    v.settings(AliPayType, "49", "店二", "足浴", "key2"); // a method no longer listed
    ScriptedBoxes boxes;
    frmMobilePay_SetClient w;

    QCOMPARE(w.windowTitle(), QString("设置商户支付信息"));
    QCOMPARE(w.ComPayment->count(), 4);
    QCOMPARE(w.CurrentKind(), 1);
    QCOMPARE(shown(w), QStringList({"店一", "", "key1", "41-微信支付"}));
    QCOMPARE(w.CmdPayType[1]->BackColor(), LightRed);
    QCOMPARE(w.CmdPayType[2]->BackColor(), White);

    emit w.CmdPayType[2]->Click();
    QCOMPARE(w.CurrentKind(), 2);
    QCOMPARE(shown(w), QStringList({"店二", "足浴", "key2", ""}));
    QCOMPARE(w.CmdPayType[1]->BackColor(), White);
    QCOMPARE(w.CmdPayType[2]->BackColor(), LightRed);

    // The current kind again keeps the edits; the other kind drops them.
    w.TxtSubject->setText("改");
    // A reload here would bring the stored 足浴 back over the unsaved 改.
    emit w.CmdPayType[2]->Click();
    QCOMPARE(w.TxtSubject->text(), QString("改"));
    emit w.CmdPayType[1]->Click();
    emit w.CmdPayType[2]->Click();
    QCOMPARE(w.TxtSubject->text(), QString("足浴"));

    // Every button is the painted one, styled as the window wants.
    QCOMPARE(w.CmdPayType[1]->ButtonStyle(), 8);
    QCOMPARE(w.CmdOK[0]->Caption(), QString("保 存"));
    QCOMPARE(w.CmdOK[2]->Caption(), QString("删除设置"));
    QCOMPARE(w.CmdOK[2]->BackColor(), LightRed);
    QCOMPARE(w.CmdOK[2]->ColorScheme(), 3);
    QCOMPARE(w.CmdOK[0]->ColorScheme(), 2);
    VERIFY_BOXES(boxes);
}

void TestSetClientWindow::refusesAndWritesNothing_data()
{
    // Columns are added in the order a row fills them: the engine first, then kind, typed and
    // message.
    TestDb::addEngineColumn();
    QTest::addColumn<int>("kind");
    QTest::addColumn<Typed>("typed");
    QTest::addColumn<QString>("message");
    const auto row = [](const char* name, int kind, Typed t, const char* message) {
        for (const QString& e : TestDb::engines()) TestDb::newRow(e, name) << kind << t << QString::fromUtf8(message);
    };
    // Each row has one thing wrong and the rest valid, so the message can only come from the check
    // it names.
    row("no merchant name", 1, {"", "洗浴", "k", 2}, "商户名称不能为空");
    // Blanks, and the line breaks of the next row, are removed before the test for empty, so a
    // field holding nothing else counts as empty.
    row("blanks only", 1, {"店", "   ", "k", 2}, "支付名称不能为空");
    row("line breaks only", 1, {"店", "洗浴", "\r\n \n", 2}, "支付密钥不能为空");
    row("no payment method", 1, {"店", "洗浴", "k", -1}, "请选择付款方式");
    // Item 0 is 01-现金, whose name lacks 微信. The next row does the same for Alipay with item 2.
    row("WeChat with a method not named so", 1, {"店", "洗浴", "k", 0}, "付款方式名称必须包括有“微信”");
    row("Alipay with the WeChat method", 2, {"店", "洗浴", "k", 2}, "付款方式名称必须包括有“支付宝”");
    row("a merchant name too long", 2, {"店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店"
                                        "店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店店"
                                        "店店店店店店店店店店店", "洗浴", "k", 3}, "商户名称不能超过100个字符");
}

void TestSetClientWindow::refusesAndWritesNothing()
{
    QFETCH(QString, engine);
    QFETCH(int, kind);
    QFETCH(Typed, typed);
    QFETCH(QString, message);
    SettingsVenue v(engine);
    ScriptedBoxes boxes;
    frmMobilePay_SetClient w;
    // The kind is chosen before anything is typed, because changing it reloads the fields and
    // would drop the text.
    emit w.CmdPayType[kind]->Click();
    w.TxtClientName->setText(QString::fromUtf8(typed.name));
    w.TxtSubject->setText(QString::fromUtf8(typed.subject));
    w.TxtSecretKey->setText(QString::fromUtf8(typed.key));
    w.ComPayment->setCurrentIndex(typed.payment);
    boxes.answer(box::vbOK);
    emit w.CmdOK[0]->Click();
    // One box and no more: the refusal comes before the save question is asked.
    QCOMPARE(boxes.texts(), QStringList{message});
    QCOMPARE(boxes.last().title, QString("设置商户支付信息"));
    QCOMPARE(boxes.last().iconOf(), int(box::vbInformation));
    // The database started without settings, so an empty list proves that nothing was written.
    QCOMPARE(v.settingsRows(), QStringList());
    VERIFY_BOXES(boxes);
}

void TestSetClientWindow::savesCleanedValues()
{
    QFETCH(QString, engine);
    SettingsVenue v(engine);
    // Has the same kind as the save below, which must therefore add a second row and leave this
    // one alone.
    const qint64 unnamed = v.settings(AliPayType, v.AliCode, "");   // neither shown nor updated
    ScriptedBoxes boxes;
    frmMobilePay_SetClient w;
    emit w.CmdPayType[2]->Click();
    QCOMPARE(shown(w), QStringList({"", "", "", ""}));
    // The quote marks must reach the database unchanged, which they would not if the name were
    // pasted into the SQL. Only the outer blank and the line break go.
    w.TxtClientName->setText(" 店' OR ''='\r\n");
    w.TxtSubject->setText("洗浴\n中心 ");
    // Line breaks go from the middle too, not just the ends: this becomes abcd.
    w.TxtSecretKey->setText("\r\nab\rcd\n");
    w.ComPayment->setCurrentIndex(3);

    // No: nothing written, the cleaned values stay on screen.
    boxes.answer(box::vbNo);
    emit w.CmdOK[0]->Click();
    QCOMPARE(boxes.last().text, QString("是否保存？"));
    QCOMPARE(boxes.last().style, int(box::vbYesNo | box::vbQuestion));
    QCOMPARE(shown(w), QStringList({"店' OR ''='", "洗浴中心", "abcd", "42-支付宝"}));
    QCOMPARE(v.settingsRows().size(), 1);

    // Forgets the first question, so the texts compared below are those of this save alone.
    boxes.clear();
    boxes.answer(box::vbYes).answer(box::vbOK);
    emit w.CmdOK[0]->Click();
    QCOMPARE(boxes.texts(), QStringList({"是否保存？", "保存成功"}));
    const QStringList rows = v.settingsRows();
    QCOMPARE(rows.size(), 2);
    QVERIFY(rows.at(0).startsWith(QString::number(unnamed) + "|"));
    // Only the code before the dash of 42-支付宝 is stored as the method.
    QVERIFY(rows.at(1).endsWith("|支付宝|店' OR ''='|洗浴中心|abcd|42"));

    // A second save changes that row.
    w.TxtSecretKey->setText("new");
    boxes.clear();
    boxes.answer(box::vbYes).answer(box::vbOK);
    emit w.CmdOK[0]->Click();
    // Still two rows: the named row now exists, so the save updates it where the first one
    // inserted.
    QCOMPARE(v.settingsRows().size(), 2);
    QVERIFY(v.settingsRows().at(1).endsWith("|洗浴中心|new|42"));
    // The lookup also passes over the unnamed Alipay row, which was stored first and does not hold
    // this key.
    QCOMPARE(GetMobilePayClient(v.db(), AliPayType).secretKey, QString("new"));
    VERIFY_BOXES(boxes);
}

void TestSetClientWindow::deletesAfterAsking()
{
    QFETCH(QString, engine);
    SettingsVenue v(engine);
    // Unnamed and so never on screen, yet the delete must take it along with the named WeChat row:
    // three rows become one.
    v.settings(WeChatPayType, v.WeChatCode, "");
    v.settings(WeChatPayType, v.WeChatCode, "店");
    v.settings(AliPayType, v.AliCode, "店");
    ScriptedBoxes boxes;
    frmMobilePay_SetClient w;

    boxes.answer(box::vbNo);
    emit w.CmdOK[2]->Click();
    QCOMPARE(boxes.last().text, QString("是否要删除该设置？"));
    QCOMPARE(boxes.last().defaultButton(), 1); // No preselected
    QCOMPARE(v.settingsRows().size(), 3);
    QCOMPARE(w.TxtClientName->text(), QString("店"));

    boxes.clear();
    boxes.answer(box::vbYes).answer(box::vbOK);
    emit w.CmdOK[2]->Click();
    QCOMPARE(boxes.texts(), QStringList({"是否要删除该设置？", "已成功删除！"}));
    QCOMPARE(shown(w), QStringList({"", "", "", ""}));
    QCOMPARE(v.settingsRows().size(), 1);
    QVERIFY(v.settingsRows().first().contains("|支付宝|"));
    VERIFY_BOXES(boxes);
}

void TestSetClientWindow::registeredByName()
{
    // Registering an empty entry first makes the name unavailable, so the last check can only pass
    // through RegisterMobilePayWindows, even if the window had been registered earlier.
    mainwin::RegisterTaskWindow("frmMobilePay_SetClient", {});
    QVERIFY(!mainwin::TaskWindowAvailable("frmMobilePay_SetClient"));
    RegisterMobilePayWindows();
    QVERIFY(mainwin::TaskWindowAvailable("frmMobilePay_SetClient"));
}

// The window is made of widgets, which need a QApplication; this main creates one.
QTEST_MAIN(TestSetClientWindow)
#include "tst_setclient_window.moc"
