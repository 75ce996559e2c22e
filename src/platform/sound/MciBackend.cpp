/*
 * Carries out media command strings against a table of open devices. mciSendString passes a
 * command to the shared interpreter, whose send finds the device by alias and calls it, and then
 * hands command and answer to the log if one is set. Only Open adds a device to the table and only
 * Close takes one out. A silent device stands beside the interpreter: it works out its position
 * from a clock instead of playing.
 */
#include "platform/sound/MciBackend.h"

#include <QFile>
#include <QStringList>
#include <QtEndian>
#include <algorithm>
#include <cmath>

namespace sound {

namespace {

// Held in upper case, so a type must be upper-cased before it is looked up here; devices get it in
// that form too.
const QStringList& deviceTypes()
{
    static const QStringList types{"WAVEAUDIO", "AVIVIDEO", "SEQUENCER"};
    return types;
}

// Splits at single blanks and keeps empty words: "Seek  to 1" names the
// empty alias, which no device has.
QStringList words(const QString& s)
{
    return s.split(QLatin1Char(' '), Qt::KeepEmptyParts);
}

bool same(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

} // namespace

MciInterpreter::MciInterpreter(DeviceFactory factory) : factory_(std::move(factory)) {}
MciInterpreter::~MciInterpreter() = default;

// Takes the text after the verb: the file, then ALIAS, TYPE and wait in any order. The words and
// the alias are checked before the factory is called, so a malformed command or a taken alias
// never builds a device.
MciAnswer MciInterpreter::open(const QString& rest)
{
    // The file comes first, in quotes when it holds blanks.
    QString file;
    QString tail;
    if (rest.startsWith(QLatin1Char('"'))) {
        const int close = rest.indexOf(QLatin1Char('"'), 1);
        if (close < 0) return {MciBadParameter, {}};
        file = rest.mid(1, close - 1);
        tail = rest.mid(close + 1).trimmed();
    } else {
        const int blank = rest.indexOf(QLatin1Char(' '));
        file = blank < 0 ? rest : rest.left(blank);
        tail = blank < 0 ? QString() : rest.mid(blank + 1);
    }
    const QStringList w = words(tail);
    QString alias;
    QString type;
    for (int i = 0; i < w.size(); ++i) {
        // A keyword needs a word after it: in "a.wav TYPE Waveaudio ALIAS" the last word matches
        // no branch and the command is refused.
        if (same(w[i], "ALIAS") && i + 1 < w.size()) alias = w[++i];
        else if (same(w[i], "TYPE") && i + 1 < w.size()) type = w[++i];
        else if (same(w[i], "wait") || w[i].isEmpty()) continue;
        else return {MciBadParameter, {}};
    }
    if (file.isEmpty() || alias.isEmpty() || !deviceTypes().contains(type.toUpper()))
        return {MciBadParameter, {}};
    const QString key = alias.toUpper();
    if (devices_.count(key)) return {MciAliasInUse, {}};
    // A null device from the factory counts as a file that cannot be opened. On failure the device
    // is dropped before it reaches the table, so the alias stays free.
    auto device = factory_();
    if (!device || !device->open(file, type.toUpper())) return {MciCannotOpen, {}};
    devices_.emplace(key, std::move(device));
    return {};
}

// The device is looked up before the verb is judged, so an unknown verb answers MciBadDevice for
// an unknown alias and MciUnknownCommand for an open one. Extra words after a known verb also end
// in MciUnknownCommand.
MciAnswer MciInterpreter::send(const QString& command)
{
    const int blank = command.indexOf(QLatin1Char(' '));
    if (blank < 0) return {MciUnknownCommand, {}};
    const QString verb = command.left(blank);
    const QString rest = command.mid(blank + 1);
    if (same(verb, "Open")) return open(rest);

    const QStringList w = words(rest);
    auto it = devices_.find(w.value(0).toUpper());
    if (w.value(0).isEmpty() || it == devices_.end()) return {MciBadDevice, {}};
    MediaDevice& d = *it->second;
    const QStringList args = w.mid(1);

    if (same(verb, "Close") && args.isEmpty()) {
        d.stop();
        // This destroys the device, so d must not be used after it.
        devices_.erase(it);
        return {};
    }
    if (same(verb, "Play") && (args.isEmpty() || (args.size() == 1 && same(args[0], "wait")))) {
        // Arguments that get this far can only be the single word "wait".
        d.play(!args.isEmpty());
        return {};
    }
    if (same(verb, "Pause") && args.isEmpty()) {
        d.pause();
        return {};
    }
    if (same(verb, "Stop") && args.isEmpty()) {
        d.stop();
        return {};
    }
    if (same(verb, "Seek") && args.size() == 2 && same(args[0], "to")) {
        bool ok = false;
        const double to = args[1].toDouble(&ok);
        if (!ok || !std::isfinite(to) || to < 0) return {MciBadParameter, {}};
        if (to > double(d.length())) return {MciOutOfRange, {}};
        // Rounds to the nearest millisecond: 2.5 becomes 3. The length is a whole number and was
        // checked first, so rounding cannot carry the position past it.
        return d.seek(qint64(to + 0.5)) ? MciAnswer{} : MciAnswer{MciOutOfRange, {}};
    }
    if (same(verb, "Status") && args.size() == 1) {
        if (same(args[0], "length")) return {0, QString::number(d.length())};
        if (same(args[0], "position")) return {0, QString::number(d.position())};
        if (same(args[0], "mode")) return {0, d.mode()};
        return {MciBadParameter, {}};
    }
    return {MciUnknownCommand, {}};
}

qint64 waveLength(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray head = f.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE") return -1;
    quint32 byteRate = 0;
    // Walk the chunks: "fmt " gives the byte rate, "data" the size.
    while (true) {
        const QByteArray chunk = f.read(8);
        if (chunk.size() < 8) return -1;
        const quint32 size = qFromLittleEndian<quint32>(chunk.constData() + 4);
        if (chunk.startsWith("fmt ")) {
            // Chunks are padded to an even size, so one of 17 bytes takes up 18; without the extra
            // byte the next chunk header would be read one byte off.
            const QByteArray fmt = f.read(size + (size & 1));
            if (fmt.size() < 16) return -1;
            byteRate = qFromLittleEndian<quint32>(fmt.constData() + 8);
        } else if (chunk.startsWith("data")) {
            // Reached when "data" comes before "fmt " or the stated rate is 0; it also keeps the
            // division below from dividing by zero.
            if (byteRate == 0) return -1;
            // 176400 bytes at 88200 bytes a second give 2000 ms. The product is formed in 64 bits,
            // since a size of 5000000 times 1000 would already overflow 32.
            return qint64(size) * 1000 / byteRate;
        } else if (!f.seek(f.pos() + size + (size & 1))) {
            return -1;
        }
    }
}

namespace {

// No timer runs here: pos_ is the position as of clock time since_, and settle adds what has
// passed since then. Methods that use or change the position settle first. Played from 0 at clock
// 1000 and asked at 1400, a sound of 3000 ms stands at 400.
class SilentDevice final : public MediaDevice {
public:
    SilentDevice(Clock clock, std::function<qint64(const QString&)> lengthOf)
        : clock_(std::move(clock)), lengthOf_(std::move(lengthOf))
    {
    }
    bool open(const QString& file, const QString&) override
    {
        length_ = lengthOf_ ? lengthOf_(file) : waveLength(file);
        // With the default length, an existing file that is no wave file opens with length 0,
        // while a missing one keeps -1 and is refused.
        if (!lengthOf_ && length_ < 0 && QFile::exists(file)) length_ = 0;
        return length_ >= 0;
    }
    void play(bool wait) override
    {
        settle();
        if (pos_ >= length_) return;
        if (wait) {   // nowhere to wait for: the playing has ended at once
            pos_ = length_;
            playing_ = false;
            return;
        }
        playing_ = true;
        paused_ = false;
        since_ = clock_();
    }
    void pause() override
    {
        settle();
        // Pausing a stopped device, or one that settle has just found at its end, leaves the mode
        // as it is.
        if (!playing_) return;
        playing_ = false;
        paused_ = true;
    }
    void stop() override
    {
        settle();
        playing_ = paused_ = false;
    }
    bool seek(qint64 ms) override
    {
        if (ms > length_) return false;
        // Must come before pos_ is set: stop settles, and would otherwise add the time played so
        // far to the new position.
        stop();
        pos_ = ms;
        return true;
    }
    qint64 length() const override { return length_; }
    qint64 position() const override
    {
        const_cast<SilentDevice*>(this)->settle();
        return pos_;
    }
    QString mode() const override
    {
        const_cast<SilentDevice*>(this)->settle();
        return playing_ ? QStringLiteral("playing") : paused_ ? QStringLiteral("paused") : QStringLiteral("stopped");
    }

private:
    // Brings the position up to the clock; the end of the file stops it.
    void settle()
    {
        if (!playing_) return;
        const qint64 now = clock_();
        pos_ = std::min(length_, pos_ + (now - since_));
        // Moving the start along keeps the same stretch of time from being counted twice at the
        // next call.
        since_ = now;
        if (pos_ >= length_) playing_ = false;
    }
    Clock clock_;
    std::function<qint64(const QString&)> lengthOf_;
    qint64 length_ = 0;
    qint64 pos_ = 0;
    qint64 since_ = 0;
    bool playing_ = false;
    bool paused_ = false;
};

std::unique_ptr<MciInterpreter>& current()
{
    static std::unique_ptr<MciInterpreter> mci;
    return mci;
}

CommandLog& commandLog()
{
    static CommandLog log;
    return log;
}

} // namespace

std::unique_ptr<MediaDevice> makeSilentDevice(Clock clock, std::function<qint64(const QString&)> lengthOf)
{
    return std::make_unique<SilentDevice>(std::move(clock), std::move(lengthOf));
}

MciInterpreter& mciInterface()
{
    if (!current()) current() = std::make_unique<MciInterpreter>(&makeQtDevice);
    return *current();
}

void setMciInterface(std::unique_ptr<MciInterpreter> mci)
{
    // Replacing the interpreter destroys the old one with its open devices; an alias opened there
    // is unknown to the new one.
    current() = std::move(mci);
}

void setCommandLog(CommandLog log)
{
    commandLog() = std::move(log);
}

MciAnswer mciSendString(const QString& command)
{
    const MciAnswer answer = mciInterface().send(command);
    // The log runs after the command has taken effect, and sees refused commands too.
    if (commandLog()) commandLog()(command, answer);
    return answer;
}

} // namespace sound
