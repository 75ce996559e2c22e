/*
 * Plays a fingerprint reader from code: press() emits the engine's signals in turn, and the state
 * it sets before each one is what the getters return to a connected slot. Nothing comes of a press
 * until start() has succeeded. beginEnroll() turns presses from single captures into collected
 * ones until the enrolment completes or stop() ends it, while the caches live on regardless of
 * either.
 */
#include "platform/fingerprint/ScriptedEngine.h"

#include <QPainter>

namespace fingerprint {

int ScriptedEngine::start()
{
    started = startResult == 0;
    return startResult;
}

void ScriptedEngine::stop()
{
    stopped = true;
    started = false;
    enrolling_ = false;
}

void ScriptedEngine::beginEnroll()
{
    ++enrolmentsBegun;
    enrolling_ = true;
    presses_.clear();
}

void ScriptedEngine::press(const QString& finger, int quality)
{
    if (!started) return;
    // Settled before featureInfo goes out, so a slot asking enrollPressCounts() gets the answer
    // for this press. With enrollCount 3, good presses one and two count and the third, which
    // completes the enrolment, does not.
    const bool last = enrolling_ && presses_.size() + 1 >= enrollCount;
    counts_ = enrolling_ && quality == 0 && !last;
    emit featureInfo(quality);
    if (quality != 0) return;

    image_ = QImage(224, 250, QImage::Format_Grayscale8);
    image_.fill(Qt::white);
    QPainter p(&image_);
    p.drawText(image_.rect(), Qt::AlignCenter, finger.left(20));
    p.end();
    emit imageReceived();

    if (!enrolling_) {
        template_ = finger;
        emit captured(true);
        return;
    }
    presses_ << finger;
    if (!last) return;
    enrolling_ = false;
    const bool same = presses_.count(presses_.first()) == presses_.size();
    template_ = same ? finger : QString();
    emit enrolled(same);
}

int ScriptedEngine::createCache()
{
    ++cachesCreated;
    caches.insert(nextHandle_, {});
    return nextHandle_++;
}

void ScriptedEngine::freeCache(int handle)
{
    cachesFreed << handle;
    caches.remove(handle);
}

void ScriptedEngine::addToCache(int handle, int id, const QString& templateText)
{
    if (caches.contains(handle)) caches[handle].insert(id, templateText);
}

int ScriptedEngine::identify(int handle, const QString& templateText, int& score, int& processed)
{
    ++identifyCalls;
    lastScore = score;
    // An unknown handle yields an empty map, hence 0 processed and result 0. Identifiers are tried
    // in ascending order, so the lowest wins among equal templates.
    const QMap<int, QString> cache = caches.value(handle);
    processed = int(cache.size());
    for (auto it = cache.cbegin(); it != cache.cend(); ++it)
        if (it.value() == templateText) return it.key();
    return 0;
}

void ScriptedEngine::install(std::function<void(ScriptedEngine&)> make)
{
    setEngineFactory([make] {
        auto engine = std::make_unique<ScriptedEngine>();
        if (make) make(*engine);
        last = engine.get();
        return engine;
    });
}

} // namespace fingerprint
