/*
 * Hashes a text for signing in two steps: each code unit becomes one to three bytes, and MD5 runs
 * over those bytes.
 */
#include "mobilepay/Md5String.h"

#include <QCryptographicHash>

namespace mobilepay {

QByteArray ToUtf8Bytes(const QString& text)
{
    QByteArray out;
    // No code unit gives more than three bytes, so appending never outgrows this.
    out.reserve(text.size() * 3);
    for (const QChar c : text) {
        const char16_t v = c.unicode();
        if (v < 0x80) {
            out += char(v);
        } else if (v < 0x800) {
            out += char(0xC0 | (v >> 6));
            out += char(0x80 | (v & 0x3F));
        } else {
            // U+5FAE gives E5 BE AE.
            out += char(0xE0 | (v >> 12));
            out += char(0x80 | ((v >> 6) & 0x3F));
            out += char(0x80 | (v & 0x3F));
        }
    }
    return out;
}

QString MD5String(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(ToUtf8Bytes(text), QCryptographicHash::Md5).toHex().toUpper());
}

} // namespace mobilepay
