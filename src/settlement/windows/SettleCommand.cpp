#include "settlement/windows/SettleCommand.h"

#include "app/windows/frmAffirm.h"
#include "cards/CardItemPick.h"
#include "cards/CardPayInfo.h"
#include "cards/CardPoints.h"
#include "checkout/PayOpening.h"
#include "checkout/PayRecords.h"
#include "checkout/ReceiptRows.h"
#include "checkout/Tips.h"
#include "checkout/windows/MulitiPC_Control.h"
#include "checkout/windows/frmPay.h"
#include "checkout/windows/frmPay_CompanyXiaoFei.h"
#include "core/ErrorLog.h"
#include "core/Failures.h"
#include "commitoutcome/KeptCommits.h"
#include "core/LoginState.h"
#include "mainwin/CheckoutHandOff.h"
#include "mainwin/MainState.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "settlement/RoomStatus.h"
#include "settlement/SettleBill.h"
#include "settlement/CheckPayRights.h"
#include "settlement/SettleChecks.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>

namespace settlement {

namespace {

// What the window shows; a number out of range refuses the settlement
// (AmountOutOfRange) before anything is written.
Money shown(const QLineEdit* e) { return Money::typed(e->text()); }
Money shown(const QLabel* l) { return Money::typed(l->text()); }

// Columns of the checkout window's bill grid.
constexpr int GridItemName = 4, GridItemNum = 5, GridOrderId = 9;

// The cards read for the bill (PayCards 1 to 10 up to the first free row),
// with their item slots.
QList<CardPay> cardsOnBill()
{
    QList<CardPay> out;
    for (int i = 1; i <= cards::MaxCards; ++i) {
        const cards::CardPayInfo& c = cards::PayCards()[i];
        if (c.isFree()) break;
        CardPay p;
        p.cardNo = c.CardNo;
        p.suppCardNo = c.SuppCardNo;
        p.remainNum = c.RemainNum;
        p.giftMoney = c.GiftMoney;
        p.jiFen = c.JiFen;
        p.lockMoney = c.LockMoney;
        p.useMoney = c.UseMoney;
        p.useGiftMoney = c.UseGiftMoney;
        p.cardPriceMoney = c.UseCardPriceMoney;
        p.freePriceMoney = c.UseFreePriceMoney;
        for (int j = 0; j < cards::CardItemSlots; ++j)
            p.items << CardItemSlot{c.CardItemID[j], c.CardItemPriceID[j], c.CardItemFreeBL[j] == QLatin1String("1"),
                                    c.CardItemReMainNum[j]};
        out << p;
    }
    return out;
}

// The points the bill earns on the local cards, from the bill as the window
// shows it.
Money localCardPoints(frmPay& w)
{
    cards::JifenInputs in;
    in.recvTotal = shown(w.FooterRecv);
    for (int r = 0; r < w.model->rowCount(); ++r)
        in.lines << cards::JifenLine{w.model->item(r, GridOrderId)->text().toLongLong(), w.model->item(r, GridItemName)->text(),
                                     Money::parse(w.model->item(r, GridItemNum)->text())};
    in.cardPay = shown(w.Text6[1]);
    in.giftPay = shown(w.Text6[3]);
    in.cardItems = shown(w.Text6[5]);
    in.giftItems = shown(w.Text6[6]);
    in.splitPayment = w.Check2->isChecked();
    in.payMentCode = w.PayCodes.value(w.combo2_1->currentIndex());
    in.received = shown(w.Text4[0]);
    in.change = shown(w.Text4[1]);
    in.userCode = CurUserCode;
    in.computerName = w.ComputerName;
    try {
        return cards::CalcuJifen(db::AdoConn(), in);
    } catch (const db::DbError& e) {
        // The bill still settles; the cashier knows its points are missing.
        box::MsgBox(box::withReason(QStringLiteral("计算贵宾卡积分时出错，本单不计积分，"), CashierReason(e)), box::vbExclamation,
                    w.caption());
        return Money();
    }
}

} // namespace

SettleRequest RequestFromWindow(frmPay& w)
{
    SettleRequest r;
    r.orderIds = w.orderIds();
    r.groupBookingNo = GroupBookingNo;
    r.groupPayMode = GroupPayMode;
    r.priceKind = w.CurPriceMode;
    r.guestNum = w.GuestNum;
    r.remark = w.text1_10->text();
    r.cashier = CurUserCode;
    r.computerName = w.ComputerName;
    r.acDepart = AcDepart;
    r.caption = w.caption();
    r.autoReturnHand = w.AutoReturnHand;

    r.itemCount = shown(w.FooterNum);
    r.shouldMoney = shown(w.LabShouldMoney);
    r.recvMoney = shown(w.LabRecvMoney);
    r.empTips = shown(w.LabEmpXF);
    r.companyTip = shown(w.LabComXF);
    r.deposit = shown(w.LabDeposit);
    r.loanMoney = w.LoanMoney;
    r.received = shown(w.Text4[0]);
    r.change = shown(w.Text4[1]);

    r.payMentCode = w.PayCodes.value(w.combo2_1->currentIndex());
    r.splitMode = w.Check2->isChecked();
    r.contractId = w.EditContractID;
    r.contractName = w.EditContractName;
    r.hotelAccountId = w.HMSAccountID;
    r.hotelBindId = HMSPayBindID;

    r.cardNo = w.cardOnBill();
    r.cardTypeName = w.Label9->text();
    r.cardMoney = shown(w.Text6[1]);
    r.cardGiftMoney = shown(w.Text6[3]);
    r.cardItemMoney = shown(w.Text6[5]);
    r.cardGiftItemMoney = shown(w.Text6[6]);
    r.cardTip = shown(w.Text6[7]);
    r.sumBrokeMoney = w.Totals.brokeMoney;
    r.cards = cardsOnBill();
    // Shares the cashier set between the cards; settlement's check confirms
    // that they add up to the boxes.
    for (const CardPay& c : std::as_const(r.cards))
        if (c.useMoney > Money() || c.useGiftMoney > Money()) r.cardSplit = true;
    // Points come from the shared-card vouchers when they carry some.
    if (!r.cardNo.isEmpty() && RemotePay.GainJiFen.isZero()) r.billPoints = localCardPoints(w);

    r.remoteCardMoney = shown(w.Text8_0);
    for (const QString& term : RemotePay.OptIDList.split(QStringLiteral("Or"), Qt::SkipEmptyParts, Qt::CaseInsensitive)) {
        const QString id = term.section(u'=', 1).trimmed();
        if (!id.isEmpty()) r.remoteOptIds << id.toLongLong();
    }
    r.remoteGainJiFen = RemotePay.GainJiFen;
    r.remoteBroke = RemotePay.RemoteBroke == -1;

    r.couponFaceMoney = shown(w.Text7[1]);
    r.couponItemMoney = shown(w.Text7[2]);
    for (int i = 0; i < PayCoupons.Count && i < CouponSel::Slots; ++i)
        r.coupons << CouponPay{PayCoupons.CouponNo[i], PayCoupons.CouponType[i], PayCoupons.TypeName[i],
                               PayCoupons.ValueMoney[i]};

    r.mobilePayMoney = shown(w.TxtMobilePayMoney);
    for (const MobilePayItem& m : std::as_const(MobilePays)) r.mobilePays << MobilePay{m.ID, m.PayMoney};

    r.countedTipIds = w.technicianTips().countedTipIds();
    db::Database& db = db::AdoConn();
    for (const db::Row& row : w.BillRs()) {
        const QString emp = row.text(QStringLiteral("EmpCode"));
        if (emp.isEmpty() || r.tipRemarks.contains(emp)) continue;
        try {
            r.tipRemarks.insert(emp, w.technicianTips().GetXiaoFeiRemark(db, emp));
        } catch (const db::DbError& e) {
            // A remark is a note: the tip is booked without it.
            WriteErrorLog(QStringLiteral("读取技师(") + emp + QStringLiteral(")的小费备注时出错：") + e.reason());
        }
    }

    r.printPages = w.PrintPages;
    r.infoKind = InfoKind;
    r.infoHouseCode = InfoHouseCode;
    return r;
}

namespace {

// What the station does after a settlement's commit besides the window, as
// the request gave it: kept with a settlement told not known, for when it is
// found in.
struct AfterCommit {
    qint32 roomStatusTypeID = 0;
    QString roomStatusEndTime;
    QString infoKind, infoHouseCode;
    Money cardBalance; // the first card's, for the room's voice message
    qint32 guestNum = 0;
    QString printPages = QStringLiteral("1");
    // The main window's checkout this window is, as its Temp_PayOpt row
    // records it; empty for another.
    PayOptCheckout payOpt;
};

AfterCommit afterCommitOf(const SettleRequest& request)
{
    AfterCommit a;
    a.roomStatusTypeID = request.roomStatusTypeID;
    a.roomStatusEndTime = request.roomStatusEndTime;
    a.infoKind = request.infoKind;
    a.infoHouseCode = request.infoHouseCode;
    if (!request.cards.isEmpty()) a.cardBalance = request.cards.first().remainNum - request.cards.first().useMoney;
    if (a.cardBalance < Money()) a.cardBalance = Money();
    a.guestNum = request.guestNum;
    a.printPages = request.printPages;
    if (LastPayOpt.open) a.payOpt = LastPayOpt;
    return a;
}

// Room statuses and the room's voice message: after the commit, they may
// fail without undoing the bill.
void markRooms(db::Database& db, const AfterCommit& after, const SettleResult& result)
{
    MarkRoomStatuses(db, result.lastPay.HouseCodes, after.roomStatusTypeID, after.roomStatusEndTime, result.payTime);
    if (after.infoKind != QStringLiteral("贵宾卡结帐")) return;
    try {
        SendRoomVoice(after.infoHouseCode, QStringLiteral("已成功结帐//卡余额：") + after.cardBalance.toString(),
                      QStringLiteral("49"));
    } catch (const db::DbError& e) {
        // After the commit: the room's announcement is a courtesy.
        WriteErrorLog(QStringLiteral("发送贵宾卡结帐信息到房间(") + after.infoHouseCode + QStringLiteral(")时出错：")
                      + e.reason());
    }
}

void printReceipt(db::Database& db, qint64 billId, report::PrintTarget target, const QString& title, int guests,
                  const QString& pages)
{
    target.title = title;
    try {
        checkout::PrintBill(db, billId, target, guests, qMax(1, pages.toInt()));
    } catch (const std::exception& e) {
        // The bill is booked; the receipt can be printed again from the bill queries.
        box::MsgBox(box::withReason(QStringLiteral("本单已结帐，但打印结帐单时出错，请在结帐单查询中重打。"),
                                    CashierReason(e)),
                    box::vbExclamation, title);
    }
}

// The bill is booked: marked paid in the window, which is locked at once
// (nothing in it pays the bill again while its receipt waits), room
// statuses and the room's voice message. From here what follows may fail
// without undoing it.
void markSettled(frmPay& w, const AfterCommit& after, const SettleResult& result)
{
    w.BillPaid = true;
    w.lockPaid();
    markRooms(db::AdoConn(), after, result);
}

// The receipt by the print setting, and the window closed or locked.
void receiptAndEnd(frmPay& w, const AfterCommit& after, const SettleResult& result)
{
    if (w.GetPayPrintSys().remove(QChar(u'\0')) == QLatin1String("2")) {
        w.close();
        return;
    }
    printReceipt(db::AdoConn(), result.billId, w.printTarget(), w.caption(), w.GuestNum, after.printPages);
    if (w.printsToPrinter())
        w.close();
    else
        w.lockAfterReceipt();
}

void finishSettled(frmPay& w, const AfterCommit& after, const SettleResult& result)
{
    markSettled(w, after, result);
    receiptAndEnd(w, after, result);
}

// ---- a settlement told not known ----

// What a kept settlement needs once it is found in: the bill and the
// summary the settlement noted before its commit, and what follows it.
QJsonObject slipOf(const AfterCommit& after, const SettleResult& result)
{
    return {
        {QStringLiteral("billId"), QString::number(result.billId)},
        {QStringLiteral("billCode"), result.billCode},
        {QStringLiteral("payTime"), result.payTime},
        {QStringLiteral("workDate"), result.workDate},
        {QStringLiteral("houseCodes"), result.lastPay.HouseCodes},
        {QStringLiteral("empCodes"), result.lastPay.EmpCodes},
        {QStringLiteral("handCodes"), result.lastPay.HandCodes},
        {QStringLiteral("recvMoney"), result.lastPay.RecvMoney},
        {QStringLiteral("roomStatusTypeID"), after.roomStatusTypeID},
        {QStringLiteral("roomStatusEndTime"), after.roomStatusEndTime},
        {QStringLiteral("infoKind"), after.infoKind},
        {QStringLiteral("infoHouseCode"), after.infoHouseCode},
        {QStringLiteral("cardBalance"), after.cardBalance.toDbText()},
        {QStringLiteral("guestNum"), after.guestNum},
        {QStringLiteral("printPages"), after.printPages},
        {QStringLiteral("payOptId"), after.payOpt.id},
        {QStringLiteral("payOptSendTime"), after.payOpt.sendTime},
    };
}

void readSlip(const QJsonObject& slip, AfterCommit& after, SettleResult& result)
{
    const auto text = [&](const char* key) { return slip.value(QLatin1String(key)).toString(); };
    result.settled = true;
    result.billId = text("billId").toLongLong();
    result.billCode = text("billCode");
    result.payTime = text("payTime");
    result.workDate = text("workDate");
    result.lastPay.HouseCodes = text("houseCodes");
    result.lastPay.EmpCodes = text("empCodes");
    result.lastPay.HandCodes = text("handCodes");
    result.lastPay.RecvMoney = text("recvMoney");
    result.lastPay.BillID = qint32(result.billId);
    after.roomStatusTypeID = slip.value(QStringLiteral("roomStatusTypeID")).toInt();
    after.roomStatusEndTime = text("roomStatusEndTime");
    after.infoKind = text("infoKind");
    after.infoHouseCode = text("infoHouseCode");
    after.cardBalance = Money::parse(text("cardBalance"));
    after.guestNum = slip.value(QStringLiteral("guestNum")).toInt();
    after.printPages = text("printPages");
    after.payOpt.id = text("payOptId");
    after.payOpt.sendTime = text("payOptSendTime");
}

// The checkout window still open on the working bill `subject`: unsettled,
// or settled by its kept settlement and waiting for its receipt.
frmPay* openWindowOf(const QString& subject, bool paid)
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* w = qobject_cast<frmPay*>(top);
        if (w && w->isVisible() && w->BillPaid == paid && WorkingBillSubject(w->orderIds()) == subject) return w;
    }
    return nullptr;
}

