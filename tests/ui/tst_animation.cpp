// The animation without its widget: composition, mirroring, scales, the timer
// and the colour tables, driven on QImage with a manual clock.

#include "tst_animation_gif.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <climits>

using namespace animtest;
using ui::Animation;

namespace {

struct Fixture {
    Animation anim;
    ManualClock* clock = nullptr;

    explicit Fixture(int delayAnimation = 0, bool run = true)
    {
        auto c = std::make_unique<ManualClock>();
        clock = c.get();
        anim.setClock(std::move(c));
        anim.setUserMode(run);
        anim.setDelayAnimation(delayAnimation);
    }
    int load(const QByteArray& gif, QSize client = {})
    {
        anim.setClientSize(client);
        const int n = anim.load(gif);
        if (n > 0 && client.isEmpty())
            anim.setClientSize(anim.screenSize());
        if (n > 0)
            anim.rescale(anim.clientSize());
        return n;
    }
    QString shown() const { return picture(anim.render(anim.clientSize(), kBackground)); }
};

int solid(int c) { return c; }

Frame full(int w, int h, int colour, int disposal = 0)
{
    Frame f;
    f.w = w;
    f.h = h;
    f.disposal = disposal;
    f.px = [colour](int, int) { return solid(colour); };
    return f;
}

Frame at(int left, int top, int w, int h, int colour, int disposal = 0)
{
    Frame f = full(w, h, colour, disposal);
    f.left = left;
    f.top = top;
    return f;
}

// A picture whose frames are told apart by shape, not only colour, so that a
// flip shows.
QByteArray asymmetric()
{
    Frame a = full(4, 3, 0);
    a.px = [](int x, int y) { return x == 0 && y == 0 ? 2 : 0; };
    Frame b = at(1, 0, 3, 2, 1);
    b.px = [](int x, int y) { return x + y == 1 ? 3 : 1; };
    Frame c = at(0, 1, 2, 2, 2);
    c.px = [](int x, int y) { return y == 1 && x == 1 ? 0 : 2; };
    return makeGif(kColours, {a, b, c});
}

} // namespace

