#include "ui/windows/OwnerButton.h"

#include <QMouseEvent>
#include <QPainter>

namespace ui {

OwnerButton::OwnerButton(QWidget* parent) : QWidget(parent) {}

quint32 OwnerButton::BackColor() const { return backColor_; }
void OwnerButton::setBackColor(quint32 c) { backColor_ = c; update(); }
QString OwnerButton::Caption() const { return caption_; }
void OwnerButton::setCaption(const QString& c) { caption_ = c; update(); }
int OwnerButton::ButtonStyle() const { return style_; }
void OwnerButton::setButtonStyle(int s) { style_ = s; update(); }
int OwnerButton::ColorScheme() const { return scheme_; }
void OwnerButton::setColorScheme(int s) { scheme_ = s; update(); }
QImage OwnerButton::PictureNormal() const { return pictureNormal_; }
void OwnerButton::setPictureNormal(const QImage& p) { pictureNormal_ = p; update(); }

void OwnerButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.drawText(rect(), Qt::AlignCenter, caption_);
}

void OwnerButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit Click();
}

} // namespace ui
