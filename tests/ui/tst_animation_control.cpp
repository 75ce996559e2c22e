// The animated picture control as a window sees it: loading from files,
// arrays, the saved property set and remote paths, design time, show and
// hide, and the busy pictures the waiting panels place.

#include "tst_animation_gif.h"
#include "ui/windows/ucAnimation.h"
#include "LoadedWait.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <climits>

using namespace animtest;
using ui::ucAnimation;

namespace {

QByteArray threeFrames(int loops = -1)
{
    QList<Frame> frames;
    for (int i = 0; i < 3; ++i) {
        Frame f;
        f.w = 6;
        f.h = 4;
        f.delayCs = 5;
        f.px = [i](int x, int) { return x == i ? 3 : i; };
        frames << f;
    }
    return makeGif(kColours, frames, loops);
}

ManualClock* manualClock(ucAnimation& a)
{
    auto c = std::make_unique<ManualClock>();
    ManualClock* raw = c.get();
    a.engine().setClock(std::move(c));
    return raw;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A small HTTP server: each path gets a canned answer.
class HttpServer : public QTcpServer {
public:
    QHash<QByteArray, QByteArray> files;  // path -> body (200); others 404
    explicit HttpServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray request = s->readAll();
                    const QByteArray path = request.split(' ').value(1);
                    QByteArray reply;
                    if (files.contains(path)) {
                        const QByteArray body = files.value(path);
                        reply = "HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\nContent-Length: "
                                + QByteArray::number(body.size()) + "\r\n\r\n" + body;
                    } else {
                        reply = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
                    }
                    s->write(reply);
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        listen(QHostAddress::LocalHost);
    }
    QString url(const char* path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(QLatin1String(path));
    }
};

} // namespace

