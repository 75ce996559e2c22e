#pragma once

#include <QString>
#include <functional>
#include <map>
#include <memory>

// The media command interface the player talks to: command strings in, an
// answer text and a result code out. Commands understood:
//   Open <file or "file with blanks"> ALIAS <alias> TYPE <type> [wait]
//   Close|Pause|Stop <alias>      Play <alias> [wait]
//   Seek <alias> to <position>    Status <alias> length|position|mode
// Types are Waveaudio, AviVideo and Sequencer. Lengths and positions are in
// milliseconds; the mode word is "playing", "paused" or "stopped".
namespace sound {

struct MciAnswer {
    int code = 0;      // 0 accepted; anything else refused
    QString text;      // the answer of a status question, "" otherwise
};

// Result codes of a refused command.
enum MciError : int {
    MciUnknownCommand = 1,
    MciBadDevice = 2,         // no device of that alias
    MciAliasInUse = 3,        // an open device already has that alias
    MciCannotOpen = 4,        // file missing or unplayable
    MciOutOfRange = 5,        // a seek beyond the end
    MciBadParameter = 6,
};

// One open device: plays its file somewhere (or nowhere, in tests).
class MediaDevice {
public:
    virtual ~MediaDevice() = default;
    // Opens `file` as `type`; false when it cannot be played.
    virtual bool open(const QString& file, const QString& type) = 0;
    // Plays from the current position; with `wait`, returns when it ended.
    virtual void play(bool wait) = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    // Moves the position and stops; false when beyond the length.
    virtual bool seek(qint64 ms) = 0;
    virtual qint64 length() const = 0;
    virtual qint64 position() const = 0;
    virtual QString mode() const = 0;
};

using DeviceFactory = std::function<std::unique_ptr<MediaDevice>()>;

// The interpreter of the command strings above, keeping the open devices by
// alias. The devices themselves come from the factory.
class MciInterpreter {
public:
    explicit MciInterpreter(DeviceFactory factory);
    ~MciInterpreter();
    MciAnswer send(const QString& command);
    int openDevices() const { return int(devices_.size()); }

private:
    MciAnswer open(const QString& rest);
    DeviceFactory factory_;
    std::map<QString, std::unique_ptr<MediaDevice>> devices_;   // key: alias upper-cased
};

// Milliseconds from any fixed start; tests turn it by hand.
using Clock = std::function<qint64()>;

// A device that plays nowhere: mode and position follow `clock`. The length
// comes from `lengthOf` (by default a wave file's header; 0 for the rest).
std::unique_ptr<MediaDevice> makeSilentDevice(Clock clock,
                                              std::function<qint64(const QString&)> lengthOf = {});
// The length in milliseconds a wave file's header states; -1 when the file
// is missing or no wave file.
qint64 waveLength(const QString& file);

// The device that really plays, over Qt Multimedia.
std::unique_ptr<MediaDevice> makeQtDevice();

// The interpreter every player sends to. By default it plays through Qt
// Multimedia; tests install one over silent devices.
MciInterpreter& mciInterface();
void setMciInterface(std::unique_ptr<MciInterpreter> mci);   // null: the default again

// Every command sent, with its answer, goes here as well when set (tests).
using CommandLog = std::function<void(const QString& command, const MciAnswer& answer)>;
void setCommandLog(CommandLog log);

// The one entry the player uses: sends the command and logs it.
MciAnswer mciSendString(const QString& command);

} // namespace sound
