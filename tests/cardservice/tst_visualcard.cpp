// The visual-card program's stand-in: a window's "读卡" request reaches the
// window as a card read through its card-reader request, "打印卡信息" is taken
// and reported; other workstations' rows and other kinds stay.
#include "CardReader.h"
#include "CardVenue.h"
#include "PricedVenue.h"
#include "TestDb.h"
#include "app/AppIdentity.h"
#include "app/CardReadRequest.h"
#include "core/LoginState.h"
#include "platform/db/RecordSet.h"
#include "LoadedWait.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

class TestVisualCard : public QObject {
    Q_OBJECT
private slots:
    void answersTheWindowAsAProcess_data() { ENGINE_DATA(); }
    void answersTheWindowAsAProcess();
    void waitsForTheReaderRequest_data() { ENGINE_DATA(); }
    void waitsForTheReaderRequest();
};

namespace {

const QString kChip = QStringLiteral("CHIP-8001");
const QString kOther = QStringLiteral("SY-09");

// An upgraded venue with card 8001 of 林晓梅, this computer as the
// workstation, and a request of another workstation that must stay.
void prepare(db::Database& db)
{
    PCName = ReadComputerName();
    cardvenue::addCardType(db, "01", "金卡");
    cardvenue::addCard(db, "8001", "01", "100", "0", {{"ClientName", QStringLiteral("林晓梅")}});
    db.exec("INSERT INTO Card_VisualRequest (SendType, SendValue, SendTime, ComputerName) VALUES ('读卡', '', GETDATE(), ?)",
            {kOther});
}

QStringList requests(db::Database& db)
{
    QStringList out;
    for (const db::Row& r : db.query("SELECT ComputerName, SendType FROM Card_VisualRequest ORDER BY ID"))
        out << r.text("ComputerName") + u'|' + r.text("SendType");
    return out;
}

} // namespace

void TestVisualCard::answersTheWindowAsAProcess()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    UpgradedVenue v(t.share());
    prepare(t.db());

    const QStringList target = t.db().engine() == db::Engine::Sqlite
                                   ? QStringList{"--sqlite", t.info().database}
                                   : QStringList{"--pg", t.info().toConninfo()};
    QProcess p;
    p.start(QStringLiteral(CASHIER_CARDREADER_BIN),
            target + QStringList{"--visual", "--card", kChip, "--computer", PCName, "--interval", "50", "--count", "2",
                                 "--timeout", "60"});
    QVERIFY(p.waitForStarted());

    // A card window waiting for an issue, then its "读卡" button.
    CardReadRequest reader;
    QSignalSpy read(&reader, &CardReadRequest::CardRead);
    reader.StartReadCard(QStringLiteral("发行"));
    SendVisualCardRequest(QStringLiteral("读卡"));
    QTRY_COMPARE_WITH_TIMEOUT(read.size(), 1, kLoadedWaitMs);
    QCOMPARE(read.first().at(0).toString(), kChip);
    QCOMPARE(requests(t.db()), QStringList{kOther + "|读卡"});

    // The card's face printed after the commit.
    SendVisualCardRequest(QStringLiteral("打印卡信息"));
    QVERIFY(p.waitForFinished(kLoadedWaitMs));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(p.exitCode() == 0, qPrintable(out + QString::fromUtf8(p.readAllStandardError())));
    QVERIFY2(out.contains(QStringLiteral("打印卡信息: card 8001 holder 林晓梅")), qPrintable(out));
    QCOMPARE(requests(t.db()), QStringList{kOther + "|读卡"});
    QCOMPARE(read.size(), 1);
}

// A "读卡" sent before the window's card-reader request waits for it; a chip
// of no card prints nothing; kinds the program does not know stay.
void TestVisualCard::waitsForTheReaderRequest()
{
    QFETCH(QString, engine);
    TestDb t(engine);
    UpgradedVenue v(t.share());
    prepare(t.db());
    db::Database& db = t.db();

    SendVisualCardRequest(QStringLiteral("读卡"));
    QVERIFY(cardreader::serveVisualRequests(db, PCName, kChip).isEmpty());
    QCOMPARE(requests(db), (QStringList{kOther + "|读卡", PCName + "|读卡"}));

    CardReadRequest reader;
    reader.StartReadCard(QStringLiteral("充值"));
    auto done = cardreader::serveVisualRequests(db, PCName, kChip);
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.first().answeredRequest, reader.requestId());
    QCOMPARE(db.scalar("SELECT ReturnValue FROM Request_Affirm WHERE ID = ?", {reader.requestId()}).toString(), kChip);
    QCOMPARE(requests(db), QStringList{kOther + "|读卡"});

    SendVisualCardRequest(QStringLiteral("打印卡信息"));
    db.exec("INSERT INTO Card_VisualRequest (SendType, SendValue, SendTime, ComputerName) VALUES ('写卡', '', GETDATE(), ?)",
            {PCName});
    done = cardreader::serveVisualRequests(db, PCName, QStringLiteral("CHIP-NONE"));
    QCOMPARE(done.size(), 1);
    QVERIFY(done.first().cardNo.isEmpty());
    QCOMPARE(cardreader::describe(done.first()), QStringLiteral("打印卡信息: no card of this chip"));
    QCOMPARE(requests(db), (QStringList{kOther + "|读卡", PCName + "|写卡"}));
}

QTEST_GUILESS_MAIN(TestVisualCard)
#include "tst_visualcard.moc"