class TstAnimationControl : public QObject {
    Q_OBJECT
private slots:
    // Every load starts from Empty; a load that fails leaves it Empty.
    void loadFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");  // null = no file at all
        QTest::addColumn<int>("frames");
        QTest::newRow("three frames") << "a.gif" << threeFrames() << 3;
        QTest::newRow("a name in Chinese") << "等待动画.gif" << threeFrames() << 3;
        QTest::newRow("signature in upper case") << "b.gif" << QByteArray("GIF89A").append(threeFrames().mid(6)) << 3;
        QTest::newRow("version 88a") << "c.gif" << QByteArray("GIF88a").append(threeFrames().mid(6)) << 0;
        QTest::newRow("not a picture") << "d.gif" << QByteArray("hello, this is text") << 0;
        {
            Frame one;
            one.control = false;
            QByteArray huge = makeGif(kColours, {one});
            QCOMPARE(huge.at(25), '\x2C');
            huge.replace(30, 4, QByteArray("\x88\x13\x88\x13", 4));  // 5000 x 5000
            QTest::newRow("a frame too large to draw") << "f.gif" << huge << 0;
        }
        QTest::newRow("empty file") << "e.gif" << QByteArray("") << 0;
        QTest::newRow("missing file") << "missing.gif" << QByteArray() << 0;
    }
    void loadFile()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, frames);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (!bytes.isNull())
            QVERIFY(writeFile(path, bytes));

        for (bool run : {true, false}) {
            ucAnimation a;
            a.setUserMode(run);
            manualClock(a);
            a.resize(12, 12);
            QVERIFY(a.LoadAnimatedGIF_Array(threeFrames()));  // something shown before
            QCOMPARE(a.LoadAnimatedGIF_File(path), frames > 0);
            QCOMPARE(a.FrameCount(), frames);
            QCOMPARE(a.CurrentFrame(), frames > 0 ? 1 : 0);
            QCOMPARE(a.AnimatedGIF().isEmpty(), frames == 0);
            if (frames == 0) {
                // Empty: at design time too the picture before is not brought back.
                QCOMPARE(a.Action(), 0);
                QCOMPARE(a.LoopsRemaining(), 0);
                QVERIFY(a.WriteProperties().value("GIF").toByteArray().isEmpty());
                a.setAction(1);
                QCOMPARE(a.Action(), 0);
            } else {
                QCOMPARE(a.size(), QSize(12, 8));  // Stretch 1 after a load: the picture fitted, twice its size
            }
        }
    }

    // The saved property set: a new control writes only its picture; what is
    // read comes back as written; a stored loop count beats the file's.
    void savedProperties()
    {
        ucAnimation fresh;
        QCOMPARE(fresh.WriteProperties().keys(), QStringList{"GIF"});

        ucAnimation design;
        design.setUserMode(false);
        manualClock(design);
        QImage icon(16, 16, QImage::Format_ARGB32);
        icon.fill(Qt::blue);
        const QVariantMap bag{{"GIF", threeFrames(4)}, {"Delay", 70}, {"Stretch", 2}, {"Loops", 7},
                              {"DelayLoad", -1}, {"Mirror", 1}, {"Enabled", false}, {"MouseIcon", icon},
                              {"MousePointer", 99}, {"OffsetX", 3}, {"OffsetY", -2}, {"BkgFill", 0xFF8000u},
                              {"BkgUsed", true}, {"StepDelay", 9}};
        design.ReadProperties(bag);
        QCOMPARE(design.cursor().shape(), Qt::BitmapCursor);
        QCOMPARE(design.FrameCount(), 3);
        QCOMPARE(design.Loops(), 7);
        QCOMPARE(design.LoopsRemaining(), 7);
        QCOMPARE(design.DelayAnimation(), 1);  // a stored -1 reads as 1
        QVariantMap expected = bag;
        expected.remove("DelayLoad");          // now the default
        QCOMPARE(design.WriteProperties(), expected);

        ucAnimation run;
        ManualClock* clock = manualClock(run);
        run.ReadProperties({{"GIF", threeFrames(4)}});
        QCOMPARE(run.Loops(), 4);
        QCOMPARE(run.Action(), 1);  // starts by itself
        // At run time the bytes are released once every frame is built.
        QVERIFY(clock->tick());
        QVERIFY(!run.engine().buildPending());
        QVERIFY(run.WriteProperties().value("GIF").toByteArray().isEmpty());
    }

    void propertyRules()
    {
        ucAnimation a;
        ManualClock* clock = manualClock(a);
        QVERIFY(a.LoadAnimatedGIF_Array(threeFrames()));
        QVERIFY(clock->tick());  // the deferred build, then it runs
        QSignalSpy changed(&a, &ucAnimation::FrameChanged);
        a.setMinFrameDelay(5);
        QCOMPARE(a.MinFrameDelay(), 10);
        a.setMinFrameDelay(40000);
        QCOMPARE(a.MinFrameDelay(), 32700);
        a.setLoops(-3);
        QCOMPARE(a.Loops(), 3);
        QCOMPARE(a.LoopsRemaining(), 0);  // taken up at the next wrap or restart
        a.setSteppedDelay(-4);
        QCOMPARE(a.SteppedDelay(), 0);
        a.setStretch(5);
        QCOMPARE(a.Stretch(), 1);
        a.setMirrored(4);
        QCOMPARE(a.Mirrored(), 0);
        a.setDelayAnimation(7);
        QCOMPARE(a.DelayAnimation(), 1);

        // Step on the last frame: frame 1, paused.
        QVERIFY(clock->tick());
        QVERIFY(clock->tick());
        QCOMPARE(a.CurrentFrame(), 3);
        a.setAction(3);
        QCOMPARE(a.CurrentFrame(), 1);
        QCOMPARE(a.Action(), 2);
        // A stretch change while stopped rewinds to frame 1 and says so.
        a.setAction(3);
        a.setAction(0);
        a.setAction(3);
        changed.clear();
        a.setStretch(2);
        QCOMPARE(a.Stretch(), 2);
        QCOMPARE(a.CurrentFrame(), 2);  // it was paused: stays where it was
        a.setAction(0);
        changed.clear();
        a.setStretch(0);
        QCOMPARE(a.CurrentFrame(), 1);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first(), (QList<QVariant>{1, false}));
    }

    // The pointer over the control follows MousePointer; 99 shows MouseIcon,
    // and clearing MouseIcon brings back the default pointer.
    void mousePointer()
    {
        ucAnimation a;
        QSignalSpy notice(&a, &ucAnimation::PropertyChanged);
        a.setMousePointer(11);
        QCOMPARE(a.cursor().shape(), Qt::WaitCursor);
        a.setMousePointer(50);  // no pointer code: ignored
        QCOMPARE(a.MousePointer(), 11);
        QImage icon(16, 16, QImage::Format_ARGB32);
        icon.fill(Qt::blue);
        a.setMouseIcon(icon);
        QCOMPARE(a.MousePointer(), 11);  // the picture alone changes nothing
        QCOMPARE(a.cursor().shape(), Qt::WaitCursor);
        a.setMousePointer(99);
        QCOMPARE(a.cursor().shape(), Qt::BitmapCursor);
        QCOMPARE(a.cursor().pixmap().toImage().pixelColor(8, 8), QColor(Qt::blue));
        QCOMPARE(a.WriteProperties().value("MousePointer"), QVariant(99));
        a.setMouseIcon(QImage());
        QCOMPARE(a.MousePointer(), 0);
        QCOMPARE(a.cursor().shape(), Qt::ArrowCursor);
        QVERIFY(!a.WriteProperties().contains("MouseIcon"));
        QCOMPARE(notice.size(), 2);  // MouseIcon gives notice, MousePointer none
        QCOMPARE(notice.first().first().toString(), QString("MouseIcon"));
    }

    // Design time: the picture assigned takes its own size, only frame 1 is
    // built, nothing runs, and the bytes stay for saving; at run time the
    // assignment is ignored.
    void designTimePicture()
    {
        ucAnimation a;
        a.setUserMode(false);
        ManualClock* clock = manualClock(a);
        a.resize(50, 50);
        a.setStretch(3);
        QSignalSpy notice(&a, &ucAnimation::PropertyChanged);
        a.setAnimatedGIF(threeFrames());
        QCOMPARE(a.size(), QSize(6, 4));
        QCOMPARE(a.Stretch(), 3);
        QCOMPARE(a.FrameCount(), 3);
        QCOMPARE(a.engine().strip().width(), 6);
        QVERIFY(!clock->active);
        QCOMPARE(notice.last().first().toString(), QString("AnimatedGIF"));
        QCOMPARE(a.WriteProperties().value("GIF").toByteArray(), threeFrames());
        const QImage shot = a.grab().toImage();
        QCOMPARE(shot.pixelColor(1, 1), QColor(0xFF0000));  // frame 1, red inside
        QVERIFY(shot.pixelColor(0, 0) != QColor(0xFF0000));  // the dotted outline on top

        ucAnimation run;
        manualClock(run);
        run.setAnimatedGIF(threeFrames());
        QCOMPARE(run.FrameCount(), 0);
    }

    void hideAndShow()
    {
        QWidget host;
        auto* a = new ucAnimation(&host);
        ManualClock* clock = manualClock(*a);
        QVERIFY(a->LoadAnimatedGIF_Array(threeFrames()));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(a->Action(), 1);
        QVERIFY(a->engine().buildPending());
        a->hide();
        QCOMPARE(a->Action(), 2);
        QVERIFY(!clock->active);
        a->show();
        QCOMPARE(a->Action(), 1);
        QVERIFY(!a->engine().buildPending());
        QVERIFY(clock->tick());
        QCOMPARE(a->CurrentFrame(), 2);
    }

    void mouseEvents()
    {
        ucAnimation a;
        a.resize(20, 20);
        QSignalSpy down(&a, &ucAnimation::MouseDown);
        QSignalSpy up(&a, &ucAnimation::MouseUp);
        QSignalSpy click(&a, &ucAnimation::Click);
        QTest::mouseClick(&a, Qt::RightButton, Qt::ShiftModifier, QPoint(5, 7));
        QCOMPARE(down.size(), 1);
        QCOMPARE(down.first(), (QList<QVariant>{2, 1, 5.0f, 7.0f}));
        QCOMPARE(up.size(), 1);
        QCOMPARE(click.size(), 1);
    }

    // Remote loads against a small HTTP server: completed, cancelled by the
    // host, and failed in each way.
    void remote_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<int>("frames");  // afterwards; 1 = the picture shown before
        QTest::addColumn<bool>("failed");
        QTest::newRow("completed") << QByteArray("/three.gif") << false << 3 << false;
        QTest::newRow("cancelled by the host") << QByteArray("/three.gif") << true << 1 << false;
        QTest::newRow("not found") << QByteArray("/missing.gif") << false << 1 << true;
        QTest::newRow("not a GIF") << QByteArray("/text") << false << 1 << true;
        QTest::newRow("fewer than 15 bytes") << QByteArray("/short") << false << 1 << true;
        QTest::newRow("GIF signature, unusable stream") << QByteArray("/broken") << false << 0 << false;
        QTest::newRow("no server") << QByteArray("closed") << false << 1 << true;
    }
    void remote()
    {
        QFETCH(QByteArray, path);
        QFETCH(bool, cancel);
        HttpServer server;
        QVERIFY(server.isListening());
        server.files["/three.gif"] = threeFrames();
        server.files["/text"] = "<html>no picture here</html>";
        server.files["/short"] = QByteArrayLiteral("GIF89a\x06\x00");
        server.files["/broken"] = QByteArrayLiteral("GIF89a\x06\x00\x04\x00\x00\x00\x00!\xF9\x04\x00");

        ucAnimation a;
        manualClock(a);
        QVERIFY(a.LoadAnimatedGIF_Array(makeGif(kColours, {Frame{}})));
        QSignalSpy failure(&a, &ucAnimation::RemoteLoadFailure);
        QList<QSizeF> sizes;
        connect(&a, &ucAnimation::RemoteLoadComplete, this, [&](float w, float h, bool* c) {
            sizes << QSizeF(w, h);
            *c = cancel;
        });
        QString url = server.url(path.constData());
        if (path == "closed") {
            QTcpServer gone;
            QVERIFY(gone.listen(QHostAddress::LocalHost));
            url = QStringLiteral("http://127.0.0.1:%1/x.gif").arg(gone.serverPort());
            gone.close();
        }
        a.LoadAnimatedGIF_Remote(url);
        QTRY_VERIFY_WITH_TIMEOUT(failure.size() + sizes.size() > 0, kLoadedWaitMs);
        QTest::qWait(20);
        QTEST(failure.size() == 1, "failed");
        QCOMPARE(sizes.size(), failure.isEmpty() ? 1 : 0);
        if (!sizes.isEmpty())
            QCOMPARE(sizes.first(), QSizeF(6, 4));
        QTEST(a.FrameCount(), "frames");

        a.LoadAnimatedGIF_Remote(QString());  // nothing happens
        QTest::qWait(20);
        QCOMPARE(failure.size() + sizes.size(), 1);
    }

    // A second remote load replaces the first: one outcome only, the second's.
    void remoteReplaced()
    {
        HttpServer server;
        server.files["/one.gif"] = makeGif(kColours, {Frame{}, Frame{}});
        server.files["/three.gif"] = threeFrames();
        ucAnimation a;
        manualClock(a);
        QSignalSpy failure(&a, &ucAnimation::RemoteLoadFailure);
        int completions = 0;
        connect(&a, &ucAnimation::RemoteLoadComplete, this, [&](float, float, bool*) { ++completions; });
        a.LoadAnimatedGIF_Remote(server.url("/one.gif"));
        a.LoadAnimatedGIF_Remote(server.url("/three.gif"));
        QTRY_COMPARE_WITH_TIMEOUT(completions, 1, kLoadedWaitMs);
        QTest::qWait(50);
        QCOMPARE(completions, 1);
        QCOMPARE(failure.size(), 0);
        QCOMPARE(a.FrameCount(), 3);
    }

    // The busy pictures: sizes, frames, delays and endless loops as the
    // waiting panels expect, running as they come, and each frame as Qt's
    // own reader shows it.
    void busyPictures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("delay");
        QTest::addColumn<QString>("resource");
        QTest::newRow("bar") << int(ui::BusyPicture::Bar) << QSize(100, 9) << 13 << 100 << ":/busy/bar.gif";
        QTest::newRow("spinner") << int(ui::BusyPicture::Spinner) << QSize(64, 64) << 20 << 60 << ":/busy/spinner.gif";
    }
    void busyPictures()
    {
        QFETCH(int, kind);
        QFETCH(QSize, size);
        QFETCH(int, frames);
        QFETCH(int, delay);
        QFETCH(QString, resource);
        QWidget host;
        ucAnimation* a = ui::MakeBusyAnimation(ui::BusyPicture(kind), &host);
        QCOMPARE(a->parentWidget(), &host);
        QCOMPARE(a->Action(), 1);  // running: frame 1 now, the rest on the deferred build
        QCOMPARE(a->size(), size);
        QCOMPARE(a->FrameCount(), frames);
        QCOMPARE(a->LoopsRemaining(), INT_MAX);
        QCOMPARE(QSize(a->ActualWidth(), a->ActualHeight()), size);

        // The real timer plays it (a short wait: the first frames).
        QSignalSpy changed(a, &ucAnimation::FrameChanged);
        QTRY_VERIFY_WITH_TIMEOUT(changed.size() >= 2, kLoadedWaitMs);

        ManualClock* clock = manualClock(*a);
        a->setAction(4);
        QCOMPARE(a->CurrentFrame(), 1);
        QFile f(resource);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QBuffer buf;
        buf.setData(f.readAll());
        QImageReader qt(&buf, "gif");
        QCOMPARE(qt.loopCount(), -1);  // endless
        const QString grabs = qEnvironmentVariable("ANIM_GRABS");
        for (int i = 1; i <= frames; ++i) {
            QCOMPARE(a->CurrentFrame(), i);
            QCOMPARE(clock->interval, delay);
            // Premultiplied: a transparent pixel is transparent whatever colour it carries.
            const QImage expected = qt.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            const QImage shown = a->engine().render(size, 0).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QCOMPARE(shown, expected);
            if (!grabs.isEmpty() && i % 4 == 1)
                a->grab().save(QStringLiteral("%1/%2-%3.png").arg(grabs, QTest::currentDataTag()).arg(i));
            QVERIFY(clock->tick());
        }
        QCOMPARE(a->CurrentFrame(), 1);
        QCOMPARE(a->Action(), 1);
    }
};

QTEST_MAIN(TstAnimationControl)
#include "tst_animation_control.moc"