class TstAnimation : public QObject {
    Q_OBJECT
private slots:
    // Frames shown one after another (step command), each picture as the
    // control's surface over a magenta host; a second repaint of the same
    // frame must give the same picture.
    void composition_data()
    {
        QTest::addColumn<QByteArray>("gif");
        QTest::addColumn<QStringList>("frames");  // pictures of frames 1, 2, 3 and frame 1 again

        QTest::newRow("disposal 1 keeps each frame")
            << makeGif(kColours, {full(4, 3, 0), at(1, 1, 2, 2, 1, 1), at(0, 0, 1, 1, 2, 1)})
            << QStringList{"RRRR/RRRR/RRRR", "RRRR/RGGR/RGGR", "BRRR/RGGR/RGGR", "RRRR/RRRR/RRRR"};
        QTest::newRow("disposal 2 clears to the host behind")
            << makeGif(kColours, {full(4, 3, 0), at(1, 1, 2, 2, 1, 2), at(0, 0, 1, 1, 2, 1)})
            << QStringList{"RRRR/RRRR/RRRR", "RRRR/RGGR/RGGR", "BRRR/R..R/R..R", "RRRR/RRRR/RRRR"};
        QTest::newRow("disposal 2 of a full frame, then a smaller one")
            << makeGif(kColours, {full(4, 3, 0, 2), at(1, 1, 2, 1, 1, 1), at(3, 2, 1, 1, 2)})
            << QStringList{"RRRR/RRRR/RRRR", "..../.GG./....", "..../.GG./...B", "RRRR/RRRR/RRRR"};
        QTest::newRow("disposal 3 restores what was under the frame")
            << makeGif(kColours, {full(4, 3, 0), at(1, 1, 2, 2, 1, 3), at(0, 0, 1, 1, 2, 1)})
            << QStringList{"RRRR/RRRR/RRRR", "RRRR/RGGR/RGGR", "BRRR/RRRR/RRRR", "RRRR/RRRR/RRRR"};
        {
            // Frame 1 transparent on its left half; frame 2 at an odd column
            // restores afterwards, mask included.
            Frame a = full(4, 3, 0);
            a.transparent = 3;
            a.px = [](int x, int) { return x < 2 ? 3 : 0; };
            QTest::newRow("disposal 3 over a transparent canvas")
                << makeGif(kColours, {a, at(1, 0, 2, 3, 1, 3), at(3, 2, 1, 1, 2, 1)})
                << QStringList{"..RR/..RR/..RR", ".GGR/.GGR/.GGR", "..RR/..RR/..RB", "..RR/..RR/..RR"};
        }
        {
            // Transparent pixels of a later frame show the frames before it.
            Frame b = at(0, 0, 4, 3, 2, 1);
            b.transparent = 3;
            b.px = [](int x, int y) { return (x + y) % 2 ? 2 : 3; };
            QTest::newRow("transparent frame over earlier frames")
                << makeGif(kColours, {full(4, 3, 0), b, at(0, 0, 1, 1, 1, 1)})
                << QStringList{"RRRR/RRRR/RRRR", "RBRB/BRBR/RBRB", "GBRB/BRBR/RBRB", "RRRR/RRRR/RRRR"};
        }
        {
            // The transparent index of frame 1 is an ordinary colour for an
            // opaque frame sharing its table.
            Frame a = full(4, 3, 0);
            a.transparent = 3;
            a.px = [](int x, int) { return x == 0 ? 3 : 0; };
            QTest::newRow("opaque frame shows the colour at a transparent index")
                << makeGif(kColours, {a, full(4, 3, 3), at(0, 0, 1, 1, 1)})
                << QStringList{".RRR/.RRR/.RRR", "WWWW/WWWW/WWWW", "GWWW/WWWW/WWWW", ".RRR/.RRR/.RRR"};
        }
        {
            // Every frame disposes to background: no composite, each frame drawn
            // on its own with its transparency.
            Frame a = full(4, 3, 0, 2);
            a.transparent = 3;
            a.px = [](int x, int y) { return x == y ? 3 : 0; };
            QTest::newRow("all dispose to background: direct")
                << makeGif(kColours, {a, at(1, 1, 2, 2, 1, 2), at(3, 0, 1, 1, 2, 2)})
                << QStringList{".RRR/R.RR/RR.R", "..../.GG./.GG.", "...B/..../....", ".RRR/R.RR/RR.R"};
        }
    }
    void composition()
    {
        QFETCH(QByteArray, gif);
        QFETCH(QStringList, frames);
        Fixture fx;
        QCOMPARE(fx.load(gif), 3);
        for (int i = 0; i < frames.size(); ++i) {
            QCOMPARE(fx.anim.currentFrame(), i % 3 + 1);
            QCOMPARE(fx.shown(), frames[i]);
            // A repaint asked without a frame change (a palette write) shows the same.
            QList<quint32> same;
            QVERIFY(fx.anim.getPalette(0, same));
            QVERIFY(fx.anim.setPalette(0, same));
            QCOMPARE(fx.shown(), frames[i]);
            fx.anim.command(3);
        }
    }

    // The same picture played by the timer equals the stepped one, and Qt's
    // own reader (the oracle) composes each frame the same way.
    void compositionAgainstQt()
    {
        Frame b = at(1, 0, 2, 3, 1, 1);
        b.transparent = 3;
        b.px = [](int x, int y) { return (x + y) % 2 ? 1 : 3; };
        const QByteArray gif = makeGif(kColours, {full(4, 3, 0, 1), b, at(0, 1, 3, 2, 2, 1)});
        QBuffer buf;
        buf.setData(gif);
        QImageReader qt(&buf, "gif");
        Fixture fx;
        QCOMPARE(fx.load(gif), 3);
        for (int i = 0; i < 3; ++i) {
            const QImage expected = qt.read().convertToFormat(QImage::Format_ARGB32);
            QVERIFY(!expected.isNull());
            QCOMPARE(fx.anim.render(fx.anim.clientSize(), kBackground), expected);
            fx.clock->tick();
        }
    }

