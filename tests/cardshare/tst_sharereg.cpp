// Issuing a card of another venue: the card answer's checks, the sale user,
// the rights (one supervisor for two methods), and the confirmation of the
// service's row through the stand-in's socket — stamped with its payment
// lines in one transaction, refused or rolled back without a trace.
#include "CommitKeyRows.h"
#include "IssueNet.h"
#include "PdfText.h"
#include "LoadedWait.h"

#include <QTemporaryDir>

using namespace cardshare;
using cardsharesvc::Misbehaviour;

// A slot that takes an engine builds its own IssueNet, with its own database and service, so no
// card or row passes from one test to another.
class TestShareReg : public QObject {
    Q_OBJECT

private slots:
    void cardAnswerChecks();
    void saleUser();
    void issueSingleMethod_data() { ENGINE_DATA(); }
    void issueSingleMethod();
    void issueSplitOneSupervisor_data() { ENGINE_DATA(); }
    void issueSplitOneSupervisor();
    void rowRefusals_data() { ENGINE_DATA(); }
    void rowRefusals();
    void failureAtEachWrite_data() { ENGINE_DATA(); }
    void failureAtEachWrite();
    void stampedMeanwhile();
};

// The checks in their order, each case one reply the service might give.
void TestShareReg::cardAnswerChecks()
{
    // Each case starts from a good answer and lets change spoil one field, if it is set. An empty
    // refusal means the answer passes. An expired card is told through its own flag, because it
    // leads to a question and not to a refusal.
    struct Case {
        const char* name;
        std::function<void(RemoteCard_Ctl&)> change;
        qint32 wkid;
        bool issue;
        QString refusal;
        bool expired;
    };
    // A card is valid through its end date: with the clock at 2026-03-02 10:00:00, an end of
    // 2026-03-02 still counts and 2026-03-01 does not. A missing end date counts as expired. An
    // issue date refuses an issue, and the lack of one refuses the other operations.
    const QList<Case> cases = {
        {"passes", {}, 2, true, {}, false},
        {"info", [](RemoteCard_Ctl& r) { r.C_Info = QStringLiteral("忙"); }, 2, true,
         QStringLiteral("未成功读取卡信息，服务器返回的消息：\n忙"), false},
        {"no workstation", {}, 0, true, QStringLiteral("返回的工作站点ID出错"), false},
        {"other chip", [](RemoteCard_Ctl& r) { r.C_IDCardNo = QStringLiteral("X"); }, 2, true,
         QStringLiteral("返回的卡标识码与当前的读入的不相同"), false},
        {"blank number", [](RemoteCard_Ctl& r) { r.C_CardNo = QStringLiteral("  "); }, 2, true,
         QStringLiteral("返回的卡号为空"), false},
        {"issued", [](RemoteCard_Ctl& r) { r.C_ReplDay = QStringLiteral("2024-01-01"); }, 2, true,
         QStringLiteral("该卡已发行"), false},
        {"never issued", {}, 2, false, QStringLiteral("该卡未发行"), false},
        {"lost", [](RemoteCard_Ctl& r) { r.C_LostDate = QStringLiteral("2025-01-01"); }, 2, true,
         QStringLiteral("该卡已挂失"), false},
        {"paused", [](RemoteCard_Ctl& r) { r.C_PauseTime = QStringLiteral("2025-01-01"); }, 2, true,
         QStringLiteral("该卡已暂停使用"), false},
        {"expired", [](RemoteCard_Ctl& r) { r.C_EndDay = QStringLiteral("2026-03-01"); }, 2, true, {}, true},
        {"last valid day", [](RemoteCard_Ctl& r) { r.C_EndDay = QStringLiteral("2026-03-02 00:00:00"); }, 2, true, {},
         false},
        {"no end date", [](RemoteCard_Ctl& r) { r.C_EndDay.clear(); }, 2, true, {}, true},
    };
    // The control is new for each case, so a field spoilt by one case cannot reach the next. One
    // engine is enough, as the cases differ only in the fields of the answer.
    for (const Case& c : cases) {
        TestDb t(TestDb::engines().first());
        RemoteCard_Ctl rc(t.db());
        rc.C_IDCardNo = IssueNet::Blank;
        rc.C_CardNo = IssueNet::BlankNo;
        rc.C_EndDay = QStringLiteral("2030-12-31");
        // The first case has no change, and calling an empty std::function would throw.
        if (c.change) c.change(rc);
        bool expired = false;
        QCOMPARE(CheckCardAnswer(rc, c.wkid, IssueNet::Blank, c.issue, QStringLiteral("2026-03-02 10:00:00"), &expired),
                 c.refusal);
        // The comparison above does not name its case, so this check carries the name.
        QVERIFY2(expired == c.expired, c.name);
    }
    QCOMPARE(ExpiredQuestion(QString()), QStringLiteral("该卡已过有效期，有效期为：,是否继续？"));
}

