#include "ui/windows/MessageBox.h"

#include "ui/windows/OwnerWindow.h"

#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace ui {
namespace skin {

int toPixels(double twips)
{
    return int(std::lround(twips / TwipsPerPixel));
}

QString roleLabel(Role role)
{
    switch (role) {
    case Role::OK: return QStringLiteral("确认");
    case Role::Cancel: return QStringLiteral("取消");
    case Role::Abort: return QStringLiteral("Abort");
    case Role::Retry: return QStringLiteral("重试");
    case Role::Ignore: return QStringLiteral("Ignore");
    case Role::Yes: return QStringLiteral("Yes");
    case Role::No: return QStringLiteral("No");
    }
    return {};
}

int roleAnswer(Role role)
{
    switch (role) {
    case Role::OK: return box::vbOK;
    case Role::Cancel: return box::vbCancel;
    case Role::Abort: return box::vbAbort;
    case Role::Retry: return box::vbRetry;
    case Role::Ignore: return box::vbIgnore;
    case Role::Yes: return box::vbYes;
    case Role::No: return box::vbNo;
    }
    return 0;
}

BoxLayout layoutFor(const QString& buttonSet, int messageHeight)
{
    using R = Role;
    static const QHash<QString, QList<Role>> sets = {
        {QStringLiteral("vbOKOnly"), {R::OK}},
        {QStringLiteral("vbOKCancel"), {R::OK, R::Cancel}},
        {QStringLiteral("vbYesNo"), {R::Yes, R::No}},
        {QStringLiteral("vbYesNoCancel"), {R::Yes, R::No, R::Cancel}},
        {QStringLiteral("vbRetryCancel"), {R::Retry, R::Cancel}},
        {QStringLiteral("vbAbortRetryIgnore"), {R::Abort, R::Retry, R::Ignore}},
    };

    BoxLayout l;
    l.width = MessageLeft + MessageWidth + 100;
    // As designed; an unknown set leaves the buttons so.
    l.buttons = {Button{true, R::OK, QStringLiteral("OK"), 2320},
                 Button{true, R::Cancel, QStringLiteral("Cancel"), 1200},
                 Button{true, R::Cancel, QStringLiteral("Cancel"), 3450}};

    const auto it = sets.constFind(buttonSet);
    if (it != sets.constEnd()) {
        const QList<Role>& roles = *it;
        double left = (l.width - double(roles.size()) * ButtonWidth) / 2;
        for (int i = 0; i < 3; ++i) {
            Button& b = l.buttons[i];
            b.shown = i < roles.size();
            if (!b.shown)
                continue;
            b.role = roles.at(i);
            b.label = roleLabel(b.role);
            b.left = left;
            left += ButtonWidth;
        }
    }
    l.buttonTop = MessageTop + messageHeight + 150;
    l.height = l.buttonTop + ButtonHeight + 150;
    return l;
}

namespace {
// num / den rounded to the nearest integer, halves to even; den > 0.
int divideRoundEven(long long num, long long den)
{
    long long q = num / den;
    long long r = num % den;
    if (r < 0) {
        --q;
        r += den;
    }
    if (2 * r > den || (2 * r == den && (q & 1)))
        ++q;
    return int(q);
}

int channelAt(int a, int b, int x, int width)
{
    return qBound(0, divideRoundEven(qint64(a) * width + qint64(x) * (b - a), width), 255);
}
} // namespace

QColor gradientColour(const QColor& c1, const QColor& c2, int x, int width)
{
    if (width <= 0)
        return c1;
    return QColor(channelAt(c1.red(), c2.red(), x, width), channelAt(c1.green(), c2.green(), x, width),
                  channelAt(c1.blue(), c2.blue(), x, width));
}

namespace {

void drawBadge(QPainter& p, const QColor& fill)
{
    QRadialGradient g(QPointF(12, 10), 20);
    g.setColorAt(0, fill.lighter(150));
    g.setColorAt(1, fill);
    p.setPen(QPen(fill.darker(150), 1));
    p.setBrush(g);
    p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
}

} // namespace

QPixmap iconPicture(const QString& name)
{
    enum Kind { Stop, Ex, Info, Q };
    static const QHash<QString, Kind> kinds = {
        {QStringLiteral("vbCritical"), Stop},
        {QStringLiteral("vbExclamation"), Ex},
        {QStringLiteral("vbInformation"), Info},
        {QStringLiteral("vbQuestion"), Q},
    };
    const auto it = kinds.constFind(name);
    if (it == kinds.constEnd())
        return {};

    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (*it) {
    case Stop: {
        // A stop sign: red octagon with a white cross.
        QPolygonF oct;
        for (int k = 0; k < 8; ++k) {
            const double a = (22.5 + 45 * k) * M_PI / 180;
            oct << QPointF(16 + 15 * std::cos(a), 16 + 15 * std::sin(a));
        }
        p.setPen(QPen(QColor(120, 0, 0), 1));
        p.setBrush(QColor(204, 32, 32));
        p.drawPolygon(oct);
        p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10.5, 10.5), QPointF(21.5, 21.5));
        p.drawLine(QPointF(21.5, 10.5), QPointF(10.5, 21.5));
        break;
    }
    case Ex: {
        // A warning triangle with an exclamation mark.
        QPainterPath tri;
        tri.moveTo(16, 2);
        tri.lineTo(30.5, 29.5);
        tri.lineTo(1.5, 29.5);
        tri.closeSubpath();
        p.setPen(QPen(QColor(150, 110, 0), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(QColor(250, 204, 48));
        p.drawPath(tri);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(14.5, 10, 3, 11), 1.5, 1.5);
        p.drawEllipse(QRectF(14.3, 23, 3.4, 3.4));
        break;
    }
    case Info: {
        drawBadge(p, QColor(36, 96, 196));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(14, 6.5, 4, 4));
        p.drawRoundedRect(QRectF(14.2, 13, 3.6, 13), 1.2, 1.2);
        break;
    }
    case Q: {
        drawBadge(p, QColor(36, 96, 196));
        QFont f;
        f.setBold(true);
        f.setPixelSize(22);
        QPainterPath mark;
        mark.addText(0, 0, f, QStringLiteral("?"));
        const QRectF r = mark.boundingRect();
        mark.translate(16 - r.center().x(), 16 - r.center().y());
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPath(mark);
        break;
    }
    }
    return pm;
}

} // namespace skin

