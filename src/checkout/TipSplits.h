#pragma once

#include "checkout/Tips.h"
#include "platform/money/Money.h"

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace db { class Database; }

// The rows the two tip windows show and edit: the technicians' tips and
// their split lines (XiaoFei_RecvTemp, XiaoFei_RecvTemp_List) and the company
// tip's split (XiaoFei_Company_RecvTemp), each of one till.
namespace checkout {

struct TechnicianTipRow {
    QString empCode;
    Money xiaoFei;
};

// One split line of a tip; sourceId 1 is a technician's card-paid line.
struct TipSplitLine {
    qint64 id = 0;
    QString payMentCode;
    Money currency; // XiaoFei_Money, "付款金额"
    Money home;     // Exchange_Money, "本位币金额"
    QString empCode;
    int sourceId = 0;
};

// The till's technicians with a tip above 0, in code order.
QList<TechnicianTipRow> TechnicianTipRows(db::Database& db, const Till& till);
// A technician's split lines of both sources, in payment-method order.
QList<TipSplitLine> TechnicianSplitLines(db::Database& db, const Till& till, const QString& empCode);
// The till's company split, in payment-method order.
QList<TipSplitLine> CompanySplitLines(db::Database& db, const Till& till);

// Payment-method names by code, of every method or only those in use.
QMap<QString, QString> PaymentNames(db::Database& db, bool inUseOnly);
// The conversion rounding mode of the settings (2 when it reads as no number).
int ExchangeRoundMode(db::Database& db);

// A typed amount in one of a split line's two amount cells: converted at the
// method's rate and written to the line's row. nullopt when refused (not a
// number, below 0, a card-paid line, a row gone) with nothing written.
std::optional<SplitAmounts> EditTechnicianSplitLine(db::Database& db, const Till& till, const TipSplitLine& line,
                                                    SplitColumn column, const QString& text, int mode);
std::optional<SplitAmounts> EditCompanySplitLine(db::Database& db, const Till& till, const TipSplitLine& line,
                                                 SplitColumn column, const QString& text, int mode);

} // namespace checkout
