#pragma once

// Display formats of grid columns, as the windows give them: number formats
// ("0.00", "#,##0.00", "0") and date-time formats where "yy"/"yyyy" is the
// year, "MM" the month, "dd" the day, "HH"/"hh" the hour, "mm" the minute
// after an hour and the month elsewhere, "ss" the second ("yy-mm-dd hh:mm",
// "MM-dd HH:mm", "yyyy-MM-dd HH:mm:ss").
#include <QString>
#include <QVariant>

namespace grid {

// The text of `value` in `format`; a null value gives "", an empty format the
// plain text (numbers in their shortest form: 12.5, 100). A value that the
// format cannot read (a date format on a text that is no date) is returned
// as its plain text.
QString formatValue(const QVariant& value, const QString& format);

// The plain text of a value: numbers in their shortest form, date-times as
// "yyyy-MM-dd HH:mm:ss", null as "".
QString plainText(const QVariant& value);

} // namespace grid
