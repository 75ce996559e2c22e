/*
 * Plays GIF pictures. A stream is parsed into frames whose colour indexes lie side by side in one
 * strip; colours are applied only on drawing, so palette changes and mirroring need no new
 * decoding. After loading, a single-shot clock drives tick, which moves currentFrame_ on, composes
 * it and asks for a repaint. currentFrame_ counts from 1, and 0 means no picture; action_ is 0
 * stopped, 1 running, 2 paused. Frames that build on one another are composed in composite_, with
 * canvas_ as the copy to show; otherwise paint draws the frame straight from the strip.
 */
#include "ui/Animation.h"

#include "ui/Colour.h"
#include "ui/GifWriter.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace ui {

namespace {

constexpr QRgb kClear = 0x00000000u;
// Opaque black; drawCell also uses it as the alpha part of every pixel it writes.
constexpr QRgb kBlack = 0xFF000000u;

// One shared instance, so that a reference to it can be returned. Drawn with it, every index lies
// beyond the table and comes out black.
const gif::ColorTable& emptyTable()
{
    static const gif::ColorTable t;
    return t;
}

// Writes the frame's cell onto `dst` at (x, y) with its colours; pixels of the
// transparent index keep what `dst` holds. Indexes beyond the table are black.
void drawCell(const QImage& strip, const gif::GifFrame& f, const gif::ColorTable& table,
              QImage& dst, int x0, int y0)
{
    // Clipped to the strip, so the reads from src below stay inside its rows even when the frame
    // claims more.
    const int w = std::min(f.Width, strip.width() - f.StripX);
    const int h = std::min(f.Height, strip.height());
    for (int y = 0; y < h; ++y) {
        const int dy = y0 + y;
        if (dy < 0 || dy >= dst.height())
            continue;
        const uchar* src = strip.constScanLine(y) + f.StripX;
        auto* out = reinterpret_cast<QRgb*>(dst.scanLine(dy));
        for (int x = 0; x < w; ++x) {
            const int dx = x0 + x;
            if (dx < 0 || dx >= dst.width())
                continue;
            const int idx = src[x];
            if (f.Transparent && idx == f.TransparentIndex)
                continue;
            // Table entries give only the lower 24 bits; the alpha comes from kBlack, so a drawn
            // pixel is opaque whatever the entry's top byte holds.
            out[dx] = kBlack | (idx < table.size() ? (table[idx] & 0xFFFFFFu) : 0u);
        }
    }
}

QImage colouredCell(const QImage& strip, const gif::GifFrame& f, const gif::ColorTable& table)
{
    // At least 1x1, since an image without width or height would be null.
    QImage cell(std::max(f.Width, 1), std::max(f.Height, 1), QImage::Format_ARGB32);
    if (cell.isNull())
        return cell;
    // Pixels that drawCell skips as transparent must end up clear, not hold uninitialised memory.
    cell.fill(kClear);
    drawCell(strip, f, table, cell, 0, 0);
    return cell;
}

} // namespace

// ---- free functions ------------------------------------------------------------

DrawScale ComputeDrawScale(int stretch, QSize screen, QSize client)
{
    DrawScale d;
    // Stands for an empty screen and for stretch 2, where the client area is filled whole.
    d.size = client;
    if (screen.width() <= 0 || screen.height() <= 0)
        return d;
    const double rx = double(client.width()) / screen.width();
    const double ry = double(client.height()) / screen.height();
    // The smaller ratio lets the whole picture fit: a 200x100 screen in a 300x300 client gives 1.5
    // and 3.0, so fit is 1.5 and the fitted size 300x150.
    const float fit = float(std::min(rx, ry));
    auto fitted = [&](float s) {
        return QSize(RoundHalfEven(double(s) * screen.width()), RoundHalfEven(double(s) * screen.height()));
    };
    switch (stretch) {
    // Keeps the default scale and cuts the size where the client is smaller.
    case 0:
        d.size = QSize(std::min(client.width(), screen.width()), std::min(client.height(), screen.height()));
        break;
    case 1:
        d.x = d.y = fit;
        d.size = fitted(fit);
        break;
    // Each direction has its own ratio, so proportions may change.
    case 2:
        d.x = float(rx);
        d.y = float(ry);
        break;
    // Shrinks but does not enlarge: a 200x100 screen in a 100x100 client gets 0.5 and becomes
    // 100x50, while in a 400x300 client the default scale stays.
    case 3:
        if (!(rx > 1.0 && ry > 1.0))
            d.x = d.y = fit;
        d.size = fitted(d.x);
        break;
    default:
        d.size = screen;
        break;
    }
    return d;
}

