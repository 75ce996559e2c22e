#pragma once

#include <QString>

namespace mobilepay {

// The gateway answers with a JSON object (IsSuccess, Error, Body). The
// station does not parse JSON in general: it reads single values with this
// key-path reader, whose rules decide where a value is cut and what counts
// as empty. Both functions are pure.

// The value of `keyPath` ("IsSuccess", or keys joined by commas, outermost
// first: "Body,ID") in `answer`; "" when the key is missing or its value is
// null. Keys match without regard to case and only at the level being read.
// An object value comes back without its braces; any other value is cut at
// the first comma after it and loses every double quote.
QString JsonValue(const QString& answer, const QString& keyPath);

// A gateway date ("yyyy-mm-ddThh:mm:ss", fractions and zone ignored) as
// "yyyy-mm-dd hh:mm:ss"; "" for an empty text or one that is no valid date
// and time in the years 100 to 9999.
QString JsonDateText(const QString& dateText);

} // namespace mobilepay
