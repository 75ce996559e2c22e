#pragma once

#include "checkout/PayBill.h"
#include "platform/money/Money.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <utility>

// Everything the settlement reads from the checkout window, as plain data.
// The window (or a test) fills it when the cashier presses "结帐确认(F8)";
// the checks and the writes of the settlement read it and nothing else of
// the window. Amounts are what the window's boxes and labels show, read
// with their leading number (Money::parse).
namespace settlement {

// One item held on a card (a slot of ItemID, ItemPriceID, ItemFreeBL and
// ItemRemainNum): a Card_Item_Prices row of price type "保健".
struct CardItemSlot {
    qint64 itemId = 0;  // Card_Item_Prices.ID; 0 = no item in the slot
    QString priceId;    // its PriceID
    bool gift = false;  // ItemFreeBL "1"
    Money remainNum;    // the count left when the card was read
};

// One VIP card of the bill (an element of PayCards, 1 to 10).
struct CardPay {
    QString cardNo;
    QString suppCardNo;   // secondary card paid for by this master card
    Money remainNum;      // money balance when read
    Money giftMoney;      // gift balance when read
    Money jiFen;          // points when read
    Money lockMoney;      // held by pre-authorisations when read
    Money useMoney;       // card money this card pays
    Money useGiftMoney;   // gift money this card pays
    Money cardPriceMoney; // money of bought card items it pays
    Money freePriceMoney; // money of gift card items it pays
    QList<CardItemSlot> items; // the card's item slots in reading order; only the first 12 count
};

// One coupon taken for the bill (a used slot of PayCoupons).
struct CouponPay {
    QString couponNo;
    qint32 couponType = 0;
    QString typeName;
    Money valueMoney;
};

// One paid mobile order chosen for the bill (an element of MobilePays).
struct MobilePay {
    qint64 id = 0; // MobilePay_List.ID
    Money payMoney;
};

struct SettleRequest {
    // ---- the bill and who settles it ----
    QList<qint64> orderIds;     // the bill view's working lines (OrderTemp.OrderID), in the view's order
    QString groupBookingNo;     // GroupBookingNo; empty for an ordinary bill
    int groupPayMode = 0;       // GroupPayMode (1 guide prices, 2 guest prices); group bills only
    int priceKind = 0;          // 0 标准价, 1 会员价, 2 团体价, 3 套票价 (Option1)
    qint32 guestNum = 0;        // GuestNum
    QString remark;             // "单注" text1(10), at most 25 characters
    QString cashier;            // CurUserCode
    QString computerName;       // ComputerName, key of the till's working tables
    QString acDepart;           // AcDepart, the workstation's accounting department
    QString caption;            // the checkout window's caption (title of its messages)
    bool autoReturnHand = true; // AutoReturnHand: hand tags returned at settlement

    // ---- totals shown in the window ----
    Money itemCount;   // footer of "数量"
    Money shouldMoney; // LabShouldMoney "应收:" (tips included)
    Money recvMoney;   // LabRecvMoney "实收:" (tips included)
    Money empTips;     // LabEmpXF, the technicians' tips
    Money companyTip;  // LabComXF, the company tip
    Money deposit;     // LabDeposit "已付押金:"
    Money loanMoney;   // LoanMoney, open loans of the bill's hand tags
    Money received;    // Text4(0) "收 到"
    Money change;      // Text4(1) "应找本位币"

    // ---- how it is paid ----
    QString payMentCode;      // PayCodes at combo2(1)'s selected index
    bool splitMode = false;   // Check2 "多种付款方式结帐(F1)": the split in Recv_Temp_MultiPC
    qint32 contractId = 0;    // EditContractID, 0 = none
    QString contractName;     // EditContractName
    qint32 hotelAccountId = 0; // HMSAccountID, 0 = none
    qint32 hotelBindId = 0;    // HMSPayBindID: the room-charge authorisation this checkout settles, 0 = none

    // VIP cards (PayCards and the card boxes).
    QString cardNo;          // Text6(0), the paying card's number; empty = none
    QString cardTypeName;    // Label9
    Money cardMoney;         // Text6(1) "卡付金额"
    Money cardGiftMoney;     // Text6(3) "赠送付款"
    Money cardItemMoney;     // Text6(5) "划卡项目金额"
    Money cardGiftItemMoney; // Text6(6) "赠送项目金额"
    Money cardTip;           // Text6(7) "卡付小费"
    QList<CardPay> cards;    // PayCards 1..10 in reading order
    bool cardSplit = false;  // the cashier divided the card payment between the cards
    Money billPoints;        // points the bill earns (CalcuJifen), 0 when none
    Money sumBrokeMoney;     // SumBrokeMoney: the bill's discount, booked on card 1

    // Shared-card vouchers (RemotePay).
    Money remoteCardMoney;      // Text8(0) "远程贵宾卡支付额"
    QList<qint64> remoteOptIds; // CardShare_Client_OptList.ID of the confirmed uses (OptIDList)
    Money remoteGainJiFen;      // GainJiFen
    bool remoteBroke = false;   // RemoteBroke

    // Coupons (PayCoupons and Text7).
    Money couponFaceMoney; // Text7(1) "面值总额"
    Money couponItemMoney; // Text7(2) "项目金额"
    QList<CouponPay> coupons;

