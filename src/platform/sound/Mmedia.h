#pragma once

#include <QString>
#include <QTime>
#include <functional>

// The sound player of the windows: opens one sound or video file and plays,
// pauses, stops and seeks it, by command strings sent to the media command
// interface (MciBackend.h). Every failure (no file, no device, a refused
// command) is silent: a warning sound is never worth an error.
namespace sound {

class Mmedia {
public:
    Mmedia();
    // Releases the device still open: nothing else could reach it any more.
    // A sound still playing is not cut: it plays to its end and its device
    // is closed then (see closeDevicesPlayedOut).
    ~Mmedia();
    Mmedia(const Mmedia&) = delete;
    Mmedia& operator=(const Mmedia&) = delete;

    // Closes the open device, then opens `file` by its ending: wav as
    // Waveaudio, avi as AviVideo, mid as Sequencer (any case); any other
    // ending opens nothing. The device counts as open even when the interface
    // refused it, until mmClose or the next mmOpen.
    void mmOpen(const QString& file);
    // Closes the open device; nothing when none is open.
    void mmClose();
    void mmPause();
    // Plays from the current position; waits until the end when wait() is set.
    void mmPlay();
    void mmStop();
    // Moves the current position (in the device's unit: milliseconds). Sent
    // even with no device open, which the interface refuses.
    void mmSeek(float position);

    // The file of the open device as given to mmOpen; "" when none is open.
    const QString& filename() const { return file_; }
    const QString& openedFile() const { return file_; }
    void setFilename(const QString& file) { mmOpen(file); }
    bool wait() const { return wait_; }
    void setWait(bool waitValue) { wait_ = waitValue; }
    // 0 with no device open or no answer.
    float length() const;
    float position() const;
    void setPosition(float position) { mmSeek(position); }
    // The device's mode word ("playing", "paused", "stopped"); "" with none.
    QString status() const;

    // The name the interface knows the open device by: the file's ending as
    // written, the minute of opening and this object's own number, so two
    // players opened in one minute never share a device. "" when closed.
    const QString& alias() const { return alias_; }

private:
    QString ask(const char* what) const;
    QString file_;
    QString alias_;
    bool wait_ = false;
    int number_;
};

// Tests hear nothing: with a hook set, mmPlay hands it the opened file and
// no command reaches the interface. An empty hook restores playing.
using PlayHook = std::function<void(const QString& file)>;
void setPlayHook(PlayHook hook);

// The devices of players dropped while playing: each is closed once it has
// played to its end. A timer of the event loop checks each one when its end
// is due; tests turn their clock and call this instead, which closes every
// kept device that no longer plays. Returns how many are still kept.
int closeDevicesPlayedOut();

// The time of day whose minute goes into the alias; tests set their own. An
// empty function restores the clock.
void setTimeOfDay(std::function<QTime()> now);

// The leading decimal number of an answer (blanks before it skipped); 0 when
// it starts with none.
float leadingNumber(const QString& text);

// The file `relative` ("Wave/…") in the program's folder.
QString besideProgram(const QString& relative);

} // namespace sound
