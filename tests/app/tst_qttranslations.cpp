// Qt's standard dialogs speak Chinese once the start-up has loaded Qt's translations.
#include "app/QtTranslations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QtTest>

class TestQtTranslations : public QObject {
    Q_OBJECT
private slots:
    void standardButtonsSpeakChinese();
};

void TestQtTranslations::standardButtonsSpeakChinese()
{
    QVERIFY2(InstallQtTranslations(*qApp), "qt_zh_CN.qm not found in Qt's translations folder (qt6-translations-l10n)");
    // The buttons of the input, message and file dialogs.
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    // A label of the save dialog.
    QCOMPARE(QCoreApplication::translate("QFileDialog", "File &name:"), QStringLiteral("文件名称(&N)："));
}

QTEST_MAIN(TestQtTranslations)
#include "tst_qttranslations.moc"