    void scales_data()
    {
        QTest::addColumn<int>("stretch");
        QTest::addColumn<QSize>("client");
        QTest::addColumn<float>("sx");
        QTest::addColumn<float>("sy");
        QTest::addColumn<QSize>("size");
        const QSize pic(40, 20);
        Q_UNUSED(pic);
        QTest::newRow("0 smaller: keeps its size, cut off") << 0 << QSize(30, 10) << 1.0f << 1.0f << QSize(30, 10);
        QTest::newRow("0 larger: no larger than the picture") << 0 << QSize(90, 50) << 1.0f << 1.0f << QSize(40, 20);
        QTest::newRow("1 twice: enlarges") << 1 << QSize(80, 40) << 2.0f << 2.0f << QSize(80, 40);
        QTest::newRow("1 fits the smaller ratio") << 1 << QSize(60, 60) << 1.5f << 1.5f << QSize(60, 30);
        QTest::newRow("1 shrinks, rounding halves to even") << 1 << QSize(10, 50) << 0.25f << 0.25f << QSize(10, 5);
        QTest::newRow("2 each axis on its own") << 2 << QSize(20, 60) << 0.5f << 3.0f << QSize(20, 60);
        QTest::newRow("3 twice: never enlarges") << 3 << QSize(80, 40) << 1.0f << 1.0f << QSize(40, 20);
        QTest::newRow("3 one ratio below 1 shrinks") << 3 << QSize(20, 40) << 0.5f << 0.5f << QSize(20, 10);
        QTest::newRow("4 the picture's own size") << 4 << QSize(7, 300) << 1.0f << 1.0f << QSize(40, 20);
    }
    void scales()
    {
        QFETCH(int, stretch);
        QFETCH(QSize, client);
        const ui::DrawScale d = ui::ComputeDrawScale(stretch, QSize(40, 20), client);
        QTEST(d.x, "sx");
        QTEST(d.y, "sy");
        QTEST(d.size, "size");
    }

    // Direct painting scales the offsets with the frame; the composite is
    // placed at the offsets in control pixels and stretched whole.
    void scaledOffsets()
    {
        {
            Fixture fx;
            QCOMPARE(fx.load(makeGif(kColours, {full(2, 2, 1)})), 1);
            fx.anim.setDrawScale(2.0f, 2.0f);
            fx.anim.setOffsets(3, 0);
            QCOMPARE(fx.anim.hasComposite(), false);
            QCOMPARE(picture(fx.anim.render(QSize(12, 4), kBackground)),
                     QString("......GGGG../......GGGG../......GGGG../......GGGG.."));
        }
        {
            Fixture fx;
            QCOMPARE(fx.load(makeGif(kColours, {full(2, 2, 1), full(2, 2, 1)})), 2);
            QVERIFY(fx.anim.hasComposite());
            fx.anim.setDrawScale(2.0f, 2.0f);
            fx.anim.setOffsets(3, 0);
            QImage surface(12, 4, QImage::Format_ARGB32);
            surface.fill(kBackground);
            QPainter p(&surface);
            fx.anim.paint(p, QSize(4, 4));
            p.end();
            QCOMPARE(picture(surface),
                     QString("...GGGG...../...GGGG...../...GGGG...../...GGGG....."));
        }
    }

