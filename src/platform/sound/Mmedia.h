#pragma once

#include <QString>
#include <functional>
#include <memory>

class QSoundEffect;

// The sound player of the windows: opens one file, plays it without waiting
// and closes it. Only wave files are played; any other kind opens nothing.
// Every failure (no file, no sound device) is silent: a warning sound is
// never worth an error.
namespace sound {

class Mmedia {
public:
    Mmedia();
    ~Mmedia();
    Mmedia(const Mmedia&) = delete;
    Mmedia& operator=(const Mmedia&) = delete;

    // Closes a file still open, then opens `file` when it ends in "wav"
    // (any case).
    void mmOpen(const QString& file);
    // Starts playing the opened file and returns at once.
    void mmPlay();
    // Closes the opened file; nothing when none is open.
    void mmClose();

    const QString& openedFile() const { return file_; }

private:
    QString file_;
    std::unique_ptr<QSoundEffect> effect_;
};

// Tests hear nothing: with a hook set, mmPlay hands it the opened file
// instead of a sound device. An empty hook restores playing.
using PlayHook = std::function<void(const QString& file)>;
void setPlayHook(PlayHook hook);

// The file `relative` ("Wave/…") in the program's folder.
QString besideProgram(const QString& relative);

} // namespace sound
