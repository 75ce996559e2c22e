#pragma once

#include <QWidget>

namespace ui {

// The animated picture control: plays a GIF picture in a loop.
class ucAnimation : public QWidget {
    Q_OBJECT
public:
    explicit ucAnimation(QWidget* parent = nullptr);
};

// The two busy pictures the waiting panels show, placed as a design-time
// picture would be: the bar (100 x 9) and the spinner (64 x 64).
enum class BusyPicture { Bar, Spinner };
ucAnimation* MakeBusyAnimation(BusyPicture picture, QWidget* parent);

} // namespace ui
