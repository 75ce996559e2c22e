/*
 * Wraps the Animation engine in a widget: the engine's repaint, frame and loop signals are passed
 * on, and paint, show, hide and resize events are handed to it. Files, byte arrays and finished
 * remote reads end in loadStream, while ReadProperties loads the engine itself once the settings
 * are in place. The engine works from the client size it was last given, so that is set before a
 * load and again on a resize. resizeToPicture fits the control to its picture, and reply_ names
 * the one remote read whose answer still counts.
 */
#include "ui/windows/ucAnimation.h"

#include "ui/windows/MousePointer.h"

#include <QFile>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QUrl>

// Resources of a static library are registered only when something calls
// their initialiser; MakeBusyAnimation always does.
static void initBusyPictures() { Q_INIT_RESOURCE(busy); }

namespace ui {

namespace {

// The values add up, so one number carries several buttons: left and middle together give 1 + 4 =
// 5.
int buttonCode(Qt::MouseButtons b)
{
    return (b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) | (b & Qt::MiddleButton ? 4 : 0);
}

int shiftCode(Qt::KeyboardModifiers m)
{
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

// Compares in lower case, so "GIF89A" passes too; fewer than six bytes simply fail to match.
bool isGifSignature(const QByteArray& head)
{
    const QByteArray sig = head.left(6).toLower();
    return sig == "gif89a" || sig == "gif87a";
}

} // namespace

ucAnimation::ucAnimation(QWidget* parent) : QWidget(parent)
{
    connect(&anim_, &Animation::repaintRequested, this, qOverload<>(&QWidget::update));
    connect(&anim_, &Animation::FrameChanged, this, &ucAnimation::FrameChanged);
    connect(&anim_, &Animation::LoopsEnded, this, &ucAnimation::LoopsEnded);
    anim_.setClientSize(size());
}

ucAnimation::~ucAnimation()
{
    // Runs first because aborting a read can emit finished at once, which must find the control
    // still whole and reply_ already null.
    cancelRemote();
    anim_.clear();
}

// ---- loading ------------------------------------------------------------------------

int ucAnimation::loadStream(const QByteArray& bytes)
{
    anim_.setClientSize(size());
    const int n = anim_.load(bytes);
    // In modes 0 and 2 the control keeps its own size; in the others it is fitted to the new
    // picture.
    if (n > 0 && (Stretch() == 1 || Stretch() == 3 || Stretch() == 4))
        resizeToPicture();
    update();
    return n;
}

bool ucAnimation::LoadAnimatedGIF_File(const QString& filename)
{
    // A file that cannot be read loads nothing: the control is left Empty
    // rather than showing whatever was there before.
    QByteArray bytes;
    QFile f(filename);
    if (!filename.isEmpty() && f.open(QIODevice::ReadOnly)) {
        const qint64 size = f.size();
        if (size > 0) {
            bytes = f.readAll();
            // A short read is dropped whole, so a truncated file is not passed on as a picture.
            if (bytes.size() < size)
                bytes.clear();
        }
    }
    return loadStream(bytes) > 0;
}

bool ucAnimation::LoadAnimatedGIF_Array(const QByteArray& bytes) { return loadStream(bytes) > 0; }

void ucAnimation::setAnimatedGIF(const QByteArray& gif)
{
    if (userMode())
        return;
    if (loadStream(gif) > 0) {
        // Mode 4 is borrowed to size the control, then the caller's mode is put back; the draw
        // scale is set to 1 because the resize has just worked with the borrowed mode.
        const int keep = Stretch();
        anim_.setStretchValue(4);
        resizeToPicture();
        anim_.setStretchValue(keep);
        anim_.setDrawScale(1.0f, 1.0f);
    }
    update();
    emit PropertyChanged(QStringLiteral("AnimatedGIF"));
}

void ucAnimation::LoadAnimatedGIF_Remote(const QString& remotePath)
{
    // An empty path returns before cancelRemote, so a read under way goes on; an invalid one stops
    // it and reports failure.
    if (remotePath.isEmpty())
        return;
    cancelRemote();
    const QUrl url = QUrl::fromUserInput(remotePath);
    if (!url.isValid()) {
        emit RemoteLoadFailure();
        return;
    }
    if (!nam_)
        nam_ = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    QNetworkReply* reply = nam_->get(request);
    // Set before the connection is made, since remoteFinished accepts a reply only while it equals
    // reply_.
    reply_ = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { remoteFinished(reply); });
}

void ucAnimation::cancelRemote()
{
    if (QNetworkReply* old = reply_) {
        reply_ = nullptr;  // its finished notice is then ignored
        old->abort();
        old->deleteLater();
    }
}

void ucAnimation::remoteFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    // A replaced or cancelled reply ends here without any signal; it has only been scheduled for
    // deletion.
    if (reply != reply_)
        return;
    reply_ = nullptr;
    if (reply->error() != QNetworkReply::NoError) {
        emit RemoteLoadFailure();
        return;
    }
    const QByteArray data = reply->readAll();
    // The length check also keeps the size bytes read below, at 6 to 9, within the data.
    if (data.size() < 15 || !isGifSignature(data)) {
        emit RemoteLoadFailure();
        return;
    }
    // Low byte first: the bytes 0x2C 0x01 give 44 + 256 = 300.
    const auto u16 = [&](int at) { return quint8(data[at]) | (quint8(data[at + 1]) << 8); };
    bool cancel = false;
    // Emitted before the load, so the old picture is still in place while the receiver decides.
    // The flag is a local variable, so a receiver must set it before its slot returns.
    emit RemoteLoadComplete(float(u16(6)), float(u16(8)), &cancel);
    if (cancel)
        return;
    loadStream(data);
}

