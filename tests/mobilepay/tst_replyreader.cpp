// The gateway reply reader (key paths, cuts, nulls, nested objects, dates)
// and the signature digest with its own UTF-8 bytes.
#include "mobilepay/Md5String.h"
#include "mobilepay/ReplyReader.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace mobilepay;

// Checks the reply reader and the digest with tables: each _data function lists inputs with the
// expected text, and its twin makes one call per row and compares. The JSON rows pin down how the
// reader scans text, which differs from a full JSON parser at commas, escaped quotes and unclosed
// objects, so a change of parser would show here. Rows share no state, and the answers can also be
// written out as seed files.
class tst_ReplyReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void jsonValue_data();
    void jsonValue();
    void jsonDateText_data();
    void jsonDateText();
    void utf8Bytes_data();
    void utf8Bytes();
    void md5String_data();
    void md5String();

private:
    // The answers of these cases seed the reader's fuzz target.
    static void seed(const QString& answer);
};

// The file is named by the hash of its bytes, so the many rows that share one answer write one
// file in a run. The folder must already exist: a file that cannot be opened is passed over
// without failing the test.
void tst_ReplyReader::seed(const QString& answer)
{
    const QString dir = qEnvironmentVariable("REPLY_FUZZ_SEEDS");
    if (dir.isEmpty()) return;
    const QByteArray bytes = answer.toUtf8();
    QFile f(QDir(dir).filePath(QString::number(qHash(bytes), 16)));
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

void tst_ReplyReader::jsonValue_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("value");

    // "ID" stands at two depths here, and the flags are spelled both true and True, so the rows
    // below can tell which member was found and whether its spelling was kept.
    const QString paid = QStringLiteral(
        R"({"IsSuccess":true,"Error":null,"Body":{"ID":"SG001","Amount":1250,"ClientName":"商户A","IsPaid":True,)"
        R"("TimeEnd":"2026-12-13T09:30:05.123+08:00","Inner":{"ID":"deep"}}})");
    QTest::newRow("flag") << paid << "IsSuccess" << "true";
    // A null and a missing key both give an empty text, so a caller cannot tell them apart.
    QTest::newRow("null is empty") << paid << "Error" << "";
    QTest::newRow("NULL in capitals") << R"({"Error":NULL})" << "Error" << "";
    QTest::newRow("null before the closing brace") << R"({"Error":null })" << "Error" << "";
    QTest::newRow("missing key") << paid << "Nothing" << "";
    QTest::newRow("path") << paid << "Body,ID" << "SG001";
    // Case is ignored in the key only; the value keeps its capital T.
    QTest::newRow("path, any case") << paid << "body,isPaid" << "True";
    QTest::newRow("number") << paid << "Body,Amount" << "1250";
    QTest::newRow("single key misses a nested member") << paid << "ID" << "";
    QTest::newRow("deeper path") << paid << "Body,Inner,ID" << "deep";
    QTest::newRow("empty pieces skipped") << paid << ",Body,,ID," << "SG001";
    // Only the outer pair of braces goes; those of the inner object stay, so the result can be
    // told from a plain value.
    QTest::newRow("object without braces") << R"({"Body":{"A":1,"B":{"C":2}}})" << "Body" << R"("A":1,"B":{"C":2})";
    // A comma ends the value even inside quotes, so only the part before it comes back.
    QTest::newRow("value cut at a comma") << R"({"Error":"余额不足,请换卡","X":1})" << "Error" << "余额不足";
    QTest::newRow("array cut at its first comma") << R"({"L":[1,2,3]})" << "L" << "[1";
    QTest::newRow("escaped quotes: backslashes stay") << R"({"E":"say \"hi\""})" << "E" << R"(say \hi\)";
    // The search meets the value "B" of "A" first. A comma follows it, not a value, so the result
    // is empty and the later "x" is not reached.
    QTest::newRow("string equal to the key comes first") << R"({"A":"B","B":"x"})" << "B" << "";
    QTest::newRow("spaces and line breaks") << "{\r\n  \"A\" :  \"v\"\t,\n\"B\":2 }" << "A" << "v";
    QTest::newRow("leading line break then spaces: object skipped")
        << "\r\n  {\"A\":\"v\"}" << "A" << "";
    // In a complete answer a single key does not reach into Body; here Body has no closing brace,
    // so its members are searched as well.
    QTest::newRow("nested object never closed is searched")
        << R"({"Body":{"ID":"x")" << "ID" << "x";
    // The first "A" opens an object that never ends, so it gives no value, and the search goes on
    // to the inner "A" with 2.
    QTest::newRow("object value never closed: no match, scan goes on")
        << R"("A":{"B":1,"A":2)" << "A" << "2";
    QTest::newRow("empty answer") << "" << "A" << "";
    QTest::newRow("empty key") << paid << "" << "";
    QTest::newRow("date value with colons")
        << paid << "Body,TimeEnd" << "2026-12-13T09:30:05.123+08:00";

}

