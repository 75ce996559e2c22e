#include "platform/sound/Mmedia.h"

#include <QCoreApplication>
#include <QDir>
#include <QSoundEffect>
#include <QUrl>

namespace sound {

namespace {

PlayHook& playHook()
{
    static PlayHook hook;
    return hook;
}

} // namespace

void setPlayHook(PlayHook hook)
{
    playHook() = std::move(hook);
}

QString besideProgram(const QString& relative)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(relative);
}

Mmedia::Mmedia() = default;

Mmedia::~Mmedia()
{
    mmClose();
}

void Mmedia::mmOpen(const QString& file)
{
    mmClose();
    if (!file.right(3).toUpper().startsWith(QLatin1String("WAV"))) return;
    file_ = file;
    if (playHook()) return;
    effect_ = std::make_unique<QSoundEffect>();
    effect_->setSource(QUrl::fromLocalFile(file));
}

void Mmedia::mmPlay()
{
    if (file_.isEmpty()) return;
    if (playHook()) {
        playHook()(file_);
        return;
    }
    if (effect_) effect_->play();
}

void Mmedia::mmClose()
{
    if (effect_) effect_->stop();
    effect_.reset();
    file_.clear();
}

} // namespace sound