// ---- properties ----------------------------------------------------------------------

void ucAnimation::setEnabledProperty(bool on)
{
    setEnabled(on);
    emit PropertyChanged(QStringLiteral("Enabled"));
}

void ucAnimation::setStretch(int mode)
{
    // An unknown mode or the present one changes nothing and emits no PropertyChanged.
    if (mode < 0 || mode > 4 || mode == Stretch())
        return;
    // The mode and size change while the engine is under command 2; the action it had before is
    // then issued again.
    const int was = Action();
    anim_.command(2);
    anim_.setStretchValue(mode);
    resizeToPicture();
    anim_.command(was);  // a stopped animation goes back to frame 1
    if (was != 1)
        update();
    emit PropertyChanged(QStringLiteral("Stretch"));
}

void ucAnimation::setMinFrameDelay(int ms)
{
    anim_.setMinFrameDelay(ms);
    emit PropertyChanged(QStringLiteral("Delay"));
}

void ucAnimation::setLoops(int loops)
{
    anim_.setLoops(loops);
    emit PropertyChanged(QStringLiteral("Loops"));
}

void ucAnimation::setMirrored(int style)
{
    if (style < 0 || style > 3)
        return;
    anim_.setMirrored(style);
    emit PropertyChanged(QStringLiteral("Mirrored"));
}

void ucAnimation::setDelayAnimation(int v)
{
    if (v < 0 || v > 3 || v == DelayAnimation())
        return;
    anim_.setDelayAnimation(v);
    emit PropertyChanged(QStringLiteral("DelayAnimation"));
}

void ucAnimation::setOffsetX(int x)
{
    // The engine takes both offsets at once, so the other is passed back unchanged. At run time
    // under Action 1 no repaint is requested here.
    anim_.setOffsets(x, offsetY());
    if (Action() != 1 || !userMode())
        update();
}

void ucAnimation::setOffsetY(int y)
{
    anim_.setOffsets(offsetX(), y);
    if (Action() != 1 || !userMode())
        update();
}

void ucAnimation::setSolidBkgColor(quint32 colour)
{
    anim_.setSolidBkg(colour, SolidBkgColorUsed());
    if (!userMode() && SolidBkgColorUsed())
        update();
}

void ucAnimation::setSolidBkgColorUsed(bool used)
{
    anim_.setSolidBkg(SolidBkgColor(), used);
    if (!userMode())
        update();
}

void ucAnimation::setMouseIcon(const QImage& icon)
{
    mouseIcon_ = icon;
    // Without an icon the pointer code falls back to 0 before it is applied, so code 99 is not
    // left behind with nothing to show.
    if (icon.isNull())
        mousePointer_ = 0;
    ApplyMousePointer(*this, mousePointer_, mouseIcon_);
    emit PropertyChanged(QStringLiteral("MouseIcon"));
}

void ucAnimation::setMousePointer(int code)
{
    // The code is stored only when it was applied, so mousePointer_ keeps the last accepted one.
    if (ApplyMousePointer(*this, code, mouseIcon_))
        mousePointer_ = code;
}

// ---- saved property set -------------------------------------------------------------

void ucAnimation::ReadProperties(const QVariantMap& bag)
{
    const QByteArray gif = bag.value(QStringLiteral("GIF")).toByteArray();
    anim_.setMinFrameDelay(bag.value(QStringLiteral("Delay"), 50).toInt());
    const int stretch = bag.value(QStringLiteral("Stretch"), 1).toInt();
    // Saved values go straight to the engine, without PropertyChanged; a mode outside 0 to 4, such
    // as 7, becomes 1.
    anim_.setStretchValue(stretch >= 0 && stretch <= 4 ? stretch : 1);
    int delayLoad = bag.value(QStringLiteral("DelayLoad"), 1).toInt();
    anim_.setDelayAnimation(delayLoad == -1 ? 1 : delayLoad);
    anim_.setMirrored(bag.value(QStringLiteral("Mirror"), 0).toInt());
    setEnabled(bag.value(QStringLiteral("Enabled"), true).toBool());
    mouseIcon_ = bag.value(QStringLiteral("MouseIcon")).value<QImage>();
    const int pointer = bag.value(QStringLiteral("MousePointer"), 0).toInt();
    mousePointer_ = IsMousePointer(pointer) ? pointer : 0;
    ApplyMousePointer(*this, mousePointer_, mouseIcon_);
    anim_.setSolidBkg(bag.value(QStringLiteral("BkgFill"), 0).toUInt(), bag.value(QStringLiteral("BkgUsed"), false).toBool());
    anim_.setSteppedDelay(bag.value(QStringLiteral("StepDelay"), 0).toInt());
    anim_.setOffsets(bag.value(QStringLiteral("OffsetX"), 0).toInt(), bag.value(QStringLiteral("OffsetY"), 0).toInt());
    anim_.setClientSize(size());
    if (anim_.load(gif) > 0) {
        // Read after the load because its default is the count the engine holds by then; the sign
        // is dropped, so -3 becomes 3.
        const int loops = bag.value(QStringLiteral("Loops"), anim_.loops()).toInt();
        anim_.setLoopsFromFile(std::abs(loops));
    }
    update();
}

