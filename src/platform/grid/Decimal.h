#pragma once

// Exact decimals of the grid's numeric cells: sorting and display formats
// work on the digits the database gave, never on a double, so that amounts
// compare and round exactly.
#include <QString>
#include <QVariant>
#include <optional>

namespace grid::detail {

struct Decimal {
    bool negative = false;
    QString whole;   // digits before the point, no leading zeros ("" for 0)
    QString frac;    // digits after the point, no trailing zeros

    bool isZero() const { return whole.isEmpty() && frac.isEmpty(); }
};

// The decimal a value stands for: integers, doubles (by their 15 significant
// digits, as money is read) and text that is a number as a whole ("12.5000",
// " -3", "1e3"). Nothing for other values, NaN and infinities.
std::optional<Decimal> decimalOf(const QVariant& value);
std::optional<Decimal> parseDecimal(QStringView text);

int compare(const Decimal& a, const Decimal& b);

// Shortest text: "12.5", "100", "-0.25".
QString plainText(const Decimal& d);
// Rounded half up (on the absolute value) to `places`, with `minPlaces` of
// them always shown and the whole part grouped by thousands when asked.
QString fixedText(const Decimal& d, int places, int minPlaces, bool grouped);

} // namespace grid::detail
