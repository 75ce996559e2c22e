#include "platform/clock/WorkstationClock.h"

#include <atomic>

namespace wsclock {

namespace {
std::atomic<qint64> g_offset{0};
}

QDateTime now()
{
    return QDateTime::currentDateTime().addSecs(g_offset.load());
}

QString nowText()
{
    return format(now());
}

void setNow(const QDateTime& moment)
{
    if (moment.isValid())
        g_offset.store(QDateTime::currentDateTime().secsTo(moment));
}

qint64 offsetSeconds()
{
    return g_offset.load();
}

void resetOffset()
{
    g_offset.store(0);
}

QString format(const QDateTime& moment)
{
    return moment.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QDateTime parse(const QString& text)
{
    return QDateTime::fromString(text.trimmed().left(19), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace wsclock