    // Mobile payments (MobilePays, TxtMobilePayMoney, CheckMobilePayUse's split).
    Money mobilePayMoney;
    QList<MobilePay> mobilePays;
    Money weChatMoney;
    QString weChatPayCode;
    Money aliPayMoney;
    QString aliPayCode;

    // ---- tips ----
    // The entered tips (XiaoFei_Temp.ID) the window counted
    // (checkout::TechnicianTips::countedTipIds()); settlement stamps exactly these.
    QList<qint64> countedTipIds;
    // Each technician's tip remark (TechnicianTips::GetXiaoFeiRemark), by EmpCode.
    QMap<QString, QString> tipRemarks;

    // ---- filled by the checks before the transaction ----
    QList<QPair<QString, QString>> authPayList; // (PayMentCode, AuthUser) authorised by a supervisor
    QList<qint64> depositIds;   // the open deposits (Hand_Deposit.ID) the deposit check found
    qint32 roomStatusTypeID = 0; // 0 = none
    QString roomStatusEndTime;   // "yyyy-mm-dd hh:mm:ss" or ""
    QString contractPayCode;     // "合约单位挂帐的付款方式代码"; empty when not set
    Money contractMoney;         // what the bill charges to the contract company
    Money hotelMoney;            // what the bill charges to the hotel account
    QString hotelItemCode;       // HMSChargeItemCode()

    // ---- after the commit ----
    QString printPages = "1"; // PrintPages
    QString infoKind;         // InfoKind
    QString infoHouseCode;    // InfoHouseCode
};

// The part of the mobile payments that pays tips (Mt), the same in single
// and split mode. The mobile window proposes in single mode the amount still
// due, tips included, so a guest who pays it has paid the tips too; a bill
// paid so and then split pays them alike. What the mobile money pays beyond
// the bill's own amount goes to the tips left to pay, up to them: with R the
// amount received with the tips, T and Tc the technicians' and the company
// tip, Kt the card-paid part of T and S the other kinds, P = max(T-Kt, 0) + Tc,
// B = max(R-T-Tc-S, 0) and Mt = min(P, max(M-B, 0)).
inline Money MobileTipMoney(const SettleRequest& r)
{
    if (!(r.mobilePayMoney > Money())) return {};
    const Money billLeft = r.recvMoney - r.empTips - r.companyTip - r.cardMoney - r.cardGiftMoney - r.cardItemMoney
                         - r.cardGiftItemMoney - r.couponFaceMoney - r.couponItemMoney - r.remoteCardMoney;
    const Money beyond = r.mobilePayMoney - (billLeft > Money() ? billLeft : Money());
    if (!(beyond > Money())) return {};
    const Money tips = checkout::TipsLeftToPay(r.empTips, r.cardTip, r.companyTip);
    return beyond < tips ? beyond : tips;
}

// Of MobileTipMoney, the technicians' part (they are paid first) and the
// company's.
inline Money MobileTechnicianTips(const SettleRequest& r)
{
    const Money owed = r.empTips - r.cardTip;
    const Money mobile = MobileTipMoney(r);
    if (!(owed > Money())) return {};
    return mobile < owed ? mobile : owed;
}
inline Money MobileCompanyTip(const SettleRequest& r)
{
    return MobileTipMoney(r) - MobileTechnicianTips(r);
}

// One technician's tip, or what is left of it for the payers that follow.
struct OwedTip {
    QString emp;
    Money amount;
};
// A part of a technician's tip and the method that pays it.
struct TipPart {
    QString emp;
    QString code;
    Money amount;
};
// The payers of the technicians' tips apart from the one the cashier chose
// (the card, the mobile money that pays tips), each with what it pays, spent
// on the technicians in the order given, each payer in its order, each
// technician taking up to what he is owed.
inline QList<TipPart> SpreadTips(const QList<OwedTip>& owed, const QList<std::pair<QString, Money>>& payers)
{
    QList<TipPart> parts;
    QList<Money> left;
    for (const auto& p : payers) left << p.second;
    for (const OwedTip& t : owed) {
        Money rest = t.amount;
        for (qsizetype i = 0; i < payers.size() && rest > Money(); ++i) {
            const Money part = left[i] < rest ? left[i] : rest;
            if (!(part > Money())) continue;
            parts.append({t.emp, payers[i].first, part});
            left[i] -= part;
            rest -= part;
        }
    }
    return parts;
}

// The mobile-paid tips by method: taken from the WeChat money first, then
// from Alipay's (the amounts the mobile check found, SettleChecked).
struct MobileTipShares {
    Money weChat, aliPay;
};
inline MobileTipShares MobileTipSharesOf(const SettleRequest& r)
{
    const Money tips = MobileTipMoney(r);
    const Money weChat = tips < r.weChatMoney ? tips : r.weChatMoney;
    return {weChat, tips - weChat};
}

// MethodPayMoney: the received total less every special kind, the tips and
// the mobile payments that pay the bill itself (the mobile money less its
// tip part). In single mode what the window's one method pays; in split mode
// what the split pays of the bill, its tip splits apart.
inline Money MethodPayMoney(const SettleRequest& r)
{
    return r.recvMoney - r.cardMoney - r.cardGiftMoney - r.cardItemMoney - r.cardGiftItemMoney - r.couponFaceMoney
         - r.couponItemMoney - r.remoteCardMoney - r.empTips - r.companyTip - (r.mobilePayMoney - MobileTipMoney(r));
}

} // namespace settlement