namespace {

using namespace skin;

const QColor Background(230, 236, 249);
const QColor FrameLight(128, 151, 207);
const QColor FrameDark(80, 104, 159);
// The buttons' labels: a dark blue of the box's own colours. A pale blue
// near the frame's, (115, 135, 189), read on these light faces as a button
// that cannot be pressed.
const QColor CaptionText(24, 44, 104);
// The two caption colours of the title bar's gradient: fixed blues that suit
// the box's own colours whatever the desktop's theme.
const QColor CaptionStart(10, 36, 106);
const QColor CaptionEnd(166, 202, 240);

const QPoint TitleAt(120, 45);
const QPoint ShadowAt(130, 60);
const QSize TitleSize(4695, 375);

// The three button faces (75 × 23 pixels): at rest, hover, pressed.
QPixmap facePicture(MessageBox::Face face)
{
    static std::array<QPixmap, 3> faces;
    QPixmap& pm = faces[face];
    if (!pm.isNull())
        return pm;
    pm = QPixmap(toPixels(ButtonWidth), toPixels(ButtonHeight));
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, pm.height());
    QColor border;
    switch (face) {
    case MessageBox::Rest:
        g.setColorAt(0, Qt::white);
        g.setColorAt(1, QColor(212, 222, 245));
        border = FrameLight;
        break;
    case MessageBox::Hover:
        g.setColorAt(0, Qt::white);
        g.setColorAt(1, QColor(255, 236, 196));
        border = QColor(226, 160, 48);
        break;
    case MessageBox::Pressed:
        g.setColorAt(0, QColor(186, 201, 238));
        g.setColorAt(1, QColor(236, 241, 252));
        border = FrameDark;
        break;
    }
    p.setPen(QPen(border, 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.5, 0.5, pm.width() - 1, pm.height() - 1), 3, 3);
    return pm;
}

