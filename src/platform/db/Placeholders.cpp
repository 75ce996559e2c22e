/*
 * Repeats the mark with its separator n - 1 times, then adds a bare one.
 */
#include "platform/db/Placeholders.h"

namespace db {

QString placeholders(qsizetype n)
{
    return n > 0 ? QStringLiteral("?, ").repeated(n - 1) + u'?' : QString();
}

} // namespace db
