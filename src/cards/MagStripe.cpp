/*
 * Tells a card swipe from hand typing by the time between keys. The box passes each key to
 * keyPressed first and then its new text to textChanged, which compares it with the burst
 * collected so far.
 */
#include "cards/MagStripe.h"

#include <QElapsedTimer>

namespace cards {

namespace {

qint64 systemTicks()
{
    static QElapsedTimer started = [] { QElapsedTimer t; t.start(); return t; }();
    return started.elapsed();
}

} // namespace

MagStripeBurst::MagStripeBurst(Clock clock) : clock_(clock ? std::move(clock) : Clock(systemTicks))
{
    lastKey_ = clock_();
}

MagStripeBurst::Key MagStripeBurst::keyPressed(QChar c)
{
    if (c == u'\'' || c == u'"') return Key::Swallow;
    const char16_t code = c.unicode();
    if (code < 32 || code > 126) return Key::PassThrough;
    const qint64 now = clock_();
    // A gap of exactly 50 ms still continues the burst; 51 ms starts a new one.
    if (now - lastKey_ > BurstGapMs) burst_.clear();
    lastKey_ = now;
    burst_ += c;
    return Key::Accepted;
}

bool MagStripeBurst::textChanged(const QString& boxText)
{
    if (boxText == burst_) return false;
    if (boxText.size() == 1) {
        burst_ = boxText;
        return false;
    }
    burst_.clear();
    return true;
}

void MagStripeBurst::focusIn(const QString& boxText)
{
    burst_ = boxText;
    lastKey_ = clock_();
}

} // namespace cards