QFont songFont(double points)
{
    QFont f;
    f.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("NSimSun"),
                   QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    f.setPointSizeF(points);
    return f;
}

QRect pixelRect(QPoint twipsAt, QSize twipsSize)
{
    return QRect(toPixels(twipsAt.x()), toPixels(twipsAt.y()), toPixels(twipsSize.width()),
                 toPixels(twipsSize.height()));
}

void colourText(QLabel* label, const QColor& colour)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

} // namespace

MessageBox::MessageBox(const box::Request& request, QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::FramelessWindowHint)
{
    load();
    fill(request);
}

int MessageBox::ask(const box::Request& request)
{
    const QPointer<MessageBox> mb = new MessageBox(request, ownerWindow());
    if (QScreen* screen = QGuiApplication::primaryScreen())
        mb->move(screen->availableGeometry().center() - mb->rect().center());
    mb->exec();
    const int answer = mb ? mb->answer() : 0;
    delete mb.data();
    return answer;
}

void MessageBox::load()
{
    setObjectName(QStringLiteral("MessageBox"));
    setModal(true);
    setMouseTracking(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Background);
    setPalette(pal);
    resize(toPixels(DesignedWidth), toPixels(DesignedHeight));

    static const char* lineNames[] = {"Line1", "Line2", "Line3", "Line4"};
    for (int i = 0; i < 4; ++i) {
        QWidget* line = new QWidget(this);
        line->setObjectName(QLatin1String(lineNames[i]));
        line->setAutoFillBackground(true);
        QPalette lp = line->palette();
        lp.setColor(QPalette::Window, i < 2 ? FrameLight : FrameDark);
        line->setPalette(lp);
        lines_[i] = line;
    }

    // The gradient is painted once, as wide as the bar is on loading; the bar
    // later shrinks and shows only its left part.
    titleBar_ = new QLabel(this);
    titleBar_->setObjectName(QStringLiteral("TitleBar"));
    titleBar_->setGeometry(toPixels(25), toPixels(30), toPixels(DesignedWidth - 80), toPixels(TitleBarHeight));
    titleBar_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    gradient_ = QPixmap(titleBar_->size());
    {
        QPainter p(&gradient_);
        const int w = gradient_.width();
        for (int x = 0; x < w; ++x) {
            p.setPen(gradientColour(CaptionStart, CaptionEnd, x, w));
            p.drawLine(x, 0, x, gradient_.height() - 1);
        }
    }
    titleBar_->setPixmap(gradient_);
    titleBar_->setMouseTracking(true);
    titleBar_->installEventFilter(this);

    // The shadow is made first so the title stands over it.
    shadow_ = new QLabel(titleBar_);
    shadow_->setObjectName(QStringLiteral("Label5"));
    shadow_->setGeometry(pixelRect(ShadowAt, TitleSize));
    colourText(shadow_, Qt::black);
    title_ = new QLabel(titleBar_);
    title_->setObjectName(QStringLiteral("Label4"));
    title_->setGeometry(pixelRect(TitleAt, TitleSize));
    colourText(title_, Qt::white);
    for (QLabel* l : {shadow_, title_}) {
        l->setFont(songFont(9));
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignAbsolute | Qt::AlignLeft | Qt::AlignTop);
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // Icon and message belong to the background as far as the mouse goes.
    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("micon"));
    icon_->setGeometry(pixelRect(QPoint(120, MessageTop), QSize(480, 480)));
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("Message"));
    message_->setFont(songFont(9.75));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    message_->setGeometry(toPixels(MessageLeft), toPixels(MessageTop), toPixels(MessageWidth), toPixels(195));
    message_->setAttribute(Qt::WA_TransparentForMouseEvents);

    const int designedLefts[] = {2320, 1200, 3450};
    for (int i = 0; i < 3; ++i) {
        QLabel* pic = new QLabel(this);
        pic->setObjectName(QStringLiteral("Picture%1").arg(i + 1));
        pic->setGeometry(toPixels(designedLefts[i]), toPixels(960), toPixels(ButtonWidth), toPixels(ButtonHeight));
        pic->setPixmap(facePicture(Rest));
        pic->setFocusPolicy(Qt::StrongFocus);
        pic->installEventFilter(this);
        pictures_[i] = pic;
        keys_[i] = std::make_unique<ButtonBehaviour>(keyProps_[i], keyHooks(i));

        // The caption reaches above the face so that its second line, the
        // label, stands over the face's middle.
        QLabel* cap = new QLabel(pic);
        cap->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        cap->setGeometry(pixelRect(QPoint(0, -120), QSize(1095, 495)));
        cap->setTextFormat(Qt::PlainText);
        cap->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        colourText(cap, CaptionText);
        cap->setMouseTracking(true);
        cap->installEventFilter(this);
        captions_[i] = cap;
    }
    placeFrame();
}