// The receipt of a settlement found in: where its checkout window is still
// open, as after any settlement (the window then closed or locked);
// otherwise printed from the bill by the print setting.
void receiptOf(db::Database& db, const KeptCommit& kept)
{
    AfterCommit after;
    SettleResult result;
    readSlip(kept.slip, after, result);
    if (result.billId <= 0) return;
    if (frmPay* w = openWindowOf(kept.particulars.subject, true)) return receiptAndEnd(*w, after, result);
    QString printSetting;
    try {
        printSetting = checkout::GetPayPrintSys();
    } catch (const db::DbError& e) {
        // The receipt then goes to a preview, from which it can still be printed.
        printSetting = QStringLiteral("0");
        WriteErrorLog(QStringLiteral("读取结帐单打印方式时出错，改为预览：") + e.reason());
    }
    if (printSetting.remove(QChar(u'\0')) != QLatin1String("2"))
        printReceipt(db, result.billId, checkout::PayPrintTarget(printSetting), kept.caption, after.guestNum,
                     after.printPages);
}

// A settlement found in is shown as settled wherever the cashier is, at
// once: its checkout window, still open, marks the bill paid and is locked,
// its lines left in view until the receipt; otherwise the checkout's row
// records the bill and the main window shows it as its last settled one,
// with its working bill read again. Its receipt follows the cashier's
// reading of the notice that tells it.
void settledMeanwhile(db::Database& db, const KeptCommit& kept)
{
    AfterCommit after;
    SettleResult result;
    readSlip(kept.slip, after, result);
    if (result.billId <= 0) return;
    SetLastPay(result.lastPay);
    if (frmPay* w = openWindowOf(kept.particulars.subject, false)) {
        markSettled(*w, after, result);
    } else {
        markRooms(db, after, result);
        // The checkout's end recorded no bill: its row as a settled one leaves it.
        try {
            RecordSettledMeanwhile(db, after.payOpt, kept.cashier, result.lastPay.BillID);
        } catch (const db::DbError& e) {
            ReportStepFailure(QStringLiteral("记录结帐状态时出错，"), e, kept.caption, box::vbExclamation);
        }
        ShowSettledMeanwhile(result.lastPay);
    }
}

} // namespace

