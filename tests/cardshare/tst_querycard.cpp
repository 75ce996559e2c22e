// The card query window against the stand-in service on both engines: a
// card read through the mailbox or found without it, every check of the
// answer, the expiry question, the history one record per request with the
// last-10 limit, and the waits (a read dropped while waiting, a cancel that
// keeps the card, a time-out, a lost line, closing while waiting).
#include "FindNet.h"
#include "app/AppIdentity.h"
#include "app/CardReadRequest.h"
#include "cardshare/FindCard.h"
#include "cardshare/RemoteCard_Ctl.h"
#include "cardshare/windows/ShareWaitPanel.h"
#include "cardshare/windows/frmRemoteCard_QueryCard.h"
#include "mainwin/TaskWindows.h"
#include "platform/grid/windows/DataGrid.h"
#include "ui/windows/OwnerButton.h"
#include "LoadedWait.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace cardshare;
using cardsharesvc::Misbehaviour;

namespace {

const QString Today = QStringLiteral("2026-12-13");

cardsharesvc::UseRecord record(const QString& modiTime)
{
    return {2, Money::fromInt(30), Money::fromInt(5), Money::fromInt(2), Money(), Money(), Money::fromInt(3),
            Money::fromInt(6), QStringLiteral("消费"), modiTime, QStringLiteral("足疗")};
}

struct Query : FindNet {
    explicit Query(const QString& engine) : FindNet(engine)
    {
        svc.addCard(card(2, "R2001", "2001"));
        for (int i = 0; i < 3; ++i) svc.addUseRecord("R2001", record("2026-01-02 10:00:00"));
        svc.addCard(card(3, "R3025", "3025"));
        for (int i = 0; i < 25; ++i) svc.addUseRecord("R3025", record("昨天"));
        svc.addCard(card(2, "R2000", "2000"));
        auto c = card(2, "RLOST", "2002");
        c.lostDate = "2026-11-01";
        svc.addCard(c);
        c = card(2, "RPAUSE", "2003");
        c.pauseTime = "2026-11-01 10:00:00";
        svc.addCard(c);
        c = card(2, "RNEW", "2004");
        c.replDay.clear();
        svc.addCard(c);
        c = card(2, "RTODAY", "2005");
        c.endDay = Today;
        svc.addCard(c);
        c = card(2, "RPAST", "2006");
        c.endDay = "2026-12-12 00:00:00";
        svc.addCard(c);
        db().exec("INSERT INTO Cards(CardNo, IDCardNo) VALUES ('8001', 'L8001')");
        QVERIFY(svc.start());
        w = std::make_unique<frmRemoteCard_QueryCard>();
        w->setServerTime([this] { return clock.toString("yyyy-MM-dd hh:mm:ss"); });
        w->show();
    }
    // The reader answers the window's mailbox row with `chip`.
    void read(const QString& chip)
    {
        db().exec("UPDATE Request_Affirm SET ReturnTime = GETDATE(), ReturnValue = ? WHERE ID = ?",
                  {chip, w->Mailbox->requestId()});
        w->Mailbox->Poll();
    }
    // Reads `chip` and waits until the history has ended.
    bool show(const QString& chip)
    {
        read(chip);
        return QTest::qWaitFor([this] { return w->Check1->isEnabled(); }, kLoadedWaitMs);
    }
    QStringList sent(const QString& command) const
    {
        QStringList out;
        for (const cardshare::ShareFrame& f : svc.received())
            if (f.command == command) out << f.payload;
        return out;
    }
    QString cell(const char* caption, int row) const
    {
        return w->TDBCard->displayText(w->TDBCard->columnIndex(QString::fromUtf8(caption)), row);
    }
    bool empty() const
    {
        for (QLabel* l : w->LabCard)
            if (!l->text().isEmpty()) return false;
        return w->TDBCard->rowCount() == 0 && w->CurCardNo.isEmpty() && !w->Check1->isEnabled();
    }
    void tick(int seconds)
    {
        clock = clock.addSecs(seconds);
        w->Wait->TimerCheck_Timer();
    }