void TestShareReg::saleUser()
{
    const QStringList codes{QStringLiteral("101"), QStringLiteral("1010")};
    QString why;
    // A chosen list entry wins over the typed text: index 1 gives "1010" and the text is not
    // looked at. With index -1 the text counts, and the flag puts "E-" before it.
    QCOMPARE(ResolveSaleUser(codes, 1, QStringLiteral("ignored"), false, &why), std::optional<QString>("1010"));
    QCOMPARE(ResolveSaleUser(codes, -1, QStringLiteral("101"), true, &why), std::optional<QString>("E-101"));
    // An empty text is a valid answer, no sale user, and comes back as an empty string. Only an
    // empty optional means refusal.
    QCOMPARE(ResolveSaleUser(codes, -1, QString(), true, &why), std::optional<QString>(QString()));
    // "10" begins both codes but equals neither, and only a whole code is accepted.
    QVERIFY(!ResolveSaleUser(codes, -1, QStringLiteral("10"), false, &why));
    QCOMPARE(why, QStringLiteral("所输入的销售人工号不存在"));

    // A field holding the separator would split the issue request apart.
    QCOMPARE(HolderFieldRefusal({{QStringLiteral("客户名称"), QStringLiteral("赵六")},
                                 {QStringLiteral("通信地址"), QStringLiteral("东路@Cut@Tele::1")}}),
             QStringLiteral("“通信地址”中不能含有“@Cut@”"));
    QCOMPARE(HolderFieldRefusal({{QStringLiteral("客户名称"), QStringLiteral("赵@Cut")}}), QString());
}

void TestShareReg::issueSingleMethod()
{
    QFETCH(QString, engine);
    IssueNet n(engine);
    QVERIFY(n.up());
    // The same check passes for the blank card and, once a card is in the local table, refuses
    // that one. It looks by chip ID and names the card number in its message.
    QCOMPARE(LocalCardRefusal(n.db(), IssueNet::Blank), QString());
    n.db().exec(QStringLiteral("INSERT INTO Cards (CardNo, IDCardNo) VALUES ('8001', 'L8001')"));
    QCOMPARE(LocalCardRefusal(n.db(), QStringLiteral("L8001")), QStringLiteral("该卡为本地卡(8001),在此操作无效！"));

    // The spy must be in place before the query is sent, since the answer comes later as a signal.
    // The empty string from QueryCard means only that the request went out.
    QSignalSpy card(n.rc.get(), &RemoteCard_Ctl::QueryCardOK);
    QCOMPARE(n.rc->QueryCard(IssueNet::Blank), QString());
    QVERIFY(card.wait(kLoadedWaitMs));
    // The signal's first argument is the workstation ID that the check wants. The flag for an
    // expired card is optional, so null may be passed.
    QCOMPARE(CheckCardAnswer(*n.rc, card.first().at(0).toInt(), IssueNet::Blank, true,
                             QStringLiteral("2026-03-02 10:00:00"), nullptr),
             QString());
    QCOMPARE(n.rc->C_RegSellPrice, QStringLiteral("100"));

    // The GUID ties the steps together: the service's row is stored under it, and the
    // confirmation, the completion and the queries below find the row by it.
    const QString g = n.requestIssue();
    QVERIFY(!g.isEmpty());
    QVERIFY(n.svc->received().last().payload.contains(QStringLiteral("ClientName::赵六")));
    ConfirmRequest r = n.issueRequest(g, Money::fromInt(100));
    // A fixed time makes the stamp on the row and the time of the payment line comparable as text.
    r.serverTime = QStringLiteral("2026-03-02 10:00:00");
    const ConfirmResult res = ConfirmOperation(n.db(), r);
    QCOMPARE(res.outcome, ConfirmResult::Done);
    QCOMPARE(res.cardNo, IssueNet::BlankNo);
    // SourceRunTime is the stamp: once it is set, the row counts as confirmed. The confirmation
    // also writes the holder, the sale user and the cashier to it.
    QCOMPARE(n.rows(QStringLiteral("SELECT OptType, CardType, ClientName, SaleUser, UserCode, SourceRunTime, ACSellPrice "
                                   "FROM CardShare_Client_OptList WHERE OptGUID = ?"),
                    {g}),
             QStringList{QStringLiteral("81|JK|赵六|101|101|2026-03-02 10:00:00|100")});
    // One method gives one line that bears the row's ID and the full 100. AuthUser is null because
    // no supervisor was needed.
    QCOMPARE(n.rows(QStringLiteral("SELECT SourceID, RecvType, PayMentCode, CurrencyID, Cy_Money, Left_Money, RecvUser, "
                                   "RecvTime, AuthUser FROM Other_RecvList")),
             QStringList{QString::number(res.id) + QStringLiteral("|远程贵宾卡发行|01|1|100|100|101|2026-03-02 10:00:00|null")});

    // The service hears of it only now, and a second confirmation finds the
    // row stamped.
    QVERIFY(n.svc->completed().isEmpty());
    QCOMPARE(n.rc->CardOpt_Complete(res.idCardNo, res.cardNo, res.time, g), QString());
    QTRY_COMPARE_WITH_TIMEOUT(n.svc->completed(), QStringList{g}, kLoadedWaitMs);
    // The request is the same as before, so the stamp alone stops a second payment line for one
    // issue.
    QCOMPARE(ConfirmOperation(n.db(), r).message, QStringLiteral("本地数据库操作的记录已意外被确认，操作失败！"));

    // The folder is removed with the object, so it has to live until the PDF has been read.
    QTemporaryDir dir;
    report::setReportFolder(QStringLiteral(CASHIER_REPORT_DIR));
    report::PrintTarget pdf;
    pdf.destination = report::Destination::Pdf;
    pdf.pdfFile = dir.filePath(QStringLiteral("r.pdf"));
    SetReceiptTarget(pdf);
    // The receipt is put together from the stored rows, found by the receipt type and the row's
    // ID; the request is not needed for it.
    QVERIFY(PrintOperationReceipt(n.db(), IssueRecvType, res.id, QStringLiteral("远程贵宾卡发行")));
    const QString text = pdfText(pdf.pdfFile);
    QVERIFY2(text.contains(QStringLiteral("收款说明：现金(100)")), qPrintable(text));
    QVERIFY(text.contains(IssueNet::BlankNo));
    VERIFY_BOXES(n.boxes);
}

