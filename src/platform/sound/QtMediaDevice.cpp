#include "platform/sound/MciBackend.h"

#include <QApplication>
#include <QAudioOutput>
#include <QEventLoop>
#include <QFileInfo>
#include <QLibrary>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <QVideoWidget>
#include <algorithm>

namespace sound {

namespace {

// Qt's media framework plug-in crashes on building a player when the
// framework lacks its playing element (a machine without the base plug-ins).
// Asking the framework first turns that into a device that cannot open.
bool mediaFrameworkCanPlay()
{
    static const bool can = [] {
        QLibrary gst(QStringLiteral("gstreamer-1.0"), 0);
        using InitCheck = int (*)(int*, char***, void**);
        using Find = void* (*)(const char*);
        using Unref = void (*)(void*);
        const auto init = reinterpret_cast<InitCheck>(gst.resolve("gst_init_check"));
        const auto find = reinterpret_cast<Find>(gst.resolve("gst_element_factory_find"));
        const auto unref = reinterpret_cast<Unref>(gst.resolve("gst_object_unref"));
        // Another media back end than this framework: nothing to ask.
        if (!init || !find || !unref) return true;
        if (!init(nullptr, nullptr, nullptr)) return false;
        void* factory = find("playbin");
        if (!factory) return false;
        unref(factory);
        return true;
    }();
    return can;
}

// A device over QMediaPlayer. Wave sound and MIDI sequences play through the
// audio output (MIDI by the media framework's synthesiser); video shows in a
// window of its own while it plays.
class QtMediaDevice final : public MediaDevice {
public:
    bool open(const QString& file, const QString& type) override
    {
        if (!QFileInfo(file).isFile()) return false;
        player_ = std::make_unique<QMediaPlayer>();
        player_->setAudioOutput(&output_);
        // A video window needs a widget application; elsewhere only the sound plays.
        if (type == QLatin1String("AVIVIDEO") && qobject_cast<QApplication*>(QCoreApplication::instance())) {
            video_ = std::make_unique<QVideoWidget>();
            video_->setWindowTitle(QFileInfo(file).fileName());
            player_->setVideoOutput(video_.get());
        }
        player_->setSource(QUrl::fromLocalFile(file));
        // The open command waits until the media is loaded or refused. A
        // MIDI sequence loads the synthesiser's sound font first, which takes
        // seconds on a busy machine: the bound is only for a framework that
        // never answers.
        QEventLoop loop;
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        QObject::connect(player_.get(), &QMediaPlayer::mediaStatusChanged, &loop, [&] {
            const auto s = player_->mediaStatus();
            if (s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::InvalidMedia) loop.quit();
        });
        QObject::connect(player_.get(), &QMediaPlayer::errorOccurred, &loop, &QEventLoop::quit);
        if (player_->mediaStatus() == QMediaPlayer::LoadingMedia) loop.exec();
        return player_->error() == QMediaPlayer::NoError
            && player_->mediaStatus() != QMediaPlayer::InvalidMedia;
    }
    void play(bool wait) override
    {
        if (video_) video_->show();
        pausedByStop_ = false;
        player_->play();
        if (pending_ >= 0) player_->setPosition(pending_);
        pending_ = -1;
        if (!wait) return;
        QEventLoop loop;
        // A device that never reports its end must not hold the window for ever.
        QTimer::singleShot(std::max<qint64>(0, length() - position()) + 5000, &loop, &QEventLoop::quit);
        QObject::connect(player_.get(), &QMediaPlayer::playbackStateChanged, &loop, [&] {
            if (player_->playbackState() != QMediaPlayer::PlayingState) loop.quit();
        });
        QObject::connect(player_.get(), &QMediaPlayer::errorOccurred, &loop, &QEventLoop::quit);
        if (player_->playbackState() == QMediaPlayer::PlayingState) loop.exec();
    }
    void pause() override
    {
        if (player_->playbackState() != QMediaPlayer::PlayingState) return;
        pausedByStop_ = false;
        player_->pause();
    }
    void stop() override
    {
        // Stopping keeps the position, as the interface's stop does.
        const qint64 at = player_->position();
        player_->pause();
        pausedByStop_ = true;
        player_->setPosition(at);
    }
    bool seek(qint64 ms) override
    {
        if (ms > length()) return false;
        player_->pause();
        pausedByStop_ = true;
        player_->setPosition(ms);
        // Some streams (MIDI sequences) take no seek before they first play:
        // the position is held and taken up by the next play.
        pending_ = player_->position() == ms ? -1 : ms;
        return true;
    }
    qint64 length() const override { return player_->duration(); }
    qint64 position() const override { return pending_ >= 0 ? pending_ : player_->position(); }
    QString mode() const override
    {
        switch (player_->playbackState()) {
        case QMediaPlayer::PlayingState: return QStringLiteral("playing");
        case QMediaPlayer::PausedState:
            return pausedByStop_ ? QStringLiteral("stopped") : QStringLiteral("paused");
        case QMediaPlayer::StoppedState: break;
        }
        return QStringLiteral("stopped");
    }

private:
    // The player goes first on destruction: it holds the other two.
    std::unique_ptr<QVideoWidget> video_;
    QAudioOutput output_;
    std::unique_ptr<QMediaPlayer> player_;   // built by open, which may find no framework
    bool pausedByStop_ = false;
    qint64 pending_ = -1;   // a seek not yet taken by the stream
};

} // namespace

std::unique_ptr<MediaDevice> makeQtDevice()
{
    if (!mediaFrameworkCanPlay()) return nullptr;
    return std::make_unique<QtMediaDevice>();
}

} // namespace sound