    // The solid background fills behind transparent pixels, over the picture's
    // scaled extent from the control's corner, not offset.
    void solidBackground()
    {
        Frame a = full(2, 1, 1);
        a.transparent = 3;
        a.px = [](int x, int) { return x == 0 ? 3 : 1; };
        Fixture fx;
        QCOMPARE(fx.load(makeGif(kColours, {a})), 1);
        fx.anim.setSolidBkg(0xFF0000u, true);  // stored as 0x00BBGGRR: blue
        fx.anim.setOffsets(1, 0);
        QCOMPARE(picture(fx.anim.render(QSize(4, 1), kBackground)), QString("BBG."));
        fx.anim.setSolidBkg(0x0000FFu, false);
        QCOMPARE(picture(fx.anim.render(QSize(4, 1), kBackground)), QString("..G."));
    }

    // Mirroring flips every frame's cell and position; there and back gives
    // the frames as loaded. A deferred build ends in the same frames as a
    // build of everything at once.
    void mirroring()
    {
        const QByteArray gif = asymmetric();
        Fixture plain;
        QCOMPARE(plain.load(gif), 3);
        QStringList original;
        QList<QImage> originalImages;
        for (int i = 0; i < 3; ++i) {
            originalImages << plain.anim.render(plain.anim.clientSize(), kBackground);
            original << picture(originalImages.last());
            plain.anim.command(3);
        }
        const QImage strip = plain.anim.strip();
        QList<QPoint> positions;
        for (int i = 1; i <= 3; ++i)
            positions << QPoint(plain.anim.frame(i).Left, plain.anim.frame(i).Top);

        for (int style : {1, 2, 3}) {
            Fixture fx;
            QCOMPARE(fx.load(gif), 3);
            fx.anim.setMirrored(style);
            QCOMPARE(fx.anim.currentFrame(), 1);
            for (int i = 0; i < 3; ++i) {
                QCOMPARE(fx.anim.render(fx.anim.clientSize(), kBackground),
                         originalImages[i].mirrored(style & 1, style & 2));
                fx.anim.command(3);
            }
            fx.anim.setMirrored(0);
            QCOMPARE(fx.anim.strip(), strip);
            for (int i = 1; i <= 3; ++i)
                QCOMPARE(QPoint(fx.anim.frame(i).Left, fx.anim.frame(i).Top), positions[i - 1]);
            for (int i = 0; i < 3; ++i) {
                QCOMPARE(fx.shown(), original[fx.anim.currentFrame() - 1]);
                fx.anim.command(3);
            }
        }

        // Stored before the load (a saved window): deferred or not, the same frames.
        Fixture now(0), later(1);
        now.anim.setMirrored(3);
        later.anim.setMirrored(3);
        QCOMPARE(now.load(gif), 3);
        QCOMPARE(later.load(gif), 3);
        QVERIFY(later.anim.buildPending());
        QVERIFY(later.clock->tick());
        QVERIFY(!later.anim.buildPending());
        QCOMPARE(later.anim.strip(), now.anim.strip());
        for (int i = 1; i <= 3; ++i)
            QCOMPARE(QPoint(later.anim.frame(i).Left, later.anim.frame(i).Top),
                     QPoint(now.anim.frame(i).Left, now.anim.frame(i).Top));
        QCOMPARE(now.shown(), picture(originalImages[0].mirrored(true, true)));
    }