void MessageBox::fill(const box::Request& r)
{
    const QString caption = r.title.isEmpty() ? box::applicationTitle() : r.title;
    title_->setText(caption);
    shadow_->setText(caption);
    // Where the desktop names the window (its task list, the window switcher),
    // it goes by its caption.
    setWindowTitle(caption);

    QString text = r.text;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    message_->setText(text);
    const int w = toPixels(MessageWidth);
    int h = message_->heightForWidth(w);
    if (h <= 0)
        h = message_->sizeHint().height();
    message_->resize(w, h);

    // The message reads in the chosen direction; the title keeps its place.
    const Qt::LayoutDirection dir = r.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
    setLayoutDirection(dir);
    message_->setLayoutDirection(dir);
    message_->setAlignment(Qt::AlignAbsolute | (r.rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);

    layout_ = layoutFor(r.buttonSet, h * TwipsPerPixel);
    for (int i = 0; i < 3; ++i) {
        const Button& b = layout_.buttons[i];
        pictures_[i]->setHidden(!b.shown);
        pictures_[i]->move(toPixels(b.left), toPixels(layout_.buttonTop));
        captions_[i]->setText(QLatin1Char('\n') + b.label);
    }

    // The first button shown has the focus when the box opens, so that the
    // keyboard answers it as well as the mouse.
    for (int i = 0; i < 3; ++i)
        if (layout_.buttons[i].shown) {
            pictures_[i]->setFocus();
            break;
        }

    const QPixmap icon = iconPicture(r.icon);
    if (icon.isNull())
        icon_->clear();
    else
        icon_->setPixmap(icon);

    resize(toPixels(layout_.width), toPixels(layout_.height));
    placeFrame();
}

void MessageBox::placeFrame()
{
    const int w = width();
    const int h = height();
    const int thick = 2;
    lines_[0]->setGeometry(0, 0, w, thick);
    lines_[1]->setGeometry(0, 0, thick, h);
    lines_[2]->setGeometry(w - thick, 0, thick, h);
    lines_[3]->setGeometry(0, h - thick, w, thick);
    titleBar_->setGeometry(toPixels(25), toPixels(30), toPixels(w * TwipsPerPixel - 70), titleBar_->height());
    icon_->move(icon_->x(), toPixels((h * TwipsPerPixel - TitleBarHeight) / 2.0));
}

void MessageBox::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    placeFrame();
}

void MessageBox::setFace(int button, Face face)
{
    if (faces_[button] == face)
        return;
    faces_[button] = face;
    showFace(button);
}

// The face of the button's state, with a dotted frame inside it while the
// button has the focus.
void MessageBox::showFace(int button)
{
    QLabel* pic = pictures_[button];
    if (!pic->hasFocus()) {
        pic->setPixmap(facePicture(faces_[button]));
        return;
    }
    QPixmap pm = facePicture(faces_[button]);
    QPainter p(&pm);
    p.setPen(QPen(FrameDark, 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(3.5, 3.5, pm.width() - 8, pm.height() - 8));
    p.end();
    pic->setPixmap(pm);
}

void MessageBox::answerWith(int button)
{
    answer_ = roleAnswer(layout_.buttons[button].role);
    done(answer_);
}

ButtonHooks MessageBox::keyHooks(int button)
{
    ButtonHooks h;
    h.redraw = [this, button] {
        switch (keys_[button]->f.state) {
        case VisualState::Pressed: setFace(button, Pressed); break;
        case VisualState::Hot: setFace(button, Hover); break;
        default: setFace(button, Rest); break;
        }
    };
    h.click = [this, button] { answerWith(button); };
    // The buttons are the box's only places for the focus, so the next one
    // in the window's chain is the next button shown, round to the first.
    h.moveFocus = [this](bool forward) { focusNextPrevChild(forward); };
    return h;
}

bool MessageBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == titleBar_)
        return titleEvent(event);
    for (int i = 0; i < 3; ++i) {
        if (watched == captions_[i])
            return captionEvent(i, event);
        if (watched == pictures_[i])
            return pictureEvent(i, event);
    }
    return QDialog::eventFilter(watched, event);
}

