#pragma once

#include "platform/dialogs/MessageBoxes.h"
#include "ui/OwnerButtonBehaviour.h"

#include <QColor>
#include <QDialog>
#include <QPixmap>

#include <array>
#include <memory>

class QLabel;

namespace ui {

// The skinned box is laid out in twips, as it was designed; widgets take
// pixels at 15 twips to a pixel.
namespace skin {

constexpr int TwipsPerPixel = 15;
int toPixels(double twips);

constexpr int MessageLeft = 840;
constexpr int MessageTop = 600;
constexpr int MessageWidth = 4785;
constexpr int ButtonWidth = 1125;
constexpr int ButtonHeight = 345;
constexpr int TitleBarHeight = 335;
constexpr int DesignedWidth = 5850;
constexpr int DesignedHeight = 1575;

enum class Role { OK, Cancel, Abort, Retry, Ignore, Yes, No };
QString roleLabel(Role role);
int roleAnswer(Role role); // box::vbOK … box::vbNo

struct Button {
    bool shown = true;
    Role role = Role::OK;
    QString label;
    double left = 0; // twips; half twips occur when two buttons are centred
};

struct BoxLayout {
    int width = 0;     // twips
    int height = 0;
    int buttonTop = 0;
    std::array<Button, 3> buttons;
};

// Where everything goes for a button set and a message of the given height
// (twips). An unknown set keeps the buttons as designed.
BoxLayout layoutFor(const QString& buttonSet, int messageHeight);

// Title bar colour at column x of a gradient W columns wide from c1 to c2,
// each channel rounded half to even.
QColor gradientColour(const QColor& c1, const QColor& c2, int x, int width);

// The 32 × 32 picture of a named icon, or a null pixmap for any other name.
QPixmap iconPicture(const QString& name);

} // namespace skin

// The program's own borderless message box: a painted title bar, an icon, the
// message and up to three picture buttons that answer when released. The
// buttons take the focus as the program's command buttons do: the first one
// has it when the box opens, Enter or Space presses the one that has it, the
// arrow keys and Tab move it. Esc does nothing: no key closes the box
// without a button's answer.
class MessageBox : public QDialog {
    Q_OBJECT
public:
    enum Face { Rest, Hover, Pressed };

    explicit MessageBox(const box::Request& request, QWidget* owner = nullptr);

    // Shows the box modally, centred on the screen, a window of the one the
    // cashier works in (ui::ownerWindow), and returns the answer of the
    // released button, or 0 when the box was closed some other way (or that
    // window ended while it was up).
    static int ask(const box::Request& request);

    int answer() const { return answer_; }
    Face face(int button) const { return faces_.at(button); }
    const skin::BoxLayout& boxLayout() const { return layout_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void load();
    void fill(const box::Request& request);
    void placeFrame();
    void setFace(int button, Face face);
    void showFace(int button);
    void answerWith(int button);
    ButtonHooks keyHooks(int button);
    bool captionEvent(int button, QEvent* event);
    bool pictureEvent(int button, QEvent* event);
    bool titleEvent(QEvent* event);

    QLabel* titleBar_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* shadow_ = nullptr;
    QLabel* icon_ = nullptr;
    QLabel* message_ = nullptr;
    std::array<QLabel*, 3> pictures_{};
    std::array<QLabel*, 3> captions_{};
    std::array<QWidget*, 4> lines_{};
    std::array<Face, 3> faces_{Rest, Rest, Rest};
    // The keyboard and focus rules of each button, those of the command button.
    std::array<OwnerButtonProps, 3> keyProps_;
    std::array<std::unique_ptr<ButtonBehaviour>, 3> keys_;
    skin::BoxLayout layout_;
    QPixmap gradient_;
    QPoint dragOffset_;
    bool dragging_ = false;
    int answer_ = 0;
};

} // namespace ui