    QDateTime clock = QDateTime::fromString(Today + " 10:00:00", "yyyy-MM-dd hh:mm:ss");
    std::unique_ptr<frmRemoteCard_QueryCard> w;
};

} // namespace

class TestQueryCard : public QObject {
    Q_OBJECT
private slots:
    void cardByReader_data() { ENGINE_DATA(); }
    void cardByReader();
    void refusedCards_data() { ENGINE_DATA(); }
    void refusedCards();
    void expiry_data() { ENGINE_DATA(); }
    void expiry();
    void paging_data() { ENGINE_DATA(); }
    void paging();
    void waits_data() { ENGINE_DATA(); }
    void waits();
};

// The mailbox row, the card panel, the history asked 1, 2, 3, the
// workstation's name and the time in the grid, the mailbox re-armed.
void TestQueryCard::cardByReader()
{
    QFETCH(QString, engine);
    Query x(engine);
    QCOMPARE(x.w->windowTitle(), QStringLiteral("查询远程贵宾卡信息"));
    QCOMPARE(TestDb::rowsOf(x.db(), "SELECT RequestType, Computer_Name FROM Request_Affirm"),
             QStringList{"远程查询|" + ReadComputerName()});
    QVERIFY(x.w->Check1->isChecked());
    QVERIFY(!x.w->Check1->isEnabled());
    QVERIFY(x.w->Timer1->isActive());

    QVERIFY(x.show("R2001"));
    QCOMPARE(x.sent("QueryCard"), QStringList{"IDCardNo::R2001"});
    const QStringList pages = x.sent("QueryCardUseList");
    QCOMPARE(pages.size(), 3);
    for (int i = 0; i < 3; ++i) QVERIFY(pages[i].endsWith("RecordIndex::" + QString::number(i + 1)));

    QStringList labels;
    for (QLabel* l : x.w->LabCard) labels << l->text();
    QCOMPARE(labels, (QStringList{"东城店", "2001", "金卡", "0.9", "王先生", "1000", "50", "100",
                                  "2026-01-01 至 2027-12-31", "13800000001", "", "0", "1980-05-06"}));
    QCOMPARE(x.w->TDBCard->rowCount(), 3);
    QCOMPARE(x.cell("序号", 2), QStringLiteral("3"));
    QCOMPARE(x.cell("操作类别", 0), QStringLiteral("消费"));
    QCOMPARE(x.cell("使用金额", 0), QStringLiteral("30"));
    QCOMPARE(x.cell("使用赠送金额", 0), QStringLiteral("5"));
    QCOMPARE(x.cell("使用积分", 0), QStringLiteral("2"));
    QCOMPARE(x.cell("折扣金额", 0), QStringLiteral("6"));
    QCOMPARE(x.cell("获取积分", 0), QStringLiteral("3"));
    QCOMPARE(x.cell("操作时间", 0), QStringLiteral("26-01-02 10:00"));
    QCOMPARE(x.cell("备注", 0), QStringLiteral("足疗"));
    QCOMPARE(x.cell("操作工作站", 0), QStringLiteral("东城店"));
    QVERIFY(x.w->Wait->PicTip->isHidden());
    QVERIFY(x.w->CmdQueryCard->isEnabled());
    // Answered reads are cleared for the next card.
    QCOMPARE(TestDb::rowsOf(x.db(), "SELECT ReturnValue FROM Request_Affirm"), QStringList{"null"});
}

