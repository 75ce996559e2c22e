#pragma once

// The animated picture control: plays a GIF picture (GIF87a/GIF89a) with its
// delays, loops, disposal methods and transparency, scaled by a stretch mode
// and optionally mirrored. The widget-free work is ui::Animation; this control
// adds what needs a widget: painting, size, show/hide, mouse events, loading
// from files, byte arrays, the saved property set and remote paths.
//
// Placed as a busy indicator, a control needs nothing but its picture under
// the saved key "GIF": the animation starts by itself when the window opens.

#include "ui/Animation.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

class QNetworkAccessManager;
class QNetworkReply;

namespace ui {

class ucAnimation : public QWidget {
    Q_OBJECT
public:
    explicit ucAnimation(QWidget* parent = nullptr);
    ~ucAnimation() override;

    // Run time (the default) or design time (a window being laid out): at
    // design time only frame 1 is shown, inside a dotted outline, and
    // nothing animates.
    void setUserMode(bool run) { anim_.setUserMode(run); }
    bool userMode() const { return anim_.userMode(); }
    // The engine, e.g. to hand it a manual clock.
    Animation& engine() { return anim_; }
    const Animation& engine() const { return anim_; }

    // ---- properties ----------------------------------------------------------------
    // The current frame as a single-frame GIF file; empty when nothing is loaded.
    QByteArray AnimatedGIF() const { return anim_.currentFrameGif(); }
    // Design time only: loads the picture and takes its size.
    void setAnimatedGIF(const QByteArray& gif);
    int CurrentFrame() const { return anim_.currentFrame(); }
    int FrameCount() const { return anim_.frameCount(); }
    int ActualWidth() const { return anim_.screenSize().width(); }
    int ActualHeight() const { return anim_.screenSize().height(); }
    bool Enabled() const { return isEnabled(); }
    void setEnabledProperty(bool on);
    int Stretch() const { return anim_.stretch(); }
    void setStretch(int mode);                 // 0..4, see ComputeDrawScale
    int MinFrameDelay() const { return anim_.minFrameDelay(); }
    void setMinFrameDelay(int ms);             // clamped to 10..32700
    int Loops() const { return anim_.loops(); }
    void setLoops(int loops);                  // 0 = endless; stored positive
    int LoopsRemaining() const { return anim_.loopsRemaining(); }
    int Mirrored() const { return anim_.mirrored(); }
    void setMirrored(int style);               // 1 left-right, 2 top-bottom, 3 both
    int Action() const { return anim_.action(); }
    void setAction(int command) { anim_.command(command); }
    int DelayAnimation() const { return anim_.delayAnimation(); }
    void setDelayAnimation(int v);             // 0 build all first, 1 show frame 1 at once, 2/3 wait for Action 1
    int offsetX() const { return anim_.offsetX(); }
    int offsetY() const { return anim_.offsetY(); }
    void setOffsetX(int x);
    void setOffsetY(int y);
    quint32 SolidBkgColor() const { return anim_.solidBkgColor(); }
    void setSolidBkgColor(quint32 colour);
    bool SolidBkgColorUsed() const { return anim_.solidBkgColorUsed(); }
    void setSolidBkgColorUsed(bool used);
    int SteppedDelay() const { return anim_.steppedDelay(); }
    void setSteppedDelay(int ms) { anim_.setSteppedDelay(ms); }
    // The pointer over the control: MousePointer is a pointer code
    // (MousePointer.h; others are ignored), 99 shows MouseIcon. Clearing
    // MouseIcon puts MousePointer back to 0.
    QImage MouseIcon() const { return mouseIcon_; }
    void setMouseIcon(const QImage& icon);
    int MousePointer() const { return mousePointer_; }
    void setMousePointer(int code);

    // ---- methods ---------------------------------------------------------------------
    // Loads a GIF file; False (and the control Empty) when it cannot be read or used.
    bool LoadAnimatedGIF_File(const QString& filename);
    // Starts reading a path or URL; the outcome arrives as RemoteLoadComplete
    // or RemoteLoadFailure. A new read replaces one still under way.
    void LoadAnimatedGIF_Remote(const QString& remotePath);
    bool LoadAnimatedGIF_Array(const QByteArray& bytes);
    // Copies out / replaces a colour table: 0 the global one, n frame n's own.
    bool GetPalette(int frameIndex, QList<quint32>& paletteEntries) { return anim_.getPalette(frameIndex, paletteEntries); }
    bool SetPalette(int frameIndex, const QList<quint32>& paletteEntries) { return anim_.setPalette(frameIndex, paletteEntries); }
    void Refresh() { update(); }
    bool CacheColorTables() { return anim_.cacheColorTables(); }
    bool RestoreColorTables(bool bReleaseCache) { return anim_.restoreColorTables(bReleaseCache); }

    // ---- saved property set ----------------------------------------------------------
    void ReadProperties(const QVariantMap& bag);
    QVariantMap WriteProperties() const;

signals:
    void Click();
    void MouseDown(int button, int shift, float x, float y);
    void MouseUp(int button, int shift, float x, float y);
    void MouseMove(int button, int shift, float x, float y);
    void LoopsEnded();
    void FrameChanged(int frameIndex, bool viaTimer);
    // Set *cancel to true to keep the picture shown now.
    void RemoteLoadComplete(float gifWidth, float gifHeight, bool* cancel);
    void RemoteLoadFailure();
    void PropertyChanged(const QString& name);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;

private:
    int loadStream(const QByteArray& bytes);
    void resizeToPicture();
    void remoteFinished(QNetworkReply* reply);
    void cancelRemote();

    Animation anim_;
    QImage mouseIcon_;
    int mousePointer_ = 0;
    bool resizing_ = false;
    QNetworkAccessManager* nam_ = nullptr;
    QPointer<QNetworkReply> reply_;
};

// The two busy pictures the waiting panels show, placed as a design-time
// picture would be: the bar (100 x 9) and the spinner (64 x 64). The control
// comes back running.
enum class BusyPicture { Bar, Spinner };
ucAnimation* MakeBusyAnimation(BusyPicture picture, QWidget* parent);

} // namespace ui
