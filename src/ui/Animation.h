#pragma once

// The animated picture without its widget: the loaded frames, their
// composition with the GIF disposal methods and transparency, mirroring, the
// drawing scales of the stretch modes, and the animation timer. The control
// (ui::ucAnimation) hosts one of these and forwards its properties, paint,
// show and hide to it; tests drive it directly on QImage with a manual clock.
//
// Frames stay as palette indices in one 8-bit strip (ui::gif); colours are
// applied when a frame is drawn, so palette changes need no new decoding.

#include "ui/GifReader.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>

#include <algorithm>
#include <functional>
#include <memory>

class QPainter;
class QTimer;

namespace ui {

// Drawing scales and the size the control should take for a stretch mode.
struct DrawScale {
    float x = 1.0f;
    float y = 1.0f;
    QSize size;
};

// Stretch: 0 none (the control no larger than the picture), 1 fit, 2 fill,
// 3 fit without enlarging, 4 the picture's own size. `client` is the
// control's client size in pixels.
DrawScale ComputeDrawScale(int stretch, QSize screen, QSize client);

// The first frame of a GIF file as an image (transparent pixels have alpha
// 0), decoded by our own reader; a null image when the bytes are no GIF.
QImage PictureFromBytes(const QByteArray& bytes);

// A stored colour (0x00BBGGRR, or 0x80000000 | system colour index) as RGB.
QRgb StoredColourToRgb(quint32 colour);

// The animation's one-shot timer. Each instance owns its own; tests hand in a
// manual one so that they never wait. start() replaces a pending shot.
class AnimationClock {
public:
    virtual ~AnimationClock() = default;
    virtual void start(int ms) = 0;
    virtual void stop() = 0;
    void setCallback(std::function<void()> tick) { tick_ = std::move(tick); }

protected:
    void fire()
    {
        if (tick_)
            tick_();
    }

private:
    std::function<void()> tick_;
};

// The real clock: one single-shot QTimer.
class QTimerClock : public AnimationClock {
public:
    QTimerClock();
    ~QTimerClock() override;
    void start(int ms) override;
    void stop() override;

private:
    QTimer* timer_;
};

class Animation : public QObject {
    Q_OBJECT
public:
    explicit Animation(QObject* parent = nullptr);
    ~Animation() override;

    // Run time (true) or design time: at design time only frame 1 is built,
    // nothing animates and the GIF bytes stay so the host can save them.
    void setUserMode(bool run) { userMode_ = run; }
    bool userMode() const { return userMode_; }
    void setClock(std::unique_ptr<AnimationClock> clock);
    // The host's client size in pixels; the build computes the scales from it.
    void setClientSize(QSize size) { clientSize_ = size; }
    QSize clientSize() const { return clientSize_; }

    // ---- loading --------------------------------------------------------------
    // Replaces whatever was loaded with the picture in `bytes`. Returns the
    // number of frames kept; 0 leaves the animation Empty.
    int load(const QByteArray& bytes);
    // Back to Empty. The canvas size, Loops and the properties stay.
    void clear();
    const QByteArray& gifStream() const { return stream_; }

    // ---- state ------------------------------------------------------------------
    int frameCount() const { return int(info_.Frames.size()); }
    int currentFrame() const { return currentFrame_; }
    int action() const { return action_; }
    QSize screenSize() const { return screen_; }
    float drawScaleX() const { return scaleX_; }
    float drawScaleY() const { return scaleY_; }
    const gif::GifFrame& frame(int index) const { return info_.Frames[index - 1]; }
    const QImage& strip() const { return strip_; }
    bool buildPending() const { return buildPending_; }
    bool hasComposite() const { return !composite_.isNull(); }
    bool hasMask() const { return hasMask_; }

