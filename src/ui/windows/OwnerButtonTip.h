#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>

class QTimer;

namespace ui {

// The button's own tooltip window: an optional title with an icon (0 none,
// 1 information, 2 warning, 3 error) over the text, at most 240 pixels wide
// so longer texts wrap, in its own back colour, square or as a balloon. It
// watches the button: it shows after the usual tooltip delay while the
// pointer rests there and goes when the pointer leaves or a button is
// pressed. It belongs to the button and goes with it.
class OwnerButtonTip : public QWidget {
    Q_OBJECT
public:
    static constexpr int MaxWidth = 240;

    struct Content {
        QString text;
        QString title;
        int icon = 0;
        bool balloon = false;
        bool rightToLeft = false;
        std::optional<QColor> back; // none: the palette's tooltip colour
    };

    OwnerButtonTip(QWidget* owner, Content content);

    const Content& content() const { return content_; }
    // Shows it now below the pointer (the delay's end).
    void popUp();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent*) override;

private:
    QSize layoutSize() const;
    QPointer<QWidget> owner_;
    Content content_;
    QTimer* delay_ = nullptr;
};

} // namespace ui
