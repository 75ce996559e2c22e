/*
 * Declares the columns of a card's item list and use history, and fills the history from the item
 * selected in the list. Item cells are read back by caption, so the captions here must match those
 * used in the lookups. The 使用周期 list is built from rows already in the grid, so
 * BuildTimesLimitList has to run after they are set.
 */
#include "cards/windows/CardItemGrids.h"

#include "cards/CardDetails.h"

namespace cards {

QVector<GridColumn> ItemColumns(bool withLimits)
{
    using C = GridColumn;
    QVector<GridColumn> c{{QStringLiteral("项目类别"), QStringLiteral("PriceType"), C::Text},
                          {QStringLiteral("项目名称"), QStringLiteral("PriceName"), C::Mapped},
                          {QStringLiteral("赠送"), QStringLiteral("FreeBL"), C::Check},
                          {QStringLiteral("发行数"), QStringLiteral("AllNum"), C::Number},
                          {QStringLiteral("余额数"), QStringLiteral("RemainNum"), C::Number}};
    if (withLimits)
        c << C{QStringLiteral("有效期"), QStringLiteral("ExpireDate"), C::Date}
          << C{QStringLiteral("使用周期"), QStringLiteral("TimesLimit"), C::Mapped};
    // PriceID is more than something to show: ShowItemUseList reads it back from this column to
    // find the item's history.
    c << C{QStringLiteral("PriceID"), QStringLiteral("PriceID"), C::Text} << C{QStringLiteral("使用明细"), {}, C::Button};
    return c;
}

QVector<GridColumn> ItemUseColumns()
{
    using C = GridColumn;
    return {{QStringLiteral("使用数"), QStringLiteral("UseNum"), C::Number},
            {QStringLiteral("获取数"), QStringLiteral("GainNum"), C::Number},
            {QStringLiteral("流水号"), QStringLiteral("BillCode"), C::Text},
            {QStringLiteral("操作员"), QStringLiteral("UserCode"), C::Text},
            {QStringLiteral("操作日期"), QStringLiteral("ModiTime"), C::Time}};
}

void InitItemColumns(db::Database& db, CardGrid& items)
{
    items.model()->setValueList(QStringLiteral("项目名称"), ItemNames(db));
}

void BuildTimesLimitList(CardGrid& items)
{
    // Stays valid to the end, because setValueList leaves the rows themselves untouched.
    const db::RecordSet& rows = items.model()->rows();
    if (rows.isEmpty()) return;
    QHash<QString, QString> list;
    for (const db::Row& r : rows) {
        const QString limit = r.text(QStringLiteral("TimesLimit"));
        // A repeated limit just overwrites its entry with the same text; an empty one gets no
        // entry and its cell stays empty.
        if (!limit.isEmpty()) list.insert(limit, TimesLimitText(limit));
    }
    items.model()->setValueList(QStringLiteral("使用周期"), list);
}

void ShowItemUseList(db::Database& db, CardGrid& items, CardGrid& useList, const QString& cardNo)
{
    const int row = items.currentRow();
    // Without a current row the row is -1 and cellText gives an empty text, which ends the call
    // before the history grid is changed.
    const QString kind = items.model()->cellText(row, QStringLiteral("项目类别"));
    if (kind.isEmpty()) return;
    // A Check column reads as "1" or "0" through cellText, whatever form the field is stored in.
    const bool gift = items.model()->cellText(row, QStringLiteral("赠送")) == u"1";
    const QString priceId = items.model()->cellText(row, QStringLiteral("PriceID"));
    useList.model()->setRows(ItemUseRows(db, cardNo, kind, priceId, gift));
    // The name comes from the Mapped column, so the caption shows the item's listed name where the
    // value list has one.
    useList.setCaption(kind + QStringLiteral("--") + items.model()->cellText(row, QStringLiteral("项目名称"))
                       + QStringLiteral(" 使用明细"));
    useList.show();
    useList.raise();
}

} // namespace cards
