#pragma once

#include "cards/CardPayInfo.h"
#include "cards/CardReadView.h"
#include "platform/money/Money.h"

#include <QByteArray>
#include <QDate>
#include <QSize>
#include <QString>

namespace db { class Database; }

// The card check and load of the card reading dialog: one card, from
// whatever source the dialog got it, is checked against its state, its
// type's rules, its password and its arrears, and loaded into the next row
// of PayCards, into that row's cells of the dialog and into the bill's
// aggregate in row 0. Every question and refusal goes through the
// message-box layer, titled with the view's caption unless said otherwise.
// Dates and times are the server's. Database errors reach the caller.
namespace cards {

// Checks and loads one card.
//  - index > 0 reloads row `index` with the card already in it (after a
//    top-up): no twice-on-the-bill, limit, password, arrears or birthday
//    check, no markers, the photo and the buttons left as they are.
//  - otherwise the card is looked up by `cardNo`, or when that is empty by
//    its chip identifier `idCardNo`, and loaded into the first free row.
// `suppCardNo` is empty except in the nested call for a master card
// presented through one of its subsidiary cards. `askPassWord` asks the
// card's password when it has one. `markers` is the typed-entry marker text
// of the card's type ("NoPay", "NoJiFen", "NoBroke" count), empty otherwise.
void LoadCardInfo(db::Database& db, CardReadView& view, int index, const QString& cardNo, const QString& idCardNo,
                  const QString& suppCardNo, bool askPassWord, const QString& markers);

// A card as the check reads it from Cards.
struct CardFacts {
    QString cardNo;
    QString bossCardNo;       // the master card of a subsidiary card, trimmed; "" for none
    QString cardType;
    QString password;
    bool lost = false;        // LostDate set
    bool paused = false;      // PauseTime set
    bool registered = false;  // ReplDay filled in
    QDate endDay;             // last valid day; invalid: no expiry
    QDate birthday;           // invalid: none known
    Money remainNum;          // a missing balance or points count is nothing held
    Money jiFen;
    Money giftMoney;
    Money lockMoney;
};

// What the check makes of a card on `today` (the server's date).
struct CardCheck {
    QString refusal;          // why it may not be used ("" when it may): lost, paused, expired, not registered, in that order
    bool birthday = false;    // the holder's birthday is today
};
CardCheck CheckCard(const CardFacts& card, QDate today);

// The card's own fields of its row in PayCards (the type's and items'
// fields are read apart).
void FillCardRow(CardPayInfo& row, const CardFacts& card, const QString& suppCardNo);

// True when the card may be used once more in the current period of its
// type's use limit (CardTypes.TimesLimit). At the limit it refuses, or asks
// whether to authorise the use: the cashier's own role, or a supervisor
// through view.affirm(), must be one of CardTypes.TimesLimitRole.
bool CheckCardTimesLimit(db::Database& db, CardReadView& view, const QString& cardType, const QString& cardNo);
// Where the period of a use limit of `kind` (1 day, 2 week from Monday, 3
// month) begins, given the start "yyyy-mm-dd hh:mm:ss" of the business day
// under way; "" for any other kind.
QString TimesLimitPeriodStart(int kind, const QString& workDayStart);

// Recomputes the dialog's totals row from the cells of rows 1..10 and the
// aggregate row 0 of PayCards.
void CalcuCardSum(CardReadView& view);

// Asks for a custom discount rate of the card in row 1 (0 < rate <= 1, not
// below its type's own rate) and puts it into row 1's BrokeRate and cell.
void InputCustomBroke(db::Database& db, CardReadView& view);

// The bytes of the card holder's first photo (Cards_Photo); empty when the
// card has none. The dialog writes them to "PhotoTemp.bak" and paints them.
QByteArray ReadCardPhoto(db::Database& db, const QString& cardNo);

// The size a picture is painted at in the photo box: its own size when it
// fits, else scaled keeping its proportions to the box's height (a picture
// at least as high as wide) or width (a wider one), and to the other side
// when that still does not fit. Whole units.
QSize PictureFitSize(QSize picture, QSize box);

} // namespace cards