// Decodes the first frame alone, without an Animation. Bytes that hold no frame, or a strip that
// cannot be built, give a null image; transparent pixels keep alpha 0.
QImage PictureFromBytes(const QByteArray& bytes)
{
    gif::GifStreamInfo info;
    if (gif::ParseGifStream(bytes, info) == 0)
        return {};
    const QImage strip = gif::BuildFrameStrip(bytes, info, true);
    if (strip.isNull())
        return {};
    const gif::GifFrame& f = info.Frames.first();
    return colouredCell(strip, f, f.ColorTable < info.ColorTables.size() ? info.ColorTables[f.ColorTable] : emptyTable());
}

// With the top bit set, the low byte chooses a role of the current palette, and unlisted values
// fall back to the window colour. Otherwise red is the lowest byte: 0x000000FF is pure red, not
// blue as in a QRgb.
QRgb StoredColourToRgb(quint32 colour)
{
    if (colour & 0x80000000u) {
        const QPalette pal = qGuiApp ? QGuiApplication::palette() : QPalette();
        switch (colour & 0xFFu) {
        case 5: return pal.color(QPalette::Base).rgb();
        case 8: return pal.color(QPalette::Text).rgb();
        case 13: return pal.color(QPalette::Highlight).rgb();
        case 14: return pal.color(QPalette::HighlightedText).rgb();
        case 15: return pal.color(QPalette::Button).rgb();
        case 18: return pal.color(QPalette::ButtonText).rgb();
        default: return pal.color(QPalette::Window).rgb();
        }
    }
    return qRgb(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

// The timer has no parent, so the destructor deletes it. It is single-shot: one start gives one
// fire, and whoever wants another tick must start it again.
QTimerClock::QTimerClock() : timer_(new QTimer)
{
    timer_->setSingleShot(true);
    QObject::connect(timer_, &QTimer::timeout, [this] { fire(); });
}

QTimerClock::~QTimerClock() { delete timer_; }

void QTimerClock::start(int ms) { timer_->start(std::max(ms, 0)); }

void QTimerClock::stop() { timer_->stop(); }

// ---- Animation ----------------------------------------------------------------

Animation::Animation(QObject* parent) : QObject(parent)
{
    setClock(std::make_unique<QTimerClock>());
}

Animation::~Animation()
{
    if (clock_)
        clock_->stop();
}

// Takes ownership of the clock, which must not be null as it is used at once. The new clock is not
// started, so a running animation becomes stopped; a paused one stays paused.
void Animation::setClock(std::unique_ptr<AnimationClock> clock)
{
    if (clock_)
        clock_->stop();
    clock_ = std::move(clock);
    clock_->setCallback([this] { tick(); });
    timerKind_ = 0;
    if (action_ == 1)
        action_ = 0;
}

// ---- loading ------------------------------------------------------------------------

int Animation::load(const QByteArray& bytes)
{
    // Must come before the new values are set: it stops the timer and drops the old picture, but
    // leaves stream_, screen_ and loops_ alone.
    clear();
    stream_ = bytes;
    screen_ = QSize();
    loops_ = 0;
    scaleX_ = scaleY_ = 0.0f;
    if (stream_.isEmpty())
        return 0;
    int n = gif::ParseGifStream(stream_, info_);
    screen_ = QSize(info_.ScreenWidth, info_.ScreenHeight);
    loops_ = info_.Loops;
    loopsLeft_ = loops_;
    if (n > 0) {
        if (!buildFirstPass())
            n = 0;
        else if (userMode_ && n == 1) {
            // One frame gets no frame timer, so the repaint request comes from here.
            refresh();
            emit FrameChanged(1, false);
        }
    }
    if (n == 0) {
        // A failed build may leave parsed frames or a composite behind; after clear, currentFrame_
        // is 0 and the other methods see no picture.
        stream_.clear();
        clear();
    }
    return n;
}

void Animation::clear()
{
    setAnimationTimer(0);
    info_ = gif::GifStreamInfo();
    cachedTables_.clear();
    // Cached tables belong to the old picture's frames and must not be restored into the next one.
    cacheValid_ = false;
    strip_ = QImage();
    composite_ = QImage();
    canvas_ = QImage();
    hasMask_ = false;
    currentFrame_ = 0;
    action_ = 0;
    buildPending_ = false;
    firstMirrored_ = false;
}

// Prepares strip and composite, renders frame 1, then finishes the build at once or leaves it to
// the short timer. Returns false when a frame or the screen is too large or an image cannot be
// allocated; load then discards everything.
bool Animation::buildFirstPass()
{
    const int n = frameCount();
    const bool firstOnly = !userMode_ || n == 1;
    bool allDispose2 = true, someRestore = false, anyTransparent = false;
    for (const gif::GifFrame& f : info_.Frames) {
        // Each frame is coloured into an image of its own size when drawn.
        if (qint64(f.Width) * f.Height > (qint64(1) << 24))
            return false;
        allDispose2 = allDispose2 && f.Disposal == 2;
        someRestore = someRestore || f.Disposal == 2 || f.Disposal == 3;
        anyTransparent = anyTransparent || f.Transparent;
    }
    // When every frame has disposal 2, each is cleared before the next, so none needs its
    // predecessor: composite_ stays null and frames are drawn singly.
    if (!firstOnly && !allDispose2) {
        // Composition: the mask is needed when disposal restores, or when
        // transparent frames would otherwise show an undrawn canvas.
        const gif::GifFrame& f1 = info_.Frames.first();
        bool needMask = someRestore;
        if (!someRestore)
            needMask = f1.Transparent
                       || (anyTransparent && (f1.Width != screen_.width() || f1.Height != screen_.height()));
        // The limit is 2^26 pixels, for instance 8192x8192, which at 4 bytes each already takes
        // 256 MB per image.
        if (screen_.isEmpty() || qint64(screen_.width()) * screen_.height() > (qint64(1) << 26))
            return false;
        composite_ = QImage(screen_, QImage::Format_ARGB32);
        if (composite_.isNull())
            return false;
        hasMask_ = needMask;
    }
    strip_ = gif::CreateFrameStrip(info_, firstOnly);
    if (strip_.isNull())
        return false;
    gif::RenderFrame(stream_, info_, 0, strip_);
    currentFrame_ = 1;
    // Only after currentFrame_ is 1, since rescale does nothing without a picture and load has set
    // the scales to 0.
    rescale(clientSize_);

    // Any delay value other than 0 defers the later frames; whether the animation then starts is
    // decided in startOrWait.
    if (!userMode_ || delayAnimation_ == 0 || n == 1) {
        completeBuild();
        if (userMode_) {
            present();
            startOrWait();
        }
        return true;
    }
    // Frame 1 now, the rest on a short timer: flip frame 1 to the stored
    // mirror style; completeBuild flips the others.
    mirrorFrames(0, true, false);
    // Tells the next mirrorFrames call to begin at frame 2; without it completeBuild would flip
    // frame 1 back.
    firstMirrored_ = true;
    buildPending_ = true;
    present();
    setAnimationTimer(2);
    return true;
}

// Renders the frames still missing and flips them to the stored style. In user mode the stream is
// then released, so rendering has to come first.
void Animation::completeBuild()
{
    if (userMode_)
        for (int i = 1; i < frameCount(); ++i)
            gif::RenderFrame(stream_, info_, i, strip_);
    buildPending_ = false;
    mirrorFrames(0, !userMode_, false);
    if (userMode_)
        stream_.clear();  // the strip holds everything now
}

// Ends a build: with bit 2 of the delay value set, frame 1 is announced and the animation waits
// for a command; otherwise it runs with a full loop count.
void Animation::startOrWait()
{
    if (delayAnimation_ & 2) {
        emit FrameChanged(1, false);
        return;
    }
    loopsLeft_ = loops_;
    setAnimationTimer(1);
}

// ---- properties --------------------------------------------------------------------

void Animation::setMinFrameDelay(int ms) { minFrameDelay_ = std::clamp(ms, 10, 32700); }

void Animation::setLoops(int loops)
{
    // INT_MIN has no positive counterpart, so std::abs could not represent the result. A count of
    // -3 becomes 3; 0 means endless.
    loops_ = loops == INT_MIN ? INT_MAX : std::abs(loops);
}

int Animation::loopsRemaining() const
{
    if (currentFrame_ == 0)
        return 0;
    return loops_ == 0 ? INT_MAX : loopsLeft_;
}

void Animation::setDelayAnimation(int v)
{
    // Other values are ignored and the old one stays.
    if (v >= 0 && v <= 3)
        delayAnimation_ = v;
}

void Animation::setMirrored(int style)
{
    if (style < 0 || style > 3)
        return;
    if (currentFrame_ == 0) {
        mirror_ = style;
        return;
    }
    if (style == mirror_)
        return;
    // Remembered because the pause below changes action_, and the choice at the end needs the
    // earlier state.
    const int was = action_;
    command(2);
    if (buildPending_)
        completeBuild();  // every frame in the stored style before flipping them all
    mirrorFrames(style, !userMode_, userMode_);
    // Only now, because mirrorFrames works out what to flip from the old mirror_ and the new
    // style.
    mirror_ = style;
    if (was == 1)
        setAnimationTimer(1);
    else
        refresh();
}

// ---- commands ------------------------------------------------------------------------

void Animation::command(int a)
{
    // Without user mode only frame 1 was rendered, so there is nothing to play.
    if (!userMode_ || currentFrame_ == 0)
        return;
    switch (a) {
    case 0:
        setAnimationTimer(0);
        loopsLeft_ = loops_;
        currentFrame_ = 1;
        refresh();
        emit FrameChanged(1, false);
        break;
    case 1:
        setAnimationTimer(1);
        break;
    case 2:
        // A stopped animation stays stopped, so that shown does not start it. The 2 is set after
        // the timer call, which resets action_ to 0.
        if (action_ != 0) {
            setAnimationTimer(0);
            action_ = 2;
        }
        break;
    case 3: {
        setAnimationTimer(0);
        if (buildPending_)
            completeBuild();
        // Steps in a circle from 1: of 5 frames, 2 is followed by 3, and 5 by 5 % 5 + 1 = 1.
        currentFrame_ = currentFrame_ % frameCount() + 1;
        action_ = 2;
        refresh();
        emit FrameChanged(currentFrame_, false);
        break;
    }
    case 4:
        command(0);
        setAnimationTimer(1);
        break;
    default:
        break;
    }
}

// Resumes only what is paused, the state hidden leaves behind; a stopped animation stays still.
void Animation::shown()
{
    if (!userMode_ || currentFrame_ == 0 || action_ != 2)
        return;
    if (buildPending_) {
        // Hidden during the deferred build: finish it as its tick would have.
        action_ = 0;
        completeBuild();
        present();
        startOrWait();
        return;
    }
    setAnimationTimer(1);
}

void Animation::hidden() { command(2); }

// Sets the scales for this client size and returns the size the picture takes there. Without a
// picture the client size comes back and the scales stay as they are.
QSize Animation::rescale(QSize client)
{
    if (currentFrame_ == 0)
        return client;
    const DrawScale d = ComputeDrawScale(stretch_, screen_, client);
    scaleX_ = d.x;
    scaleY_ = d.y;
    return d.size;
}

// ---- timer -----------------------------------------------------------------------------

bool Animation::setAnimationTimer(int kind)
{
    if (kind == 0) {
        if (clock_)
            clock_->stop();
        timerKind_ = 0;
        action_ = 0;
        return false;
    }
    // A request while running changes nothing, so the current wait is not begun afresh.
    if (action_ == 1)
        return false;
    action_ = 0;
    if (currentFrame_ == 0 || !userMode_ || (kind == 1 && frameCount() < 2))
        return false;
    if (kind == 1 && buildPending_) {
        // Paused or stopped during the deferred build: the frames after the
        // first must exist before the animation shows them.
        completeBuild();
        // The deferred tick that would have set the count through startOrWait no longer comes.
        loopsLeft_ = loops_;
    }
    timerKind_ = kind;
    clock_->start(kind == 2 ? 20 : frameInterval(currentFrame_));
    action_ = 1;
    return true;
}

// A stepped delay other than 0 wins outright, even below the minimum. Otherwise the frame's delay
// is raised to the minimum: 0 with a minimum of 100 gives 100.
int Animation::frameInterval(int frameIndex) const
{
    if (steppedDelay_ != 0)
        return steppedDelay_;
    const int delay = frameIndex >= 1 && frameIndex <= frameCount() ? frame(frameIndex).Delay : 0;
    return std::max(delay, minFrameDelay_);
}

void Animation::tick()
{
    const int kind = timerKind_;
    // Cleared before the work, so animationTick can tell whether a signal handler has started a
    // timer of its own.
    timerKind_ = 0;
    if (kind == 1)
        animationTick();
    else if (kind == 2)
        deferredBuildTick();
}

void Animation::animationTick()
{
    if (currentFrame_ == 0)
        return;
    const int n = frameCount();
    const int previous = currentFrame_;
    bool wrapped = false;
    if (++currentFrame_ > n) {
        currentFrame_ = 1;
        wrapped = true;
    }
    bool goOn = true;
    if (n == 1) {
        loopsLeft_ = 0;
        goOn = false;
    } else if (wrapped && loops_ != 0) {
        // With loops_ 2, the first wrap takes loopsLeft_ from 2 to 1 and playing goes on; the
        // second reaches 0 and ends it, resting on frame 1.
        if (loopsLeft_ <= 0)
            loopsLeft_ = loops_;  // a count set while running starts at this wrap
        else if (--loopsLeft_ == 0)
            goOn = false;
    }
    // Set before the signals, so their handlers already find the animation stopped and may start
    // it again.
    if (!goOn)
        action_ = 0;
    refresh();
    emit FrameChanged(previous, true);
    if (!goOn) {
        emit LoopsEnded();
        return;
    }
    // A handler that stopped, paused, restarted or replaced the animation is
    // obeyed: its own timer (a new picture's deferred build) stays.
    if (action_ == 1 && currentFrame_ != 0 && timerKind_ == 0) {
        // Started directly, since action_ is still 1 and setAnimationTimer would refuse.
        timerKind_ = 1;
        clock_->start(frameInterval(currentFrame_));
    }
}

void Animation::deferredBuildTick()
{
    // Brings action_ back to 0; otherwise startOrWait could not start the frame timer.
    setAnimationTimer(0);
    if (currentFrame_ == 0 || !buildPending_)
        return;
    completeBuild();
    present();
    startOrWait();
}

// ---- mirroring --------------------------------------------------------------------------

void Animation::mirrorFrames(int target, bool firstOnly, bool alsoComposite)
{
    int from = 1;
    if (firstMirrored_) {
        firstMirrored_ = false;
        from = 2;
    }
    // Only the differing bits are flipped, 1 for left-right and 2 for top-bottom: from style 1 to
    // 3 the change is 2, a vertical flip alone.
    const int change = (mirror_ ^ target) & 3;
    if (change == 0)
        return;
    const bool h = change & 1, v = change & 2;
    const int last = firstOnly ? std::min(1, frameCount()) : frameCount();
    for (int i = from; i <= last; ++i) {
        gif::GifFrame& f = info_.Frames[i - 1];
        // On a screen 100 wide, a frame 30 wide at 10 moves to 60; a second flip brings it back to
        // 10.
        if (h)
            f.Left = screen_.width() - f.Width - f.Left;
        if (v)
            f.Top = screen_.height() - f.Height - f.Top;
        const QRect cell(f.StripX, 0, f.Width, f.Height);
        if (cell.isEmpty() || !strip_.rect().contains(cell))
            continue;
        // Works on a copy, then writes back row by row, because neighbouring frames share the
        // strip's rows.
        const QImage flipped = strip_.copy(cell).mirrored(h, v);
        for (int y = 0; y < f.Height; ++y)
            std::memcpy(strip_.scanLine(y) + f.StripX, flipped.constScanLine(y), size_t(f.Width));
    }
    // Later frames are drawn at mirrored positions, so what is already composed has to be flipped
    // with them.
    if (alsoComposite && !composite_.isNull()) {
        composite_ = composite_.mirrored(h, v);
        if (!canvas_.isNull())
            canvas_ = canvas_.mirrored(h, v);
    }
}

// ---- composition and drawing ---------------------------------------------------------

const gif::ColorTable& Animation::tableOf(const gif::GifFrame& f) const
{
    return f.ColorTable >= 0 && f.ColorTable < info_.ColorTables.size() ? info_.ColorTables[f.ColorTable]
                                                                         : emptyTable();
}

QImage Animation::frameImage(int index) const
{
    const gif::GifFrame& f = frame(index);
    return colouredCell(strip_, f, tableOf(f));
}

// Composes the current frame on the composite as its disposal asks and keeps
// the result as the picture to show; running it again for the same frame
// gives the same picture.
void Animation::present()
{
    // Without a composite, paint colours the current frame itself.
    if (composite_.isNull() || currentFrame_ == 0)
        return;
    const gif::GifFrame& f = frame(currentFrame_);
    const QRect r(f.Left, f.Top, f.Width, f.Height);
    const QRgb background = hasMask_ ? kClear : kBlack;
    if (currentFrame_ == 1)
        composite_.fill(background);
    QImage saved;
    // The area under the frame must be saved before drawing, as disposal 3 puts it back
    // afterwards.
    if (f.Disposal == 3)
        saved = composite_.copy(r);
    drawCell(strip_, f, tableOf(f), composite_, f.Left, f.Top);
    // Copied before the disposal below: canvas_ shows the frame, while composite_ already becomes
    // the base for the next one.
    canvas_ = composite_.copy();
    if (f.Disposal == 2 || f.Disposal == 3) {
        QPainter p(&composite_);
        // Source mode overwrites alpha too; with normal blending, a clear fill would erase
        // nothing.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        if (f.Disposal == 2)
            p.fillRect(r, QColor::fromRgba(background));
        else
            p.drawImage(r.topLeft(), saved);
    }
}

void Animation::refresh()
{
    present();
    emit repaintRequested();
}

void Animation::paint(QPainter& p, QSize client) const
{
    if (currentFrame_ == 0)
        return;
    const bool scaled = scaleX_ != 1.0f || scaleY_ != 1.0f;
    const double sx = scaleX_, sy = scaleY_;
    p.save();
    if (scaled)
        p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (bkgUsed_) {
        // Behind transparent areas; the composite itself never gets the fill,
        // so frames that update part of the canvas keep what came before.
        p.fillRect(QRect(0, 0, RoundHalfEven(sx * screen_.width()), RoundHalfEven(sy * screen_.height())),
                   QColor(StoredColourToRgb(bkgColor_)));
    }
    // The canvas is either stretched over the client area or, unscaled, cut to the client's size
    // from its top left corner.
    if (!composite_.isNull()) {
        if (client.width() >= 1 && client.height() >= 1 && !canvas_.isNull()) {
            const QRect dst(QPoint(offsetX_, offsetY_), client);
            if (scaled)
                p.drawImage(dst, canvas_);
            else
                p.drawImage(dst.topLeft(), canvas_, QRect(QPoint(0, 0), client));
        }
    } else {
        // Position and size are scaled alike: at scale 0.5 with no offset, a frame 30 wide at 40
        // is drawn 15 wide at 20.
        const gif::GifFrame& f = frame(currentFrame_);
        const QRect dst(RoundHalfEven(sx * (offsetX_ + f.Left)), RoundHalfEven(sy * (offsetY_ + f.Top)),
                        RoundHalfEven(sx * f.Width), RoundHalfEven(sy * f.Height));
        if (dst.width() >= 1 && dst.height() >= 1)
            p.drawImage(dst, frameImage(currentFrame_));
    }
    p.restore();
}

QImage Animation::render(QSize client, QRgb background) const
{
    QImage img(client.expandedTo(QSize(1, 1)), QImage::Format_ARGB32);
    img.fill(background);
    QPainter p(&img);
    paint(p, client);
    // The painter has to let go of the image before it is returned.
    p.end();
    return img;
}

QByteArray Animation::currentFrameGif() const
{
    if (currentFrame_ == 0)
        return {};
    // Taken from the strip and the table as they now stand, so mirroring and changed colours are
    // included.
    const gif::GifFrame& f = frame(currentFrame_);
    return gif::MakeFrameGif(strip_, f, tableOf(f));
}

// ---- colour tables --------------------------------------------------------------------------

bool Animation::getPalette(int frameIndex, QList<quint32>& entries)
{
    if (currentFrame_ == 0 || frameIndex < 0 || frameIndex > frameCount())
        return false;
    const int t = frameIndex == 0 ? 0 : frame(frameIndex).ColorTable;
    if (frameIndex > 0 && t == 0)
        return false;  // the global table is not offered for a frame without its own
    if (t >= info_.ColorTables.size() || info_.ColorTables[t].isEmpty())
        return false;  // no global table in the stream: nothing to give
    entries = info_.ColorTables[t];
    return true;
}

// Index 0 means the global table. The table keeps its size: fewer entries are refused, surplus
// ones ignored, so 256 entries for a table of 128 change 128.
bool Animation::setPalette(int frameIndex, const QList<quint32>& entries)
{
    if (currentFrame_ == 0 || frameIndex < 0 || frameIndex > frameCount())
        return false;
    const int t = frameIndex == 0 ? 0 : frame(frameIndex).ColorTable;
    if (frameIndex > 0 && t == 0)
        return false;
    if (t >= info_.ColorTables.size())
        return false;
    gif::ColorTable& table = info_.ColorTables[t];
    if (entries.size() < table.size())
        return false;
    for (qsizetype i = 0; i < table.size(); ++i)
        table[i] = entries[i] & 0xFFFFFFu;
    refresh();
    return true;
}

bool Animation::cacheColorTables()
{
    // A second call does not overwrite the cache, so colours saved first survive later palette
    // changes until they are released.
    if (cacheValid_)
        return false;
    cachedTables_ = info_.ColorTables;
    cacheValid_ = true;
    return true;
}

// Without releaseCache the saved tables stay and can be restored again; with it, cacheColorTables
// can take a new copy.
bool Animation::restoreColorTables(bool releaseCache)
{
    if (!cacheValid_)
        return false;
    info_.ColorTables = cachedTables_;
    if (releaseCache) {
        cachedTables_.clear();
        cacheValid_ = false;
    }
    refresh();  // the composite takes the restored colours too
    return true;
}

} // namespace ui