    // 3 frames, 2 loops: the ticks show 2, 3, 1, 2, 3, 1 and report the frame
    // whose time ran out; then the loops end on frame 1.
    void timerFramesAndLoops()
    {
        Frame a = full(2, 2, 0);
        a.delayCs = 10;
        Frame b = full(2, 2, 1);
        b.delayCs = 0;
        Frame c = full(2, 2, 2);
        c.delayCs = 3;
        Fixture fx;
        QSignalSpy changed(&fx.anim, &Animation::FrameChanged);
        QSignalSpy ended(&fx.anim, &Animation::LoopsEnded);
        QCOMPARE(fx.load(makeGif(kColours, {a, b, c}, 2)), 3);
        QCOMPARE(fx.anim.action(), 1);
        QCOMPARE(fx.anim.loopsRemaining(), 2);
        QCOMPARE(fx.clock->interval, 100);

        QList<int> shown, reported, intervals;
        while (fx.clock->tick()) {
            shown << fx.anim.currentFrame();
            reported << changed.takeFirst().at(0).toInt();
            intervals << (fx.clock->active ? fx.clock->interval : -1);
        }
        QCOMPARE(shown, (QList<int>{2, 3, 1, 2, 3, 1}));
        QCOMPARE(reported, (QList<int>{1, 2, 3, 1, 2, 3}));
        // Frame 2 has no delay and frame 3 only 30 ms: the minimum of 50 ms holds.
        QCOMPARE(intervals, (QList<int>{50, 50, 100, 50, 50, -1}));
        QCOMPARE(ended.size(), 1);
        QCOMPARE(fx.anim.action(), 0);
        QCOMPARE(fx.anim.currentFrame(), 1);
        QCOMPARE(fx.anim.loopsRemaining(), 0);
        QVERIFY(fx.shown().startsWith("RR"));

        // A stepped delay replaces every frame's; a restart begins with the
        // current frame's own delay; a second start changes nothing.
        fx.anim.setSteppedDelay(5);
        fx.anim.command(1);
        QCOMPARE(fx.clock->interval, 5);
        fx.anim.setSteppedDelay(0);
        fx.anim.command(1);
        QCOMPARE(fx.clock->interval, 5);
        fx.anim.command(2);
        QCOMPARE(fx.anim.action(), 2);
        QVERIFY(!fx.clock->active);
        fx.anim.command(1);
        QCOMPARE(fx.clock->interval, 100);
        QCOMPARE(fx.anim.loopsRemaining(), 0);  // a resume does not refill the loops
        fx.anim.command(4);
        QCOMPARE(fx.anim.loopsRemaining(), 2);
        QCOMPARE(fx.anim.action(), 1);
    }

    void timerRefuses()
    {
        {
            Fixture fx;  // one frame: nothing to animate
            QSignalSpy changed(&fx.anim, &Animation::FrameChanged);
            QCOMPARE(fx.load(makeGif(kColours, {full(2, 2, 0)})), 1);
            QCOMPARE(fx.anim.action(), 0);
            fx.anim.command(1);
            QCOMPARE(fx.anim.action(), 0);
            QVERIFY(!fx.clock->active);
            QCOMPARE(changed.first().at(0).toInt(), 1);
        }
        {
            Fixture fx(1, false);  // design time: frame 1 only, never a timer
            QCOMPARE(fx.load(asymmetric()), 3);
            QCOMPARE(fx.anim.strip().width(), 4);
            fx.anim.command(1);
            fx.anim.command(3);
            QCOMPARE(fx.anim.action(), 0);
            QCOMPARE(fx.anim.currentFrame(), 1);
            QVERIFY(!fx.clock->active);
            QVERIFY(!fx.anim.gifStream().isEmpty());  // kept for the host to save
        }
        {
            Fixture fx;  // Empty: commands are ignored
            fx.anim.command(1);
            fx.anim.command(3);
            QCOMPARE(fx.anim.action(), 0);
            QCOMPARE(fx.anim.loopsRemaining(), 0);
        }
    }

    // The loop count as the file says it, the high unsigned half included.
    void loopCounts_data()
    {
        QTest::addColumn<int>("fileLoops");
        QTest::addColumn<int>("remaining");
        QTest::newRow("none: endless") << -1 << INT_MAX;
        QTest::newRow("0: endless") << 0 << INT_MAX;
        QTest::newRow("3") << 3 << 3;
        QTest::newRow("32767") << 32767 << 32767;
        QTest::newRow("32768") << 32768 << 32768;
        QTest::newRow("65535") << 65535 << 65535;
    }
    void loopCounts()
    {
        QFETCH(int, fileLoops);
        Fixture fx;
        QCOMPARE(fx.load(makeGif(kColours, {full(1, 1, 0), full(1, 1, 1)}, fileLoops)), 2);
        QTEST(fx.anim.loopsRemaining(), "remaining");
        if (fileLoops > 0) {
            QVERIFY(fx.clock->tick());
            QVERIFY(fx.clock->tick());  // one wrap
            QCOMPARE(fx.anim.loopsRemaining(), fileLoops - 1);
            QCOMPARE(fx.anim.action(), fileLoops == 1 ? 0 : 1);
        }
    }

