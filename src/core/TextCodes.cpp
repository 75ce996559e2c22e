#include "core/TextCodes.h"

#include "platform/db/Database.h"
#include "platform/money/Money.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QVector>
#include <Qt>

namespace {

// The character at i with its low surrogate, so a pair is never cut apart.
QString charAt(const QString& s, int i)
{
    if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) return s.mid(i, 2);
    return s.mid(i, 1);
}

QByteArray toGbk(const QString& s)
{
    QStringEncoder enc("GBK");
    return enc.encode(s);
}

// The character's code in the GBK code page as the older run time gives it:
// a one-byte character its byte, a two-byte character the two bytes read as
// a signed 16-bit number (so its absolute value is well above 90).
int ansiCode(const QString& ch)
{
    const QByteArray b = toGbk(ch);
    if (b.isEmpty()) return 0;
    if (b.size() == 1) return static_cast<unsigned char>(b.at(0));
    const quint16 word = quint16((static_cast<unsigned char>(b.at(0)) << 8) | static_cast<unsigned char>(b.at(1)));
    return static_cast<qint16>(word);
}

QString fromAnsiCode(int code)
{
    QByteArray b;
    if (code >= 0 && code <= 0xFF) {
        b.append(char(code));
    } else {
        const quint16 word = quint16(code);
        b.append(char(word >> 8));
        b.append(char(word & 0xFF));
    }
    QStringDecoder dec("GBK");
    return dec.decode(b);
}

// Whether the text reads as a number: blanks, a sign, digits with an optional
// decimal point, an optional exponent, blanks.
bool isNumericText(const QString& text)
{
    const QString t = text.trimmed();
    int i = 0;
    const int n = t.size();
    if (i < n && (t.at(i) == u'+' || t.at(i) == u'-')) ++i;
    int digits = 0;
    while (i < n && t.at(i).isDigit() && t.at(i).unicode() < 128) { ++i; ++digits; }
    if (i < n && t.at(i) == u'.') {
        ++i;
        while (i < n && t.at(i).isDigit() && t.at(i).unicode() < 128) { ++i; ++digits; }
    }
    if (digits == 0) return false;
    if (i < n && (t.at(i) == u'e' || t.at(i) == u'E')) {
        ++i;
        if (i < n && (t.at(i) == u'+' || t.at(i) == u'-')) ++i;
        int exp = 0;
        while (i < n && t.at(i).isDigit() && t.at(i).unicode() < 128) { ++i; ++exp; }
        if (exp == 0) return false;
    }
    return i == n;
}

bool isAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// Value of a run of decimal digits plus one, as digits, without leading
// zeros; any length.
QString incrementDigits(const QString& digits)
{
    QString r = digits;
    int i = r.size() - 1;
    for (; i >= 0; --i) {
        if (r.at(i) == u'9') {
            r[i] = u'0';
        } else {
            r[i] = QChar(r.at(i).unicode() + 1);
            break;
        }
    }
    if (i < 0) r.prepend(u'1');
    int lead = 0;
    while (lead < r.size() - 1 && r.at(lead) == u'0') ++lead;
    return r.mid(lead);
}

// The leading number of a text is above 0 (the older run time's Val()).
bool leadingNumberPositive(const QString& text)
{
    bool ok = false;
    const Money v = Money::parse(text, &ok);
    if (ok) return v > Money();
    // Too large for an amount: a long run of digits that is not all zeros.
    const QString t = text.trimmed();
    int i = 0;
    bool nonZero = false;
    while (i < t.size() && isAsciiDigit(t.at(i))) nonZero |= t.at(i++) != u'0';
    return nonZero;
}

KeyStateSource* keySource = nullptr;

} // namespace

QStringList ComboItems(const QString& sql, int mode, const QVariantList& params)
{
    const db::RecordSet rs = db::AdoConn().query(sql, params);
    QStringList items;
    for (const db::Row& row : rs) {
        if (row.value(0).isNull()) continue;
        if (mode > 1) items << row.value(0).toString() + QStringLiteral("  ") + row.value(1).toString();
        else items << row.value(0).toString();
    }
    return items;
}