void tst_ReplyReader::jsonValue()
{
    QFETCH(QString, answer);
    QFETCH(QString, path);
    QFETCH(QString, value);
    // Comes before the comparison, which leaves the function when it fails, so the answer of a
    // failing row is written too.
    seed(answer);
    QCOMPARE(JsonValue(answer, path), value);
}

void tst_ReplyReader::jsonDateText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("date");
    QTest::newRow("plain") << "2026-12-13T09:30:05" << "2026-12-13 09:30:05";
    // The zone is cut off, not applied: 09:30:05 at +08:00 stays 09:30:05 whatever zone the
    // machine is in.
    QTest::newRow("fractions and zone dropped") << "2026-12-13T09:30:05.123+08:00" << "2026-12-13 09:30:05";
    QTest::newRow("space form") << "2026-12-13 23:59:59" << "2026-12-13 23:59:59";
    QTest::newRow("empty") << "" << "";
    // The lowest year accepted is 100; this row and the next stand on either side of it.
    QTest::newRow("year 0099") << "0099-01-01T00:00:00" << "";
    QTest::newRow("year 0100") << "0100-01-01T00:00:00" << "0100-01-01 00:00:00";
    QTest::newRow("not a date") << "yesterday" << "";
    QTest::newRow("30 February") << "2026-02-30T10:00:00" << "";
    // Refused, not carried over to midnight of the following day.
    QTest::newRow("hour 24") << "2026-02-03T24:00:00" << "";
    QTest::newRow("date only") << "2026-02-03" << "";
}

void tst_ReplyReader::jsonDateText()
{
    QFETCH(QString, text);
    QFETCH(QString, date);
    QCOMPARE(JsonDateText(text), date);
}

void tst_ReplyReader::utf8Bytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("A") << QString(QChar(0x41)) << QByteArray::fromHex("41");
    // Two bytes: 0xE9 splits into 00011 and 101001, which gives C0 + 03 = C3 and 80 + 29 = A9.
    QTest::newRow("e acute") << QString(QChar(0xE9)) << QByteArray::fromHex("C3A9");
    QTest::newRow("中") << QString(QChar(0x4E2D)) << QByteArray::fromHex("E4B8AD");
    QTest::newRow("Thai ko kai") << QString(QChar(0x0E01)) << QByteArray::fromHex("E0B881");
    QTest::newRow("euro") << QString(QChar(0x20AC)) << QByteArray::fromHex("E282AC");
    // The character is the pair D83D DE00, and each half is written as three bytes: ED A0 BD, then
    // ED B8 80. Standard UTF-8 would join them into four bytes, which changes the digest.
    QTest::newRow("surrogates each on their own") << QString::fromUtf8("😀") << QByteArray::fromHex("EDA0BDEDB880");
    QTest::newRow("empty") << QString() << QByteArray();
}

void tst_ReplyReader::utf8Bytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(ToUtf8Bytes(text).toHex().toUpper(), bytes.toHex().toUpper());
}

void tst_ReplyReader::md5String_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digest");
    // The digests are in capitals and the comparison minds case, so lower-case hex would fail.
    QTest::newRow("empty") << "" << "D41D8CD98F00B204E9800998ECF8427E";
    QTest::newRow("abc") << "abc" << "900150983CD24FB0D6963F7D28E17F72";
    QTest::newRow("fox") << "The quick brown fox jumps over the lazy dog" << "9E107D9D372BB6826BD81D3542A419D6";
    QTest::newRow("Chinese signature text") << "商户A收银消费1250key" << "CD5FCA3C0A5335D786D7F86F2C479098";
    // Not the digest of F0 9F 98 80 (2A02EAC3…): the gateway signs the
    // surrogates' own bytes.
    QTest::newRow("outside the BMP") << QString::fromUtf8("😀") << "F99F51C2A9630A7F6B8C13C1818BC0C2";
}

void tst_ReplyReader::md5String()
{
    QFETCH(QString, text);
    QFETCH(QString, digest);
    QCOMPARE(MD5String(text), digest);
}

QTEST_APPLESS_MAIN(tst_ReplyReader)
#include "tst_replyreader.moc"