// Two guarded methods in the split: one supervisor prompt covers both, and
// each line carries the supervisor; a line of 0 is not written.
void TestShareReg::issueSplitOneSupervisor()
{
    QFETCH(QString, engine);
    IssueNet n(engine);
    QVERIFY(n.up());
    // The lines of a split wait in a table under the name of the computer, so this name has to
    // match in the insert, in the rights check and in the request.
    const QString pc = QStringLiteral("PC1");
    // 60 + 40 + 0 makes the 100 the card costs. The line of 0 is there to be left out.
    for (const auto& [code, money] : QList<QPair<QString, const char*>>{
             {IssueNet::Guarded1, "60"}, {IssueNet::Guarded2, "40"}, {TestVenue::Cash, "0"}})
        n.db().exec(QStringLiteral("INSERT INTO Recv_Temp_MultiPC (PayMentCode, CurrencyID, Recv_Money, Exchange_Money, "
                                   "Computer_Name, UserCode) VALUES (?, 1, ?, ?, ?, ?)"),
                    {code, M(money).toDb(), M(money).toDb(), pc, TestVenue::CashierCode});
    const auto methods = RoleBoundMethods(n.db(), true, TestVenue::CashierCode, pc, QString());
    QCOMPARE(methods.size(), 2);
    int prompts = 0;
    QStringList told;
    // The first callback plays the supervisor's card and returns a user code; the second collects
    // the messages. The result holds the supervisor for the methods and is handed on to the
    // confirmation.
    const auto auths = CheckPayRights(
        n.db(), methods, TestVenue::CashierCode, [&] { ++prompts; return TestVenue::SupervisorCode; },
        [&](const QString& s) { told << s; });
    QVERIFY(auths);
    QCOMPARE(prompts, 1);
    // The message names the first guarded method only. The second is covered by the same
    // supervisor and asks nothing more.
    QCOMPARE(told, QStringList{QStringLiteral("付款方式：支票 需要授权才可以操作,点击“确定”后授权刷卡。")});
    // A waiter as supervisor is refused; a closed prompt stops silently.
    told.clear();
    QVERIFY(!CheckPayRights(n.db(), methods, TestVenue::CashierCode, [] { return TestVenue::WaiterCode; },
                            [&](const QString& s) { told << s; }));
    QCOMPARE(told.last(), QStringLiteral("你无确认的权限"));
    // An empty code means that the prompt was closed; the result is empty, as with a refusal.
    QVERIFY(!CheckPayRights(n.db(), methods, TestVenue::CashierCode, [] { return QString(); }, [](const QString&) {}));

    const QString g = n.requestIssue();
    ConfirmRequest r = n.issueRequest(g, Money::fromInt(100));
    // With split set, the lines are read from the waiting table of this computer, and auths gives
    // them their supervisor.
    r.money.split = true;
    r.money.computer = pc;
    r.money.auths = *auths;
    const ConfirmResult res = ConfirmOperation(n.db(), r);
    QCOMPARE(res.outcome, ConfirmResult::Done);
    // Two lines of three arrive, 60 and 40, both with supervisor 901.
    QCOMPARE(n.rows(QStringLiteral("SELECT PayMentCode, Cy_Money, AuthUser FROM Other_RecvList WHERE SourceID = ? "
                                   "ORDER BY PayMentCode"),
                    {res.id}),
             (QStringList{QStringLiteral("03|60|901"), QStringLiteral("04|40|901")}));
    // The description joins the lines in the order of their codes. The same ID under the top-up
    // type finds none and leaves the bare heading, so a line is found by type and ID together.
    QCOMPARE(ReceiptDescription(n.db(), res.id, IssueRecvType), QStringLiteral("收款说明：支票(60)、挂帐(40)"));
    QCOMPARE(ReceiptDescription(n.db(), res.id, TopUpRecvType), QStringLiteral("收款说明："));
}

