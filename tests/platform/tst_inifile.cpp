/*
 * Runs settings::IniFile against real files and compares both what read returns and the exact text
 * that write leaves behind. Each test works in a temporary folder of its own, so no settings carry
 * over from one test to the next.
 */
#include "platform/settings/IniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using settings::IniFile;

class TestIniFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsAsWritten();
    void writeKeepsOtherLines();
    void readsDefaultsAndCase();
};

static QString fileText(const QString& path)
{
    // Opened without the Text flag, so the \r\n line ends reach the comparisons untranslated.
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

void TestIniFile::readsAsWritten()
{
    QTemporaryDir dir;
    const IniFile ini(dir.filePath("sys.ini"));
    QCOMPARE(ini.read("收银信息", "自动弹出提示窗口", "1"), QString("1"));
    QVERIFY(ini.write("收银信息", "自动弹出提示窗口", "0"));
    QVERIFY(ini.write("收银", "默认的入帐部门", "前台 A"));
    QVERIFY(ini.write("收银信息", "自动弹出提示窗口", "1"));
    // The fallback here is x, so a read that missed the stored key could not pass for the 1 just
    // written.
    QCOMPARE(ini.read("收银信息", "自动弹出提示窗口", "x"), QString("1"));
    QCOMPARE(ini.read("收银", "默认的入帐部门"), QString("前台 A"));
    // Chinese names stand in the file as they are, one key once.
    QCOMPARE(fileText(ini.path()),
             QString("[收银信息]\r\n自动弹出提示窗口=1\r\n\r\n[收银]\r\n默认的入帐部门=前台 A\r\n"));
}

void TestIniFile::writeKeepsOtherLines()
{
    QTemporaryDir dir;
    const IniFile ini(dir.filePath("sys.ini"));
    QFile f(ini.path());
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Written with bare \n line ends, while the expected text has \r\n throughout: one write
    // renews the ends of untouched lines too.
    f.write("; options\n[结帐]\n录入本次结帐客人数=是\n\n[收银]\nA=1\n\n[other]\nk=v\n");
    f.close();
    // B must land right after A=1, ahead of the blank line that parts [收银] from [other].
    QVERIFY(ini.write("收银", "B", "2"));
    QVERIFY(ini.write("结帐", "录入本次结帐客人数", "否"));
    QCOMPARE(fileText(ini.path()), QString("; options\r\n[结帐]\r\n录入本次结帐客人数=否\r\n\r\n[收银]\r\nA=1\r\nB=2\r\n\r\n"
                                           "[other]\r\nk=v\r\n"));
}

void TestIniFile::readsDefaultsAndCase()
{
    QTemporaryDir dir;
    const IniFile ini(dir.filePath("sys.ini"));
    QFile f(ini.path());
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The first three bytes are the UTF-8 byte order mark; [Sec] must be found behind it. The
    // blanks around the key and its value are dropped.
    f.write("\xEF\xBB\xBF[Sec]\r\n  Key = some value  \r\n;Other=1\r\n");
    f.close();
    QCOMPARE(ini.read("sec", "KEY"), QString("some value"));
    QCOMPARE(ini.read("Sec", "Other", "d"), QString("d"));  // a comment is no key
    QCOMPARE(ini.read("Nope", "Key", "d"), QString("d"));
    QCOMPARE(IniFile(dir.filePath("missing.ini")).read("Sec", "Key", "d"), QString("d"));
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