// Each failing check of the answer says why and leaves the window empty; a
// card of this venue is refused before anything is sent, from the reader
// and from the look-up alike.
void TestQueryCard::refusedCards()
{
    QFETCH(QString, engine);
    Query x(engine);
    QVERIFY(x.show("R2001"));
    const QList<QPair<QString, QString>> cases{
        {"RLOST", "该卡已挂失"},
        {"RPAUSE", "该卡已暂停使用"},
        {"RNEW", "该卡未发行"},
        {"NOSUCH", "未成功读取卡信息，服务器返回的消息：\r\n没有找到该卡"},
    };
    for (const auto& [chip, message] : cases) {
        x.boxes.answer(box::vbOK);
        x.read(chip);
        QTRY_COMPARE_WITH_TIMEOUT(x.boxes.shown().size(), 1, kLoadedWaitMs);
        QCOMPARE(x.boxes.last().text, message);
        QCOMPARE(x.boxes.last().title, QStringLiteral("查询远程贵宾卡信息"));
        QVERIFY(x.empty());
        x.boxes.clear();
    }
    const int queries = x.sent("QueryCard").size();
    x.boxes.answer(box::vbOK);
    x.read("L8001");
    QCOMPARE(x.boxes.last().text, QStringLiteral("该卡为本地卡(8001),在此操作无效！"));

    // Through the look-up, which is opened to return at once.
    qint16 smsAsked = 99;
    mainwin::RegisterTaskWindow("frmRemoteCard_FindCard", [&] {
        smsAsked = FindCardSMSCheck;
        FindIDCardNo = "L8001";
    });
    x.boxes.answer(box::vbOK);
    x.w->CmdQueryCard_Click();
    QCOMPARE(smsAsked, qint16(0));
    QCOMPARE(x.boxes.last().text, QStringLiteral("该卡为本地卡(8001),在此操作无效！"));
    QCOMPARE(x.sent("QueryCard").size(), queries);
    QVERIFY(x.empty());

    mainwin::RegisterTaskWindow("frmRemoteCard_FindCard", [] { FindIDCardNo = "R2000"; });
    x.w->CmdQueryCard_Click();
    QTRY_VERIFY_WITH_TIMEOUT(x.w->Check1->isEnabled(), kLoadedWaitMs);
    QCOMPARE(x.w->CurCardNo, QStringLiteral("2000"));
    mainwin::RegisterTaskWindow("frmRemoteCard_FindCard", {});
    VERIFY_BOXES(x.boxes);
}

// A card ending today is valid; one ended yesterday asks, No empties the
// window, Yes shows it.
void TestQueryCard::expiry()
{
    QFETCH(QString, engine);
    Query x(engine);
    QVERIFY(x.show("RTODAY"));
    QVERIFY(x.boxes.shown().isEmpty());
    QCOMPARE(x.w->CurCardNo, QStringLiteral("2005"));

    x.boxes.answer(box::vbNo);
    x.read("RPAST");
    QTRY_COMPARE_WITH_TIMEOUT(x.boxes.shown().size(), 1, kLoadedWaitMs);
    QCOMPARE(x.boxes.last().text, QStringLiteral("该卡已过有效期，有效期为：2026-12-12,是否继续？"));
    QCOMPARE(x.boxes.last().style & 0x70, int(box::vbQuestion));
    QVERIFY(x.empty());

    x.boxes.answer(box::vbYes);
    QVERIFY(x.show("RPAST"));
    QCOMPARE(x.w->CurCardNo, QStringLiteral("2006"));
    QVERIFY(CardExpired(Today, ""));
    QVERIFY(!CardExpired(Today, "2026/12/13"));
    VERIFY_BOXES(x.boxes);
}

// With the last-10 limit 25 records give 1 to 10; unticking fetches the
// rest; a card without history shows an empty grid and frees Check1; a
// time that is no date leaves its cell empty.
void TestQueryCard::paging()
{
    QFETCH(QString, engine);
    Query x(engine);
    QVERIFY(x.show("R3025"));
    QCOMPARE(x.w->TDBCard->rowCount(), 10);
    QCOMPARE(x.cell("序号", 9), QStringLiteral("10"));
    QCOMPARE(x.cell("操作时间", 0), QString());
    QCOMPARE(x.cell("操作工作站", 0), QStringLiteral("东城店"));
    QCOMPARE(x.sent("QueryCardUseList").size(), 10);

    // Unticking goes on from 11.
    x.w->Check1->click();
    QVERIFY(!x.w->Check1->isChecked());
    QVERIFY(!x.w->Check1->isEnabled()); // not while fetching
    QVERIFY(QTest::qWaitFor([&] { return x.w->TDBCard->rowCount() == 25 && x.w->Check1->isEnabled(); }, kLoadedWaitMs)); // a bound for a loaded machine, not a speed
    const QStringList pages = x.sent("QueryCardUseList");
    QCOMPARE(pages.size(), 25);
    QVERIFY(pages[10].endsWith("RecordIndex::11"));
    QCOMPARE(x.cell("序号", 24), QStringLiteral("25"));
    QCOMPARE(x.w->Wait->LabTip->text(), QStringLiteral("查询消费记录 25/25"));

    x.w->Check1->click(); // ticked again: nothing more to fetch either way
    x.w->Check1->click();
    QTest::qWait(50);
    QCOMPARE(x.sent("QueryCardUseList").size(), 25);

    QVERIFY(x.show("R2000"));
    QCOMPARE(x.w->TDBCard->rowCount(), 0);
    QCOMPARE(x.w->LabCard[1]->text(), QStringLiteral("2000"));
    VERIFY_BOXES(x.boxes);
}