// Each refusal of the service's row leaves everything as it was; so does a
// split without lines (the failure with an empty reason).
void TestShareReg::rowRefusals()
{
    QFETCH(QString, engine);
    IssueNet n(engine);
    QVERIFY(n.up());
    // Either the service misbehaves (how) or the request is altered (change); the outcome and the
    // message are then compared exactly.
    struct Case {
        std::optional<Misbehaviour> how;
        std::function<void(ConfirmRequest&)> change;
        ConfirmResult::Outcome outcome;
        QString message;
    };
    // The request is for card 2901's price of 100 at the counter, while these replies bring card
    // 2999 or an amount of 90.
    Misbehaviour otherCard{Misbehaviour::OtherCard, QStringLiteral("2999")};
    Misbehaviour otherAmount{Misbehaviour::OtherAmount};
    otherAmount.amount = M("90");
    // A row of another type is treated like a row that never came: the top-up request has the
    // right GUID but gets the same message as the wrong GUID. The split names a computer without
    // lines, which is found only while writing and so ends as Failed, not Refused.
    const QList<Case> cases = {
        {Misbehaviour{Misbehaviour::OtherGuid}, {}, ConfirmResult::Refused,
         QStringLiteral("出错，未成功新增本地数据库操作的记录")},
        {otherCard, {}, ConfirmResult::Refused, QStringLiteral("请求发行返回的卡号与当前操作不相同，操作失败！")},
        {otherAmount, {}, ConfirmResult::Refused, QStringLiteral("请求发行返回的售价与当前操作不相同，操作失败！")},
        {std::nullopt, [](ConfirmRequest& r) { r.optType = OptTopUp; }, ConfirmResult::Refused,
         QStringLiteral("出错，未成功新增本地数据库操作的记录")},
        {std::nullopt, [](ConfirmRequest& r) { r.money.split = true; r.money.computer = QStringLiteral("PC9"); },
         ConfirmResult::Failed, QString()},
    };
    for (const Case& c : cases) {
        // Each case issues the blank card anew: the last one's row stays unstamped.
        n.svc->misbehave(QStringLiteral("CardReg"), c.how.value_or(Misbehaviour{Misbehaviour::Late, {}, 1}));
        const QString g = n.requestIssue();
        QVERIFY(!g.isEmpty());
        // The snapshot is taken after the service's row has arrived, so it holds that row
        // unstamped. Taken earlier, it would differ even when the confirmation changes nothing.
        const QStringList before = n.snapshot();
        ConfirmRequest r = n.issueRequest(g, Money::fromInt(100));
        if (c.change) c.change(r);
        const ConfirmResult res = ConfirmOperation(n.db(), r);
        QCOMPARE(res.outcome, c.outcome);
        QCOMPARE(res.message, c.message);
        QCOMPARE(n.snapshot(), before);
        // The service makes the card blank again for the next case.
        QSignalSpy undo(n.rc.get(), &RemoteCard_Ctl::CardRegCancelOK);
        // The cancellation has a GUID of its own and names the issue by g. Its answer must be
        // awaited, or the next round could ask for a card that still counts as issued.
        QCOMPARE(n.rc->CardReg_Cancel(IssueNet::Blank, IssueNet::BlankNo, M("100"), n.rc->GetGUID(), g), QString());
        QVERIFY(undo.wait(kLoadedWaitMs));
    }
}