bool MessageBox::captionEvent(int button, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        break;
    default:
        return false;
    }
    auto* me = static_cast<QMouseEvent*>(event);
    // Whether the pointer is on the face itself: the caption sticks out above
    // it, so measure against the face, whose whole area answers.
    const QPoint onFace = captions_[button]->mapTo(pictures_[button], me->position().toPoint());
    const QSize size = pictures_[button]->size();
    const bool onButton = onFace.x() >= 0 && onFace.x() <= size.width() && onFace.y() >= 0
                          && onFace.y() <= size.height();

    switch (event->type()) {
    case QEvent::MouseMove:
        for (int i = 0; i < 3; ++i)
            if (i != button)
                setFace(i, Rest);
        if (me->buttons() & Qt::LeftButton)
            setFace(button, onButton ? Pressed : Hover);
        else
            setFace(button, Hover);
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (me->button() == Qt::LeftButton)
            setFace(button, Pressed);
        break;
    case QEvent::MouseButtonRelease:
        if (me->button() != Qt::LeftButton)
            break;
        // Dragged off the button and let go: nothing happens.
        if (!onButton)
            setFace(button, Hover);
        if (faces_[button] != Pressed)
            break;
        answerWith(button);
        break;
    default:
        break;
    }
    return true;
}

bool MessageBox::pictureEvent(int button, QEvent* event)
{
    ButtonBehaviour& b = *keys_[button];
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* ke = static_cast<QKeyEvent*>(event);
        // A key held since before the box opened (the Enter that looked up
        // the tag) repeats into it: it must not close the box unread.
        if (ke->isAutoRepeat())
            return true;
        b.keyDown(keyCodeOf(ke->key()), shiftOf(ke->modifiers()));
        // Tab and Backtab go on to move the focus; every other key stays
        // here, so Esc and Enter never reach the dialog's own handling.
        return ke->key() != Qt::Key_Tab && ke->key() != Qt::Key_Backtab;
    }
    case QEvent::KeyRelease: {
        auto* ke = static_cast<QKeyEvent*>(event);
        if (!ke->isAutoRepeat())
            b.keyUp(keyCodeOf(ke->key()), shiftOf(ke->modifiers()));
        return true;
    }
    case QEvent::FocusIn:
        b.focusIn();
        showFace(button);
        return false;
    case QEvent::FocusOut:
        b.focusOut();
        showFace(button);
        return false;
    default:
        return false;
    }
}

bool MessageBox::titleEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton)
            return true;
        // Let the window manager move the window where it can; otherwise
        // follow the pointer ourselves.
        if (windowHandle() && windowHandle()->startSystemMove())
            return true;
        dragging_ = true;
        dragOffset_ = me->globalPosition().toPoint() - pos();
        return true;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (dragging_ && (me->buttons() & Qt::LeftButton))
            move(me->globalPosition().toPoint() - dragOffset_);
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            dragging_ = false;
        return true;
    default:
        return false;
    }
}

void MessageBox::mouseMoveEvent(QMouseEvent* event)
{
    for (int i = 0; i < 3; ++i)
        setFace(i, Rest);
    QDialog::mouseMoveEvent(event);
}

void MessageBox::keyPressEvent(QKeyEvent* event)
{
    // Keys answer only through the button that has the focus: the dialog's
    // own Enter (a default button) and Escape (closing without an answer)
    // do nothing.
    QWidget::keyPressEvent(event);
}

} // namespace ui