    // A count set while an endless animation runs starts at the next wrap and
    // plays that many passes; nothing counts below zero.
    void loopsSetWhileRunning()
    {
        Fixture fx;
        QSignalSpy ended(&fx.anim, &Animation::LoopsEnded);
        QCOMPARE(fx.load(makeGif(kColours, {full(1, 1, 0), full(1, 1, 1)})), 2);
        QVERIFY(fx.clock->tick());  // frame 2
        fx.anim.setLoops(-2);
        QCOMPARE(fx.anim.loops(), 2);
        int wraps = 0;
        while (fx.clock->tick()) {
            QVERIFY(fx.anim.loopsRemaining() >= 0);
            if (fx.anim.currentFrame() == 1)
                ++wraps;
            QVERIFY(wraps < 10);
        }
        QCOMPARE(wraps, 3);  // the wrap that takes the count up, then two passes
        QCOMPARE(ended.size(), 1);
        QCOMPARE(fx.anim.currentFrame(), 1);
    }

    // Pausing, hiding, stopping or stepping while the frames after the first
    // still wait for their build: the build is finished before any of them
    // is shown.
    void pauseDuringDeferredBuild_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("hide, show") << "hide";
        QTest::newRow("pause, start") << "pause";
        QTest::newRow("stop, start") << "stop";
        QTest::newRow("step") << "step";
    }
    void pauseDuringDeferredBuild()
    {
        QFETCH(QString, how);
        const QByteArray gif = asymmetric();
        Fixture built(0);
        QCOMPARE(built.load(gif), 3);

        Fixture fx(1);
        QCOMPARE(fx.load(gif), 3);
        QVERIFY(fx.anim.buildPending());
        QCOMPARE(fx.clock->interval, 20);
        QCOMPARE(fx.anim.action(), 1);
        if (how == "hide") {
            fx.anim.hidden();
            QCOMPARE(fx.anim.action(), 2);
            QVERIFY(!fx.clock->active);
            fx.anim.shown();
        } else if (how == "pause") {
            fx.anim.command(2);
            fx.anim.command(1);
        } else if (how == "stop") {
            fx.anim.command(0);
            fx.anim.command(1);
        } else {
            fx.anim.command(3);
            QCOMPARE(fx.anim.currentFrame(), 2);
            fx.anim.command(1);
        }
        QVERIFY(!fx.anim.buildPending());
        QCOMPARE(fx.anim.strip(), built.anim.strip());
        QCOMPARE(fx.anim.action(), 1);
        QVERIFY(fx.clock->active);
        while (fx.anim.currentFrame() != 2)
            QVERIFY(fx.clock->tick());
        built.anim.command(3);
        QCOMPARE(fx.shown(), built.shown());
    }

    // A FrameChanged handler that loads another picture: the new picture's
    // deferred build keeps its timer and its frames get built.
    void loadFromFrameChanged()
    {
        Fixture fx(1);
        QCOMPARE(fx.load(makeGif(kColours, {full(2, 2, 0), full(2, 2, 1)})), 2);
        QVERIFY(fx.clock->tick());  // built, running
        const QByteArray next = asymmetric();
        bool once = true;
        connect(&fx.anim, &Animation::FrameChanged, this, [&](int, bool viaTimer) {
            if (viaTimer && std::exchange(once, false))
                fx.anim.load(next);
        });
        QVERIFY(fx.clock->tick());
        QCOMPARE(fx.anim.frameCount(), 3);
        QVERIFY(fx.anim.buildPending());
        QCOMPARE(fx.clock->interval, 20);
        QVERIFY(fx.clock->tick());
        QVERIFY(!fx.anim.buildPending());
        Fixture built(0);
        QCOMPARE(built.load(next), 3);
        QCOMPARE(fx.anim.strip(), built.anim.strip());
    }

    // DelayAnimation 2: frame 1 at once, the rest built, then it waits.
    void deferredWithoutStart()
    {
        Fixture fx(2);
        QSignalSpy changed(&fx.anim, &Animation::FrameChanged);
        QCOMPARE(fx.load(asymmetric()), 3);
        QVERIFY(fx.clock->tick());
        QVERIFY(!fx.anim.buildPending());
        QCOMPARE(fx.anim.action(), 0);
        QVERIFY(!fx.clock->active);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first(), (QList<QVariant>{1, false}));
        fx.anim.command(1);
        QCOMPARE(fx.anim.action(), 1);
    }

    void palettes()
    {
        Frame b = full(2, 1, 1);
        b.local = {0x123456, 0x00FF00, 0xABCDEF, 0x000000};
        Fixture fx;
        QCOMPARE(fx.load(makeGif(kColours, {full(2, 1, 0), b})), 2);
        QList<quint32> t;
        QVERIFY(fx.anim.getPalette(0, t));
        QCOMPARE(t, kColours);
        QVERIFY(!fx.anim.getPalette(1, t));  // no table of its own: not the global one instead
        QVERIFY(fx.anim.getPalette(2, t));
        QCOMPARE(t, b.local);
        QVERIFY(!fx.anim.getPalette(3, t));
        QVERIFY(!fx.anim.getPalette(-1, t));

        QVERIFY(fx.anim.cacheColorTables());
        QVERIFY(!fx.anim.cacheColorTables());
        QVERIFY(!fx.anim.setPalette(0, {0x00FF00, 0x00FF00, 0x00FF00}));  // fewer than the table holds
        QCOMPARE(fx.shown(), QString("RR"));
        QVERIFY(fx.anim.setPalette(0, {0x0000FF, 0, 0, 0, 0xFF0000}));    // more: the first ones count
        QCOMPARE(fx.shown(), QString("BB"));
        QVERIFY(fx.anim.getPalette(0, t));
        QCOMPARE(t.size(), 4);
        QVERIFY(fx.anim.restoreColorTables(false));
        QVERIFY(fx.anim.restoreColorTables(false));
        QCOMPARE(fx.shown(), QString("RR"));
        QVERIFY(fx.anim.restoreColorTables(true));
        QVERIFY(!fx.anim.restoreColorTables(true));

        // Empty, and a stream without a global table.
        Fixture none;
        QVERIFY(!none.anim.getPalette(0, t));
        QVERIFY(!none.anim.setPalette(0, kColours));
        Frame own = full(1, 1, 1);
        own.local = kColours;
        QCOMPARE(none.load(makeGif({}, {own})), 1);
        QVERIFY(!none.anim.getPalette(0, t));
        QVERIFY(none.anim.getPalette(1, t));
        QCOMPARE(none.shown(), QString("G"));
    }

    // The current frame read back as a picture: our writer's bytes, read by
    // Qt's own reader, show the frame as drawn (mirrored included).
    void currentFrameAsPicture()
    {
        Fixture fx;
        QVERIFY(fx.anim.currentFrameGif().isEmpty());
        QCOMPARE(fx.load(asymmetric()), 3);
        fx.anim.command(3);
        fx.anim.setMirrored(1);
        const QByteArray bytes = fx.anim.currentFrameGif();
        QBuffer buf;
        buf.setData(bytes);
        QImageReader qt(&buf, "gif");
        const QImage img = qt.read().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(picture(img), QString("GWG/GGW"));
        QCOMPARE(picture(ui::PictureFromBytes(bytes)), picture(img));
        QVERIFY(ui::PictureFromBytes("GIF88a not a picture").isNull());
    }
};

QTEST_MAIN(TstAnimation)
#include "tst_animation.moc"