// A read while waiting is dropped (and cleared); "取 消" keeps the card
// and lets a late connection still send; the window closes while waiting;
// a time-out and a lost line in the middle of the history empty it.
void TestQueryCard::waits()
{
    QFETCH(QString, engine);
    Query x(engine);
    x.svc.misbehave("QueryCard", FindNet::how(Misbehaviour::Silent));
    x.read("R2001");
    QTRY_COMPARE_WITH_TIMEOUT(x.sent("QueryCard").size(), 1, kLoadedWaitMs);
    QVERIFY(x.w->Wait->waiting());
    QVERIFY(!x.w->CmdQueryCard->isEnabled());
    QCOMPARE(x.w->Wait->LabTip->text(), QStringLiteral("读取远程卡信息"));
    x.read("R2000");
    QCOMPARE(TestDb::rowsOf(x.db(), "SELECT ReturnValue FROM Request_Affirm"), QStringList{"null"});
    QTest::qWait(50);
    QCOMPARE(x.sent("QueryCard").size(), 1);

    // 60 s still wait, 61 give up and empty the window.
    x.tick(60);
    QVERIFY(x.w->Wait->waiting());
    x.boxes.answer(box::vbOK);
    x.tick(1);
    QCOMPARE(x.boxes.last().text, QStringLiteral("与远程服务器通信失败，请检查本地服务器程序与网络连接"));
    QVERIFY(!x.w->Wait->waiting());
    QVERIFY(x.empty());

    // A lost line in the middle of the history.
    x.svc.misbehave("QueryCardUseList", FindNet::how(Misbehaviour::Silent));
    x.read("R3025");
    QTRY_COMPARE_WITH_TIMEOUT(x.sent("QueryCardUseList").size(), 1, kLoadedWaitMs);
    QCOMPARE(x.w->LabCard[1]->text(), QStringLiteral("3025"));
    x.boxes.answer(box::vbOK);
    x.svc.dropAll();
    QTRY_VERIFY_WITH_TIMEOUT(!x.w->Wait->waiting(), kLoadedWaitMs);
    QVERIFY(x.boxes.last().text.startsWith(QStringLiteral("与服务端连接时出错，原因：")));
    QVERIFY(x.empty());

    // Cancelled while connecting: the card query still goes out once the
    // connection completes, and the card is shown.
    x.svc.misbehave("ClientConnect", FindNet::how(Misbehaviour::Late, 300));
    x.read("R2000");
    QCOMPARE(x.w->Wait->LabTip->text(), QStringLiteral("连接到本地服务器"));
    emit x.w->Wait->CmdTip->Click();
    QVERIFY(!x.w->Wait->waiting());
    QVERIFY(x.w->CmdQueryCard->isEnabled());
    QVERIFY(QTest::qWaitFor([&] { return x.w->Check1->isEnabled(); }, kLoadedWaitMs)); // a bound for a loaded machine, not a speed
    QCOMPARE(x.w->CurCardNo, QStringLiteral("2000"));

    // Closing while waiting is allowed.
    x.svc.misbehave("QueryCard", FindNet::how(Misbehaviour::Silent));
    x.read("R2001");
    QTRY_VERIFY_WITH_TIMEOUT(x.w->Wait->waiting(), kLoadedWaitMs);
    x.w->close();
    QVERIFY(!x.w->isVisible());
    QVERIFY(!x.w->Timer1->isActive());
    VERIFY_BOXES(x.boxes);
}

QTEST_MAIN(TestQueryCard)
#include "tst_querycard.moc"
