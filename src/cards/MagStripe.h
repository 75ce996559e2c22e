#pragma once

#include <QChar>
#include <QString>
#include <functional>

// The magnetic-stripe reader is attached as a keyboard: a swipe arrives as a
// burst of key presses, each well under 50 ms after the one before, while a
// person types far slower. Only characters of one burst stay together; a
// pause starts the burst again, so hand typing leaves just its last
// character. The clock is injectable so that tests choose each key's time.
namespace cards {

class MagStripeBurst {
public:
    // Milliseconds of a monotonic tick counter.
    using Clock = std::function<qint64()>;
    // Keys more than this far apart belong to different bursts.
    static constexpr qint64 BurstGapMs = 50;

    // Without a clock the system's monotonic tick counter is used.
    explicit MagStripeBurst(Clock clock = {});

    enum class Key {
        Swallow,     // a quote: the key is dropped
        PassThrough, // not printable (Enter, Backspace …): not part of the burst
        Accepted,    // appended to the burst: the box now shows text()
    };
    // A character typed into the box, before the box shows it.
    Key keyPressed(QChar c);

    // The box's text changed (by a key, a deletion or a paste). Returns
    // true when the box must be emptied: any text that is neither the burst
    // nor a single character cannot be part of a swipe.
    bool textChanged(const QString& boxText);

    // The box received the focus: its text is the burst so far, timed now.
    void focusIn(const QString& boxText);

    const QString& text() const { return burst_; }

private:
    Clock clock_;
    QString burst_;
    qint64 lastKey_ = 0;
};

} // namespace cards