// A failure at every write, the commit included, leaves no trace.
void TestShareReg::failureAtEachWrite()
{
    QFETCH(QString, engine);
    IssueNet n(engine);
    QVERIFY(n.up());
    const QString g = n.requestIssue();
    // One request serves all the attempts: a failed one leaves the row unstamped, so the next can
    // confirm it again.
    ConfirmRequest r = n.issueRequest(g, Money::fromInt(100));
    r.money.singleCode = IssueNet::Guarded1;
    r.money.auths = {{IssueNet::Guarded1, TestVenue::SupervisorCode}};
    const QStringList before = n.snapshot();
    QStringList failedAt;
    // Attempt n fails at the nth write. The loop ends with the first attempt that has fewer writes
    // than that: with five writes, attempts 1 to 5 fail and the sixth succeeds.
    for (int failAt = 1;; ++failAt) {
        int writes = 0;
        QString failed;
        n.db().setStatementObserver([&](const QString& sql, const QVariantList&) {
            // Only INSERT, UPDATE and COMMIT count. Reads pass, and so does the rollback, which
            // has to work for the snapshot to match.
            const QString s = sql.trimmed().toUpper();
            const bool write = s.startsWith("INSERT") || s.startsWith("UPDATE") || s == "COMMIT";
            // The counter goes up only for a write, because the second half of the condition is
            // not evaluated otherwise.
            if (!write || ++writes != failAt) return;
            failed = sql;
            throw db::DbError(QStringLiteral("注入的故障"), sql);
        });
        const ConfirmResult res = ConfirmOperation(n.db(), r);
        // The observer refers to variables of this round and has to go before they do. It would
        // also see the statements of the snapshot.
        n.db().setStatementObserver({});
        if (failed.isEmpty()) {
            QCOMPARE(res.outcome, ConfirmResult::Done);
            break;
        }
        // The first three words are enough to tell the writes apart.
        failedAt << failed.trimmed().section(u' ', 0, 2);
        QCOMPARE(res.outcome, ConfirmResult::Failed);
        QCOMPARE(res.message, QStringLiteral("注入的故障"));
        QCOMPARE(n.snapshot(), before);
    }
    // The list pins the order as well: stamp, payment line, its update, the commit key, the
    // commit. A write added to the confirmation has to be added here.
    QCOMPARE(failedAt, (QStringList{QStringLiteral("UPDATE CardShare_Client_OptList SET"),
                                    QStringLiteral("INSERT INTO Other_RecvList"), QStringLiteral("UPDATE Other_RecvList SET"),
                                    commitkeyrows::Insert, QStringLiteral("COMMIT")}));
}

// Another workstation stamps the row between the check and the write: the
// conditional stamp changes nothing and the confirmation rolls back.
void TestShareReg::stampedMeanwhile()
{
    // The test needs a second connection that writes while the first is inside its transaction.
    if (!TestDb::hasPostgres()) QSKIP("needs PostgreSQL");
    IssueNet n(QStringLiteral("pg"));
    QVERIFY(n.up());
    const QString g = n.requestIssue();
    auto other = n.t.openAnother();
    // The other connection acts just before the stamp is written, after the row was read and found
    // free. A check made only at reading would miss it.
    const auto done = n.onceBefore(QStringLiteral("UPDATE CardShare_Client_OptList"), [&] {
        other->exec(QStringLiteral("UPDATE CardShare_Client_OptList SET SourceRunTime = GETDATE(), UserCode = '901' "
                                   "WHERE OptGUID = ?"),
                    {g});
    });
    const ConfirmResult res = ConfirmOperation(n.db(), n.issueRequest(g, Money::fromInt(100)));
    n.db().setStatementObserver({});
    // Shows that the other workstation did step in; without that the rest would test an ordinary
    // confirmation.
    QVERIFY(*done);
    // The message is the one for a row found stamped at the start, but here work had begun, so the
    // outcome is Failed and the transaction is undone.
    QCOMPARE(res.outcome, ConfirmResult::Failed);
    QCOMPARE(res.message, QStringLiteral("本地数据库操作的记录已意外被确认，操作失败！"));
    // No payment line stays, and the row keeps user 901: the other workstation's stamp is not
    // overwritten by the cashier's.
    QCOMPARE(n.count(QStringLiteral("SELECT COUNT(*) FROM Other_RecvList")), 0);
    QCOMPARE(n.rows(QStringLiteral("SELECT UserCode FROM CardShare_Client_OptList WHERE OptGUID = ?"), {g}),
             QStringList{QStringLiteral("901")});
}

QTEST_MAIN(TestShareReg)
#include "tst_sharereg.moc"
