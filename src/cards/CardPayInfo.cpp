/*
 * Holds the bill's card rows, the amount and the row index as function-local statics, so that
 * callers share and change the same objects through the returned references.
 */
#include "cards/CardPayInfo.h"

namespace cards {

CardPayRecords& PayCards()
{
    static CardPayRecords records;
    return records;
}

void ClearPayCards()
{
    for (CardPayInfo& row : PayCards()) row = CardPayInfo{};
}

int FirstFreeCardRow()
{
    for (int i = 1; i <= MaxCards; ++i)
        if (PayCards()[i].isFree()) return i;
    return 0;
}

int LastCardRow()
{
    int last = 0;
    for (int i = 1; i <= MaxCards; ++i) {
        if (PayCards()[i].isFree()) break;
        last = i;
    }
    return last;
}

int CardRowOf(const QString& cardNo)
{
    // Free rows have an empty CardNo, so an empty search would match the first of them.
    if (cardNo.isEmpty()) return 0;
    for (int i = 1; i <= MaxCards; ++i)
        if (PayCards()[i].CardNo == cardNo) return i;
    return 0;
}

Money& CardBillMoney()
{
    static Money money;
    return money;
}

int& CardRowIndex()
{
    static int row = 0;
    return row;
}

} // namespace cards
