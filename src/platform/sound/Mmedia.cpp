/*
 * Turns the calls of a sound player into command strings and reads numbers and mode words out of
 * the answers. Each player knows its device only by the alias made in mmOpen, and an empty alias
 * means that nothing is open. A player destroyed while its sound runs hands the alias to a shared
 * list; a timer, or closeDevicesPlayedOut, later closes the device and takes it off that list.
 * With a play hook set, commands stop in send.
 */
#include "platform/sound/Mmedia.h"

#include "platform/sound/MciBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <atomic>

namespace sound {

namespace {

PlayHook& playHook()
{
    static PlayHook hook;
    return hook;
}

std::function<QTime()>& timeOfDay()
{
    static std::function<QTime()> now;
    return now;
}

// Counts up from 1 and gives no number twice, also when players are made on several threads.
int nextNumber()
{
    static std::atomic<int> n{0};
    return ++n;
}

// With a play hook set nothing reaches the interface.
MciAnswer send(const QString& command)
{
    // The empty answer makes a status question read as "" and a length or position as 0, so a
    // player destroyed under a hook closes at once instead of being kept.
    if (playHook()) return {};
    return mciSendString(command);
}

QString deviceType(const QString& file)
{
    const QString ending = file.right(3).toUpper();
    if (ending == QLatin1String("WAV")) return QStringLiteral("Waveaudio");
    if (ending == QLatin1String("AVI")) return QStringLiteral("AviVideo");
    if (ending == QLatin1String("MID")) return QStringLiteral("Sequencer");
    return {};
}

// Devices whose player was dropped while they played, by alias.
QStringList& playingOut()
{
    static QStringList kept;
    return kept;
}

float answerNumber(const QString& alias, const char* what)
{
    return leadingNumber(send(QStringLiteral("Status ") + alias + QLatin1Char(' ') + QLatin1String(what)).text);
}

// Closes a kept device unless it still plays; true when it was closed.
bool closeIfPlayedOut(const QString& alias)
{
    // Any answer but "playing" closes the device, an empty one included, so an alias the interface
    // no longer knows also leaves the list.
    if (send(QStringLiteral("Status ") + alias + QStringLiteral(" mode")).text == QLatin1String("playing"))
        return false;
    send(QStringLiteral("Close ") + alias);
    playingOut().removeAll(alias);
    return true;
}

// Looks again when the rest of the sound should have played, and from then
// on until it has.
void watchPlayingOut(const QString& alias)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {   // no event loop will ever look: release it now
        send(QStringLiteral("Close ") + alias);
        playingOut().removeAll(alias);
        return;
    }
    const qint64 left = qint64(answerNumber(alias, "length") - answerNumber(alias, "position"));
    // With 1800 ms left the next look comes after 1850. The floor of 200 keeps a device that
    // lingers at its end from being asked without pause, and the ceiling of 60000 has a long sound
    // looked at once a minute.
    const int ms = int(std::clamp<qint64>(left + 50, 200, 60000));
    QTimer::singleShot(ms, app, [alias] {
        // closeDevicesPlayedOut may have closed the device before the timer fires; the alias is
        // then off the list and there is nothing to do.
        if (playingOut().contains(alias) && !closeIfPlayedOut(alias)) watchPlayingOut(alias);
    });
}

} // namespace

int closeDevicesPlayedOut()
{
    // A copy, because closeIfPlayedOut removes aliases from the list itself during the loop.
    const QStringList kept = playingOut();
    for (const QString& alias : kept) closeIfPlayedOut(alias);
    return int(playingOut().size());
}

void setPlayHook(PlayHook hook)
{
    playHook() = std::move(hook);
}

void setTimeOfDay(std::function<QTime()> now)
{
    timeOfDay() = std::move(now);
}

// Reads an optional sign, digits and one decimal point, and stops at the first other character:
// "1500 ms" gives 1500 and "-.5x" gives -0.5. A sign or point without a digit gives 0. Digits of
// other scripts are left out, though isDigit accepts them.
float leadingNumber(const QString& text)
{
    int i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' ')) ++i;
    const int start = i;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) ++i;
    bool digits = false;
    while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128) { ++i; digits = true; }
    if (i < text.size() && text[i] == QLatin1Char('.')) {
        ++i;
        while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128) { ++i; digits = true; }
    }
    if (!digits) return 0;
    return text.mid(start, i - start).toFloat();
}

QString besideProgram(const QString& relative)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(relative);
}

Mmedia::Mmedia() : number_(nextNumber()) {}

Mmedia::~Mmedia()
{
    // The owner going (the checkout window closing) does not cut the warning
    // it started; the device is released once the sound has ended.
    if (!alias_.isEmpty() && status() == QLatin1String("playing")) {
        // The alias must be on the list before the watch starts, because the timer acts only on
        // aliases it finds there.
        playingOut() << alias_;
        watchPlayingOut(alias_);
        return;
    }
    mmClose();
}

void Mmedia::mmOpen(const QString& file)
{
    if (!alias_.isEmpty()) mmClose();
    const QString type = deviceType(file);
    if (type.isEmpty()) return;
    const QTime now = timeOfDay() ? timeOfDay()() : QTime::currentTime();
    // "Wave/warn.WAV" opened at 10:07 by player number 3 gets the alias "WAV7_3".
    alias_ = file.right(3) + QString::number(now.minute()) + QLatin1Char('_') + QString::number(number_);
    // Without quotes the interface would end the file name at its first blank and refuse the rest
    // as unknown words.
    const QString name = file.contains(QLatin1Char(' ')) ? QLatin1Char('"') + file + QLatin1Char('"') : file;
    send(QStringLiteral("Open ") + name + QStringLiteral(" ALIAS ") + alias_ + QStringLiteral(" TYPE ") + type
         + QStringLiteral(" wait"));
    file_ = file;
}

void Mmedia::mmClose()
{
    if (alias_.isEmpty()) return;
    send(QStringLiteral("Close ") + alias_);
    alias_.clear();
    file_.clear();
}

void Mmedia::mmPause()
{
    if (!alias_.isEmpty()) send(QStringLiteral("Pause ") + alias_);
}

void Mmedia::mmPlay()
{
    if (alias_.isEmpty()) return;
    // The hook gets the file name rather than a command, and wait has no effect on it.
    if (playHook()) {
        playHook()(file_);
        return;
    }
    send(QStringLiteral("Play ") + alias_ + (wait_ ? QStringLiteral(" wait") : QString()));
}

void Mmedia::mmStop()
{
    if (!alias_.isEmpty()) send(QStringLiteral("Stop ") + alias_);
}

// A position of 12345678 is sent as 1.234568e+07, which the interpreter still reads as a number.
void Mmedia::mmSeek(float position)
{
    // Shortest form up to seven significant digits: 1500, 2.5.
    send(QStringLiteral("Seek ") + alias_ + QStringLiteral(" to ") + QString::number(double(position), 'g', 7));
}

// A closed player asks nothing and gets an empty text, which length and position turn into 0.
QString Mmedia::ask(const char* what) const
{
    if (alias_.isEmpty()) return {};
    return send(QStringLiteral("Status ") + alias_ + QLatin1Char(' ') + QLatin1String(what)).text;
}

float Mmedia::length() const
{
    return leadingNumber(ask("length"));
}

float Mmedia::position() const
{
    return leadingNumber(ask("position"));
}

QString Mmedia::status() const
{
    return ask("mode");
}

} // namespace sound
