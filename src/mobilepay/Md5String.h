#pragma once

#include <QByteArray>
#include <QString>

namespace mobilepay {

// The gateway's signature digest: MD5 over the text's UTF-16 code units
// each encoded on its own as UTF-8 (a surrogate pair gives two three-byte
// sequences, not one four-byte sequence: the gateway signs those bytes), as
// 32 upper-case hexadecimal digits.
QString MD5String(const QString& text);
QByteArray ToUtf8Bytes(const QString& text);

} // namespace mobilepay