int GbkCharWidth(QStringView ch)
{
    // The answers for the basic plane are worked out once: long texts are cut
    // character by character (a whole grid's cells on export).
    static const QVector<bool> doubleByte = [] {
        QVector<bool> t(0x10000, false);
        QStringEncoder gbk("GBK");
        for (int u = 0x80; u < 0x10000; ++u) {
            const QChar c{char16_t(u)};
            if (c.isSurrogate()) continue;
            t[u] = QByteArray(gbk.encode(QStringView(&c, 1))).size() == 2;
        }
        return t;
    }();
    return ch.size() == 1 && doubleByte.at(ch.at(0).unicode()) ? 2 : 1;
}

QString CutTextWidth(const QString& text, int width)
{
    int total = 0;
    for (int i = 0; i < text.size();) {
        const QString ch = charAt(text, i);
        total += GbkCharWidth(ch);
        if (total >= width) return text.left(i);
        i += ch.size();
    }
    return text;
}

QString NextNumCode(const QString& code)
{
    if (!isNumericText(code)) return code.trimmed().isEmpty() ? QStringLiteral("001") : QString();
    const QString t = code.trimmed();
    QString next;
    const QString unsignedPart = t.startsWith(u'+') ? t.mid(1) : t;
    bool allDigits = !unsignedPart.isEmpty();
    for (QChar c : unsignedPart) allDigits &= isAsciiDigit(c);
    if (allDigits) {
        next = incrementDigits(unsignedPart);
    } else {
        next = (Money::parse(t) + Money::fromInt(1)).toString();
    }
    while (next.size() < code.size()) next.prepend(u'0');
    return next;
}

QString NextCode(const QString& code)
{
    if (code.isEmpty()) return QStringLiteral("001");
    const int n = code.size();
    if (n == 1 || (n == 2 && code.at(0).isHighSurrogate())) return fromAnsiCode(ansiCode(code) + 1);

    enum Kind { None, NumberFirst, LettersFirst } kind = None;
    QString prefix;
    QString digits;
    bool afterDigits = false;
    const QString last = charAt(code, code.at(n - 1).isLowSurrogate() && n >= 2 ? n - 2 : n - 1);
    for (int i = 0; i < n;) {
        const QString ch = charAt(code, i);
        const bool isLast = i + ch.size() >= n;
        if (ch.size() == 1 && isAsciiDigit(ch.at(0))) {
            digits += ch;
            afterDigits = true;
            if (kind == None) kind = NumberFirst;
        } else if (!afterDigits) {
            prefix += ch;
            if (kind == None) kind = LettersFirst;
        } else if (leadingNumberPositive(code.left(i)) && isLast && qAbs(ansiCode(last)) > 90) {
            // "001a": the letter is a suffix of the number.
            prefix += ch;
            kind = NumberFirst;
            break;
        } else {
            prefix = code.left(i + ch.size());
            digits.clear();
            afterDigits = false;
            kind = LettersFirst;
        }
        i += ch.size();
    }
    if (kind == NumberFirst) return NextNumCode(digits) + prefix;
    if (!digits.isEmpty()) return prefix + NextNumCode(digits);
    const int lastCode = ansiCode(last);
    if (qAbs(lastCode) < 90) return code.left(n - last.size()) + fromAnsiCode(lastCode + 1);
    return code;
}

QString DelNullChar(const QString& text)
{
    QString r = text;
    r.remove(QChar(0));
    return r;
}

KeyStateSource* SetKeyStateSource(KeyStateSource* source)
{
    KeyStateSource* previous = keySource;
    keySource = source;
    return previous;
}

QString GetPressKey()
{
    const KeyStateSource* s = keySource;
    if (!s) return QString();
    // Later tests replace earlier results.
    const char* name = nullptr;
    if (s->isKeyHeld(Qt::Key_Return)) name = "Enter";
    if (s->isKeyHeld(Qt::Key_Escape)) name = "ESC";
    static const char* const fkeys[12] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
    for (int i = 0; i < 12; ++i)
        if (s->isKeyHeld(Qt::Key_F1 + i)) name = fkeys[i];
    const bool ctrl = s->isKeyHeld(Qt::Key_Control);
    if (ctrl && s->isKeyHeld(Qt::Key_S)) name = "Ctrl+S";
    if (ctrl && s->isKeyHeld(Qt::Key_Q)) name = "Ctrl+Q";
    return name ? QString::fromLatin1(name) : QString();
}
