#pragma once

#include "commitoutcome/KeptCommits.h"
#include "platform/money/Money.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

namespace db { class Database; }

// Technicians' tips and the company tip of a checkout: forming them, the
// card-paid share, the tip dialogs' checks and their automatic splits over
// the payment split (Recv_Temp_MultiPC). Every working table is keyed by the
// till, so two cashiers or workstations never see each other's rows.
namespace checkout {

struct BillFilter;

struct Till {
    QString user;     // CurUserCode
    QString computer; // the workstation's computer name
};

// The technicians' tips of one checkout window. It remembers which entered
// tips (XiaoFei_Temp rows) it counted, so that settlement stamps exactly
// those: a tip entered on another workstation while the window is open is
// neither paid nor stamped, and stays open for a later bill.
class TechnicianTips {
public:
    // Rebuilds the till's XiaoFei_RecvTemp and XiaoFei_RecvTemp_List from the
    // entered tips of the bill's hand tag / technician pairs and the items'
    // fixed tips; returns the tip total (0 when there is none). A technician
    // whose entered tips do not add up to more than 0 is reported and left out.
    Money LoadXiaoFei(db::Database& db, const BillFilter& bill, const Till& till, const QString& caption);

    // True when the bill has at least one hand tag / technician pair (the
    // original's non-empty tip filter).
    bool hasTipFilter() const { return !pairs_.isEmpty(); }
    const QList<qint64>& countedTipIds() const { return counted_; }

    // The remarks of the technician's counted entered tips, "/"-joined and
    // cut below 80 display columns.
    QString GetXiaoFeiRemark(db::Database& db, const QString& empCode) const;

    // Settlement: stamps the counted tips that are still open (not settled,
    // not cancelled) with the bill; returns how many it stamped, so the
    // caller can refuse when a counted tip was settled or cancelled meanwhile.
    int StampCountedTips(db::Database& db, qint64 billId) const;

private:
    QList<QPair<QString, QString>> pairs_; // hand tag, technician
    QList<qint64> counted_;
};

// The sum of the till's technicians' tips (LabEmpXF).
Money XiaoFeiSum(db::Database& db, const Till& till);

// Makes the till's card-paid split lines (SourceID 1) pay `cardPaid` of the
// tips, technicians in code order. False (after the message) when the card
// payment method "贵宾卡付款" is missing; no card lines are left then.
bool SetCardXiaoFei(db::Database& db, Money cardPaid, const Till& till, const QString& caption);

// What a payment method's currency share of `home` is, when S is free of it
// in home currency and F in its own currency: exact when S equals F, else
// home ÷ S × F to two places and then to one place unless that gives 0.
Money CurrencyShare(Money home, Money freeHome, Money freeCurrency);

// A payment method's rate: Null, missing, or not above 0 gives 1.
Money PaymentRate(db::Database& db, const QString& payMentCode);

// A split line's two amounts after a cell edit.
struct SplitAmounts {
    Money currency; // XiaoFei_Money, "付款金额"
    Money home;     // Exchange_Money, "本位币金额"
};
enum class SplitColumn { Currency, Home };
// A typed amount for one of the two columns: nullopt when refused (not a
// number, or below 0); 0 clears both; otherwise converted at `rate` with the
// exchange rounding `mode`. Beyond range: throws AmountOutOfRange.
std::optional<SplitAmounts> EditSplitAmount(const QString& text, SplitColumn column, Money rate, int mode);

// ---- tip dialog (frmPay_XiaoFei) ----

// The technicians of all the cashier's working lines, in code order.
QStringList TipTechnicians(db::Database& db, const QString& userCode);
// The default tip of the technician's job kind; 0 when none.
Money DefaultTipOf(db::Database& db, const QString& empCode);
// "新增确认": the checks in their order, the question(s), then the tip is
// added to the technician's row. True when a tip was added. A commit whose
// answer was lost is looked up when it made the technician's row; when that
// cannot tell, the cashier is told the outcome is not known and the tip is
// kept (KeptCommits): the technician's next tip settles it first. An amount
// added to an existing row leaves no mark: it is told as not known at once,
// never as a failure to try again, since adding it again might count it
// twice. False then.
inline const QString TipAddOperation = QStringLiteral("新增技师小费");
// A tip added as a kept commit names it: the technician and the amount.
inline const QString TipAddKind = QStringLiteral("tip.technician");
CommitParticulars TipAddRequest(const QString& empCode, const Money& amount);
bool AddTechnicianTip(db::Database& db, const Till& till, const QString& empCode, const QString& amountText,
                      const QString& caption);
// A technician's row becomes current: gives him one SourceID 0 line per
// payment method in use when he has none.
void OpenTipSplitLines(db::Database& db, const Till& till, const QString& empCode);
// "自动分配": spreads each technician's tip, less his card-paid share, over
// what is still free of the payment methods, in code order.
void AutoSplitTechnicianTips(db::Database& db, const Till& till);

// ---- company tip ----

// The amount typed for the company tip (button "公司小费(F4)"): nullopt when
// nothing changes (refused, or cancelling declined). Setting it back to 0
// from a tip deletes the till's company split.
std::optional<Money> EnterCompanyTip(db::Database& db, const Till& till, const QString& answer, Money current,
                                     const QString& caption);
// The company split dialog's loading: one row per payment method when the
// till has none.
void LoadCompanyRecvTemp(db::Database& db, const Till& till);
// "自动分配" of the company split: what the technicians' split lines leave of
// each payment method.
void AutoSplitCompanyTip(db::Database& db, const Till& till, Money companyTip);
// The home-currency total of the till's company split.
Money CompanyTipTotal(db::Database& db, const Till& till);

} // namespace checkout
