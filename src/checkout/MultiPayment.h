#pragma once

#include "platform/money/Money.h"

#include <QMap>
#include <QString>
#include <QVector>
#include <functional>

namespace db { class Database; }

namespace checkout {

// The split of one payment over payment methods and currencies, kept in
// Recv_Temp_MultiPC (one split per cashier and workstation). This is the
// logic behind the split grid that ten windows host: it loads, converts,
// writes and totals the lines; the host decides what total it needs and
// reads the rows back for its own payment records. It shows no message.
class MultiPayment {
public:
    // Grid columns that take typed amounts.
    enum Column { RecvColumn = 2, ExchangeColumn = 4 };

    struct Line {
        qint64 id = 0;
        QString payMentCode;
        Money recvMoney;     // in the method's own currency ("付款金额")
        Money exchangeMoney; // in home currency ("本位币金额")
        bool locked = false; // added by the host; the cashier cannot change it
    };

    explicit MultiPayment(db::Database& db);

    // Keys of the split; set before load().
    QString C_Computer_Name;
    QString C_UserCode;

    // "+" fills a line only while this is true.
    bool ShowAutoCal = false;

    // Raised with the split's new home-currency total.
    std::function<void(Money)> ChangeValue;
    // Asked at the start of the "+" fill: the home amount the whole split
    // must cover. Without an answer it is 0.
    std::function<Money()> AutoCal;

    // Payment-method names and the conversion rounding mode; errors ignored.
    void TdbOnInit();
    // Empties the split of this cashier and workstation and refills it with
    // one zero line per enabled payment method. Only the first call acts, so
    // a host that hides and shows the grid keeps the lines entered.
    // Database errors reach the caller and leave the split unloaded.
    void TdbLoad();
    // A new split after the last one was used (a collection written): the
    // lines emptied and refilled as TdbLoad does the first time.
    void TdbLoadAfresh();
    bool isLoaded() const { return loaded_; }
    // Rereads the rows (after the host added locked ones) and raises
    // ChangeValue with the total. Errors reach the caller.
    void TDBReQuery();

    const QVector<Line>& lines() const { return lines_; }
    QString payMentName(const QString& code) const { return names_.value(code, code); }
    int roundMode() const { return roundMode_; }

    // A typed amount in the "付款金额" or "本位币金额" cell of `row`. The other
    // amount of the line follows by the method's rate; the line is written to
    // its row and ChangeValue raised. Refused (false, nothing changes) for a
    // locked line, a text that is no number, or another column; an amount
    // beyond range throws AmountOutOfRange, nothing changed.
    bool editCell(int row, int column, const QString& text);

    // The "+" key in `column` of `row`: the line takes whatever home amount
    // the other lines leave of the host's amount (possibly 0 or negative).
    // False when it does not act (locked line, ShowAutoCal off, another
    // column): the key then goes to the cell as typed.
    bool AutoFillRow(int row, int column);

    // The home-currency total of the lines.
    Money CaluExchangeMoney(bool raiseEvent);
    // Whether the lines agree with the table; the lines are reread.
    bool CheckData();

    // The home-currency value of one unit of the method's currency: 1 when
    // the method or its rate is missing (home-currency methods carry none)
    // or when the stored rate is 0 or less, as the venue's other programs
    // count it.
    Money rateOf(const QString& payMentCode);

    // The conversions of one line at `rate` in rounding mode `mode`.
    static Money homeFor(Money foreign, Money rate, int mode);
    static Money foreignFor(Money home, Money rate, int mode);

private:
    void reload();
    bool writeLine(const Line& line);
    bool setAmount(int row, int column, Money value);

    db::Database& db_;
    QMap<QString, QString> names_;
    int roundMode_ = 2;
    bool loaded_ = false;
    QVector<Line> lines_;
};

} // namespace checkout
