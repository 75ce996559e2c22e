/*
 * Times, sizes and paints a small popup for the widget that owns it. The constructor puts an event
 * filter on the owner and starts a one-shot timer; the filter restarts or stops that timer, and
 * its timeout calls popUp, which measures, shapes, places and shows the window. Measuring and
 * painting are separate passes over the same content, so fonts, margins and gaps must stay equal
 * in both or text is cut off.
 */
#include "ui/windows/OwnerButtonTip.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTimer>

namespace ui {

namespace {
constexpr int kMargin = 6;
constexpr int kIcon = 16;
constexpr int kTail = 8; // the balloon's pointer

QIcon tipIcon(int icon)
{
    QStyle* s = QApplication::style();
    switch (icon) {
    case 1: return s->standardIcon(QStyle::SP_MessageBoxInformation);
    case 2: return s->standardIcon(QStyle::SP_MessageBoxWarning);
    case 3: return s->standardIcon(QStyle::SP_MessageBoxCritical);
    default: return {};
    }
}

QFont titleFont(QFont f)
{
    f.setBold(true);
    return f;
}

// Shared by measuring and painting so that both break lines at the same places.
int textFlags() { return Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop; }
} // namespace

OwnerButtonTip::OwnerButtonTip(QWidget* owner, Content content)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint), owner_(owner), content_(std::move(content))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (content_.rightToLeft) setLayoutDirection(Qt::RightToLeft);
    delay_ = new QTimer(this);
    delay_->setSingleShot(true);
    delay_->setInterval(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay));
    connect(delay_, &QTimer::timeout, this, &OwnerButtonTip::popUp);
    if (owner_) owner_->installEventFilter(this);
    // Starts without waiting for a mouse move, so a tip made while the pointer already rests still
    // appears.
    if (!content_.text.isEmpty()) delay_->start();
}

QSize OwnerButtonTip::layoutSize() const
{
    const int inner = MaxWidth - 2 * kMargin;
    const QFontMetrics fm(font());
    const QRect text = fm.boundingRect(QRect(0, 0, inner, 100000), textFlags(), content_.text);
    int w = text.width(), h = text.height();
    if (!content_.title.isEmpty()) {
        const QFontMetrics tf(titleFont(font()));
        // An icon takes 16 + 4 = 20 pixels from the title's line: of the 228 inside the margins,
        // 208 are left for wrapping.
        const int iconW = content_.icon ? kIcon + 4 : 0;
        const QRect title = tf.boundingRect(QRect(0, 0, inner - iconW, 100000), textFlags(), content_.title);
        w = std::max(w, title.width() + iconW);
        h += std::max(title.height(), content_.icon ? kIcon : 0) + 4;
    }
    // A text of 100 by 14 without a title gives 112 by 26, or 112 by 34 as a balloon.
    return {std::min(w + 2 * kMargin, MaxWidth), h + 2 * kMargin + (content_.balloon ? kTail : 0)};
}

void OwnerButtonTip::popUp()
{
    if (content_.text.isEmpty()) return;
    resize(layoutSize());
    if (content_.balloon) {
        QPainterPath path;
        // The body starts 8 pixels down, leaving the strip above it for the pointer, whose tip
        // touches the top edge at x 14.
        path.addRoundedRect(QRectF(0, kTail, width(), height() - kTail), 8, 8);
        QPolygonF tail;
        tail << QPointF(12, kTail + 1) << QPointF(14, 0) << QPointF(24, kTail + 1);
        path.addPolygon(tail);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
    move(QCursor::pos() + QPoint(0, 18));
    show();
}

bool OwnerButtonTip::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == owner_) {
        switch (e->type()) {
        case QEvent::MouseMove:
            // Starting a running timer begins its interval anew, so the tip waits for the pointer
            // to stop. Once visible, it stays where it is.
            if (!isVisible() && !content_.text.isEmpty()) delay_->start();
            break;
        case QEvent::Leave:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Hide:
        case QEvent::FocusOut:
            delay_->stop();
            hide();
            break;
        default:
            break;
        }
    }
    // The base class returns false, so the owner still receives every event watched here.
    return QWidget::eventFilter(watched, e);
}

void OwnerButtonTip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor back = content_.back.value_or(palette().color(QPalette::ToolTipBase));
    const int top = content_.balloon ? kTail : 0;
    p.fillRect(rect(), back);
    p.setPen(palette().color(QPalette::ToolTipText));
    p.drawRect(rect().adjusted(0, top, -1, -1));
    int y = top + kMargin;
    const int inner = width() - 2 * kMargin;
    if (!content_.title.isEmpty()) {
        int x = kMargin;
        if (content_.icon) {
            tipIcon(content_.icon).paint(&p, QRect(x, y, kIcon, kIcon));
            x += kIcon + 4;
        }
        p.setFont(titleFont(font()));
        // The width shrinks as x moves past the icon, keeping the right margin in place.
        const QRect tr = p.boundingRect(QRect(x, y, kMargin + inner - x, 100000), textFlags(), content_.title);
        p.drawText(tr, textFlags(), content_.title);
        y += std::max(tr.height(), content_.icon ? kIcon : 0) + 4;
        p.setFont(font());
    }
    p.drawText(QRect(kMargin, y, inner, height() - y), textFlags(), content_.text);
}

} // namespace ui