    // ---- properties (ranges as the control's properties) ----------------------
    int stretch() const { return stretch_; }
    void setStretchValue(int s) { stretch_ = s; }
    int minFrameDelay() const { return minFrameDelay_; }
    void setMinFrameDelay(int ms);           // clamped to 10..32700
    int loops() const { return loops_; }
    void setLoops(int loops);                // stored positive; LoopsLeft untouched
    void setLoopsFromFile(int loops) { loops_ = loops; loopsLeft_ = loops; }
    int loopsRemaining() const;              // 0 Empty, INT_MAX endless, else LoopsLeft
    int mirrored() const { return mirror_; }
    void setMirrored(int style);             // 0..3, flips the frames
    int delayAnimation() const { return delayAnimation_; }
    void setDelayAnimation(int v);           // 0..3
    int steppedDelay() const { return steppedDelay_; }
    void setSteppedDelay(int ms) { steppedDelay_ = std::max(0, ms); }
    int offsetX() const { return offsetX_; }
    int offsetY() const { return offsetY_; }
    void setOffsets(int x, int y) { offsetX_ = x; offsetY_ = y; }
    quint32 solidBkgColor() const { return bkgColor_; }
    bool solidBkgColorUsed() const { return bkgUsed_; }
    void setSolidBkg(quint32 colour, bool used) { bkgColor_ = colour; bkgUsed_ = used; }

    // ---- commands ------------------------------------------------------------
    // 0 stop and rewind, 1 start, 2 pause, 3 step, 4 rewind and start.
    void command(int action);
    // The host was shown (a paused animation resumes) or hidden (it pauses).
    void shown();
    void hidden();
    // Recomputes the drawing scales for `client`; returns what Stretch wants
    // the control's size to be. Nothing changes while Empty.
    QSize rescale(QSize client);
    void setDrawScale(float x, float y) { scaleX_ = x; scaleY_ = y; }

    // ---- colour tables ----------------------------------------------------------
    // 0 = the global table, n = frame n's local table.
    bool getPalette(int frameIndex, QList<quint32>& entries);
    bool setPalette(int frameIndex, const QList<quint32>& entries);
    bool cacheColorTables();
    bool restoreColorTables(bool releaseCache);

    // ---- drawing -----------------------------------------------------------------
    // Draws the current frame as the control's surface of `client` size.
    void paint(QPainter& p, QSize client) const;
    // The same onto a fresh image filled with `background` (tests, grabs).
    QImage render(QSize client, QRgb background) const;
    // The current frame written as a single-frame GIF; empty when Empty.
    QByteArray currentFrameGif() const;

signals:
    void repaintRequested();
    void FrameChanged(int frameIndex, bool viaTimer);
    void LoopsEnded();

private:
    bool buildFirstPass();
    void completeBuild();
    void startOrWait();
    bool setAnimationTimer(int kind);
    void tick();
    void animationTick();
    void deferredBuildTick();
    int frameInterval(int frameIndex) const;
    void mirrorFrames(int target, bool firstOnly, bool alsoComposite);
    void present();
    void refresh();
    QImage frameImage(int index) const;  // the frame's cell with its colours
    const gif::ColorTable& tableOf(const gif::GifFrame& f) const;

    std::unique_ptr<AnimationClock> clock_;
    bool userMode_ = true;
    QSize clientSize_;

    QByteArray stream_;
    gif::GifStreamInfo info_;
    QList<gif::ColorTable> cachedTables_;
    bool cacheValid_ = false;
    QImage strip_;
    QImage composite_;   // ARGB32; alpha 0 = transparent canvas (only with a mask)
    QImage canvas_;      // what the control shows in composite mode
    bool hasMask_ = false;
    QSize screen_;
    float scaleX_ = 0.0f;
    float scaleY_ = 0.0f;
    int currentFrame_ = 0;
    int action_ = 0;
    int timerKind_ = 0;
    bool buildPending_ = false;
    bool firstMirrored_ = false;  // frame 1 already flipped ahead of a deferred build

    int stretch_ = 1;
    int minFrameDelay_ = 50;
    int loops_ = 0;
    int loopsLeft_ = 0;  // a whole count: files may say up to 65535
    int mirror_ = 0;
    int delayAnimation_ = 1;
    int steppedDelay_ = 0;
    int offsetX_ = 0;
    int offsetY_ = 0;
    quint32 bkgColor_ = 0;
    bool bkgUsed_ = false;
};

} // namespace ui