QVariantMap ucAnimation::WriteProperties() const
{
    QVariantMap bag;
    bag.insert(QStringLiteral("GIF"), anim_.gifStream());
    auto put = [&](const char* key, const QVariant& value, const QVariant& def) {
        // A value equal to its default is left out: a Delay of 50 is not written and
        // ReadProperties supplies it again, while 80 is written.
        if (value != def)
            bag.insert(QLatin1String(key), value);
    };
    put("Delay", MinFrameDelay(), 50);
    put("Stretch", Stretch(), 1);
    put("Loops", Loops(), 0);
    put("DelayLoad", DelayAnimation(), 1);
    put("Mirror", Mirrored(), 0);
    if (!mouseIcon_.isNull())
        bag.insert(QStringLiteral("MouseIcon"), mouseIcon_);
    put("MousePointer", mousePointer_, 0);
    put("Enabled", isEnabled(), true);
    put("OffsetX", offsetX(), 0);
    put("OffsetY", offsetY(), 0);
    put("BkgFill", SolidBkgColor(), 0u);
    put("BkgUsed", SolidBkgColorUsed(), false);
    put("StepDelay", SteppedDelay(), 0);
    return bag;
}

// ---- widget events -------------------------------------------------------------------

void ucAnimation::resizeToPicture()
{
    // Frame 0 means no picture to fit. The flag stops the recursion in which resize raises
    // resizeEvent, which calls this method again.
    if (CurrentFrame() == 0 || resizing_)
        return;
    const QSize want = anim_.rescale(size());
    resizing_ = true;
    resize(want);
    // Qt delays the resize event of a hidden widget until it is shown, so the engine is told the
    // new size here as well.
    anim_.setClientSize(want);
    resizing_ = false;
}

void ucAnimation::resizeEvent(QResizeEvent*)
{
    // A size given from outside, by a layout for instance, is also passed through rescale, so the
    // control may settle at another size than the one asked for.
    anim_.setClientSize(size());
    resizeToPicture();
}

void ucAnimation::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    anim_.paint(p, size());
    if (!userMode()) {
        QPen pen(palette().color(QPalette::WindowText));
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // A one-pixel outline reaches one pixel beyond the rectangle's width and height, so a 64 x
        // 64 control draws 63 x 63 to keep the right and bottom edges visible.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void ucAnimation::showEvent(QShowEvent*) { anim_.shown(); }

void ucAnimation::hideEvent(QHideEvent*) { anim_.hidden(); }

void ucAnimation::mousePressEvent(QMouseEvent* e)
{
    emit MouseDown(buttonCode(e->button()), shiftCode(e->modifiers()), float(e->position().x()),
                   float(e->position().y()));
}

void ucAnimation::mouseReleaseEvent(QMouseEvent* e)
{
    emit MouseUp(buttonCode(e->button()), shiftCode(e->modifiers()), float(e->position().x()),
                 float(e->position().y()));
    // Click follows MouseUp, and only when the button is let go inside the control; dragging out
    // before releasing gives MouseUp alone.
    if (rect().contains(e->position().toPoint()))
        emit Click();
}

void ucAnimation::mouseMoveEvent(QMouseEvent* e)
{
    // Uses the set of buttons held, as a move has no single button of its own: left and right held
    // give 3.
    emit MouseMove(buttonCode(e->buttons()), shiftCode(e->modifiers()), float(e->position().x()),
                   float(e->position().y()));
}

// ---- busy pictures -------------------------------------------------------------------

ucAnimation* MakeBusyAnimation(BusyPicture picture, QWidget* parent)
{
    // Must come before the file is opened, or the :/busy paths may not exist yet.
    initBusyPictures();
    const bool bar = picture == BusyPicture::Bar;
    QFile f(bar ? QStringLiteral(":/busy/bar.gif") : QStringLiteral(":/busy/spinner.gif"));
    QByteArray gif;
    if (f.open(QIODevice::ReadOnly))
        gif = f.readAll();
    auto* a = new ucAnimation(parent);
    // Sized before ReadProperties, which hands the current size to the engine ahead of the load
    // and does not resize the control itself.
    a->resize(bar ? QSize(100, 9) : QSize(64, 64));
    a->ReadProperties({{QStringLiteral("GIF"), gif}});
    return a;
}

} // namespace ui
