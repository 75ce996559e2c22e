// The print preview window the program installs: it opens at a size a
// receipt can be read in, even where no window manager maximises it; the
// name it gives the document (and offers for a PDF) is fit for a file.
#include "platform/printing/windows/PrintWindows.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "LoadedWait.h"

// Printing to a preview blocks in the dialog's own event loop, so each preview test starts a timer
// first and inspects the dialog from inside that loop.
class TestPrintWindows : public QObject {
    Q_OBJECT
private slots:
    void previewFillsMostOfTheScreen_data();
    void previewFillsMostOfTheScreen();
    void documentNames_data();
    void documentNames();
    void previewOverItsOwner();
};

void TestPrintWindows::previewFillsMostOfTheScreen_data()
{
    QTest::addColumn<double>("pageWidthMm");
    QTest::newRow("receipt roll") << 80.0;
    QTest::newRow("A4") << 0.0;
}

void TestPrintWindows::previewFillsMostOfTheScreen()
{
    QFETCH(double, pageWidthMm);
    report::InstallPrintWindows();
    report::PrintTarget target;
    target.destination = report::Destination::Preview;
    target.pageWidthMm = pageWidthMm;
    target.title = QStringLiteral("结帐       --- 101");

    // Filled in by the timer and checked only after the print returns: a failed check inside the
    // lambda would leave just the lambda, with the dialog still open.
    QRect shown;
    QString title;
    QString docName;
    int pages = 0;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        // Ticks before the preview is up find no such dialog and simply wait for the next one.
        if (!dialog) return;
        poll.stop();
        shown = dialog->geometry();
        title = dialog->windowTitle();
        docName = dialog->printer()->docName();
        // With no preview widget found, pages stays 0 and the page count check fails.
        if (auto* view = dialog->findChild<QPrintPreviewWidget*>()) pages = view->pageCount();
        dialog->reject();
    });
    // Must start before the print, which does not return until the dialog is closed.
    poll.start();
    report::printHtml(QStringLiteral("<p>可乐 2 10 18</p>"), target);

    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(title, target.title);
    QCOMPARE(docName, QStringLiteral("结帐 --- 101"));
    QCOMPARE(pages, 1);
    QVERIFY2(free.contains(shown), qPrintable(QStringLiteral("%1 in %2").arg(QVariant(shown).toString(), QVariant(free).toString())));
    // On a free area of 1000 by 800 the window must be at least 800 by 640.
    QVERIFY2(shown.width() >= free.width() * 0.8 && shown.height() >= free.height() * 0.8,
             qPrintable(QStringLiteral("%1x%2 of %3x%4").arg(shown.width()).arg(shown.height()).arg(free.width()).arg(free.height())));
}

void TestPrintWindows::documentNames_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");
    QTest::newRow("a caption's run of blanks") << "结帐       --- 101" << "结帐 --- 101";
    QTest::newRow("blanks around, a tab") << "  日结\t报表 " << "日结 报表";
    // The slash becomes a blank; the colon, the blank and the quote after it shrink to a single
    // one, and nothing is left of the closing quote.
    QTest::newRow("what a file name cannot hold") << "押金单 A01/A02: \"VIP\"" << "押金单 A01 A02 VIP";
    // A title with nothing usable in it still gets a name, 打印.
    QTest::newRow("nothing left") << " / " << "打印";
}

void TestPrintWindows::documentNames()
{
    QFETCH(QString, title);
    QFETCH(QString, name);
    QCOMPARE(report::documentName(title), name);
}

// The preview belongs to the window the cashier works in, over which it
// opens; should that window end under it, the preview goes with it and the
// print returns, nothing freed twice.
void TestPrintWindows::previewOverItsOwner()
{
    // QPointer turns null when the dialog is deleted, which the callback and the last check rely
    // on.
    QPointer<QDialog> owner = new QDialog;
    owner->setWindowModality(Qt::ApplicationModal);
    owner->show();
    QVERIFY(QTest::qWaitForWindowExposed(owner, kLoadedWaitMs));
    report::InstallPrintWindows([&owner] { return owner.data(); });
    report::PrintTarget target;
    target.destination = report::Destination::Preview;
    target.title = QStringLiteral("押金单");

    bool overOwner = false;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        poll.stop();
        // Compared before the delete, which takes the preview along as the owner's child; dialog
        // must not be touched after that.
        overOwner = dialog->parentWidget() == owner;
        delete owner.data();
    });
    poll.start();
    report::printHtml(QStringLiteral("<p>押金 100</p>"), target);
    // Replaces the callback, which refers to the local owner and must not outlive this method.
    report::InstallPrintWindows();
    QVERIFY(overOwner);
    QVERIFY(!owner);
}

QTEST_MAIN(TestPrintWindows)
#include "tst_printwindows.moc"
