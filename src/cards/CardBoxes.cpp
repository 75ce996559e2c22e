/*
 * Tests with one anchored pattern whether a whole text is a decimal number, sign and exponent
 * allowed.
 */
#include "cards/CardBoxes.h"

#include <QRegularExpression>

namespace cards {

bool IsNumericText(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?\\s*$"));
    return number.match(text).hasMatch();
}

} // namespace cards