namespace {

// The hand tags of the window's working bill, each once.
QStringList tagsOf(frmPay& w)
{
    QStringList tags;
    for (const db::Row& row : w.BillRs()) {
        const QString tag = row.text(QStringLiteral("HandCode"));
        if (!tag.isEmpty() && !tags.contains(tag, Qt::CaseInsensitive)) tags << tag;
    }
    return tags;
}

// The settlement of the window's working bill as a kept one names it. Read
// from the window alone: the server may be away.
CommitParticulars keptSettlementOf(frmPay& w)
{
    return SettlementRequest(w.orderIds(), shown(w.LabRecvMoney), tagsOf(w));
}

// Before the window takes a payment: this bill's settlement told not known
// is looked up first, as before settling again; still not known, the guest
// pays nothing more meanwhile (it may have gone in).
bool mayTakePayment(frmPay& w)
{
    return KeptCommits::mayRun(db::AdoConn(), keptSettlementOf(w), w.caption());
}

} // namespace

void SettleFromWindow(frmPay& w)
{
    if (w.BillPaid) return;
    if (w.BillRs().isEmpty()) return;
    db::Database& db = db::AdoConn();
    // A settlement of this working bill told as not known is settled before
    // anything else: still not known, nothing runs; found in, its handling
    // has finished this window as after any settlement, and none of its
    // lines is left to settle.
    const QStringList tags = tagsOf(w);
    const CommitParticulars kept = keptSettlementOf(w);
    if (!KeptCommits::mayRun(db, kept, w.caption()) || w.BillPaid) return;
    // A tip or card item added to the bill and told not known is known
    // first: the settlement takes its working row, the look-up's only mark.
    if (!KeptCommits::knownFirst(db, {checkout::TipAddKind, cards::ItemUseKind}, w.caption())) return;
    // The amount received as typed, Enter pressed or not: the question and
    // the bill state the change of that amount. A split's total is the
    // split's own, read by the checks.
    if (!w.Check2->isChecked() && !w.TakeTypedReceived()) return;
    SettleRequest request = RequestFromWindow(w);

    CheckContext context;
    context.cardBalance = shown(w.Text6[2]);
    context.giftBalance = shown(w.Text6[4]);
    context.mobilePaid = MobilePaidFlag == -1;
    context.remoteUseMoney = RemotePay.UseMoney;
    context.remoteUseGiftMoney = RemotePay.UseGiftMoney;
    // Without touching the boxes: in single mode the refresh would replace
    // the amount received the request was read from.
    context.amountDue = w.Get_NowMoney(false);
    context.companyTipSplit = [&w, &request, &db] {
        return frmPay_CompanyXiaoFei::Run(db, w.till(), request.companyTip - MobileCompanyTip(request), &w);
    };
    context.affirm = [&w] {
        AffirmUserCode.clear();
        frmAffirm dialog(&w);
        dialog.exec();
        return AffirmUserCode;
    };
    context.refreshSplit = [&w] {
        w.MulitiPC_Control1->TDBRefresh();
        w.MulitiPC_Control1->CaluExchangeMoney(true);
        // The window shows the split's total and the change from it.
        return CheckContext::SplitTotals{shown(w.Text4[0]), shown(w.Text4[1])};
    };

    const std::optional<SettleChecked> checked = CheckBeforeSettle(db, request, context);
    if (!checked) return;
    checked->applyTo(request);

    const SettleResult result = SettleBill(db, request);
    if (result.unknown) {
        // Not known: kept as the checks left the request, with what shows it
        // settled once it is found in, then told.
        const SettleResult* noted = result.unknown->noted<SettleResult>();
        const QString told =
            KeptCommits::keep(db, SettlementRequest(request.orderIds, request.recvMoney, tags), *result.unknown,
                              w.caption(), noted ? slipOf(afterCommitOf(request), *noted) : QJsonObject());
        box::MsgBox(told, box::vbExclamation | box::vbOKOnly, QStringLiteral("提示"));
    }
    if (!result.settled) return;
    KeptCommits::done(kept);
    finishSettled(w, afterCommitOf(request), result);
}

void RegisterSettleCommand()
{
    frmPay::setSettleCommand(SettleFromWindow);
    frmPay::setPaymentCheck(mayTakePayment);
    KeptCommits::handle(SettleKind, {settledMeanwhile, receiptOf, true});
}

} // namespace settlement
