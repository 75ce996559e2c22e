#pragma once

#include <QDateTime>

// The workstation's clock. Where the older program set the PC's date and time
// to the server's, this program keeps the difference instead (it may not set
// the system clock): every reading of "the workstation's clock" comes from
// here, so local date computations agree with the server.
namespace wsclock {

// The workstation's present moment, corrected by the kept offset.
QDateTime now();
// "yyyy-mm-dd hh:mm:ss" of now().
QString nowText();
// Sets the workstation clock to `moment` (keeps the offset to the system clock).
void setNow(const QDateTime& moment);
// The kept offset in seconds (workstation minus system clock).
qint64 offsetSeconds();
void resetOffset();

// Formats and reads the program's moment text.
QString format(const QDateTime& moment);
QDateTime parse(const QString& text);
// The same text as a moment of UTC: for comparing two texts of the clock
// (seconds between them as written) without asking the system for the
// local zone, which costs a look at its zone file every time.
QDateTime parseUtc(const QString& text);

} // namespace wsclock
