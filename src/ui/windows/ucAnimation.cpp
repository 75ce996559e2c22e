#include "ui/windows/ucAnimation.h"

namespace ui {

ucAnimation::ucAnimation(QWidget* parent) : QWidget(parent) {}

ucAnimation* MakeBusyAnimation(BusyPicture picture, QWidget* parent)
{
    auto* a = new ucAnimation(parent);
    if (picture == BusyPicture::Bar)
        a->resize(100, 9);
    else
        a->resize(64, 64);
    return a;
}

} // namespace ui
