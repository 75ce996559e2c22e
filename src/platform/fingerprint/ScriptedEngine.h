#pragma once

#include "platform/fingerprint/FingerprintEngine.h"

#include <QList>
#include <QMap>
#include <QStringList>

// An engine without a reader, driven by a test: press() stands for a finger
// on the glass. A finger is a name; its template text is the name itself, and
// a template matches the cached templates equal to it. An enrolment takes
// `enrollCount` presses of one finger; presses of different fingers make it
// fail. It records what the window asked of it.
namespace fingerprint {

class ScriptedEngine : public Engine {
    Q_OBJECT
public:
    ~ScriptedEngine() override { if (last == this) last = nullptr; }

    // Script.
    int startResult = 0;       // start()'s answer
    int enrollCount = 3;
    bool poorQuality = false;  // isPoorQuality()'s answer

    // A press of `finger`; a non-zero `quality` is an unusable press (its
    // feature event only).
    void press(const QString& finger, int quality = 0);
    // The reader gives up (unplugged).
    void fail(const QString& reason = QStringLiteral("unplugged")) { emit failed(reason); }

    // Record.
    bool started = false;
    bool stopped = false;
    int threshold = -1;
    int enrolmentsBegun = 0;
    int cachesCreated = 0;
    QList<int> cachesFreed;
    int identifyCalls = 0;
    int lastScore = -1;           // the score passed in by the last identify()
    bool enrolling() const { return enrolling_; }
    // The live caches: handle → (identifier → template).
    QMap<int, QMap<int, QString>> caches;

    void setThreshold(int value) override { threshold = value; }
    int start() override;
    void stop() override;
    void beginEnroll() override;
    QString templateText() const override { return template_; }
    bool enrollPressCounts() const override { return counts_; }
    bool isPoorQuality() override { return poorQuality; }
    QImage image() const override { return image_; }
    int createCache() override;
    void freeCache(int handle) override;
    void addToCache(int handle, int id, const QString& templateText) override;
    int identify(int handle, const QString& templateText, int& score, int& processed) override;

    // Makes createEngine() hand out engines made by `make` for the rest of
    // the test; the engine last handed out is in `last`.
    static inline ScriptedEngine* last = nullptr;
    static void install(std::function<void(ScriptedEngine&)> make = {});

private:
    bool enrolling_ = false;
    bool counts_ = false;
    QStringList presses_;
    QString template_;
    QImage image_;
    int nextHandle_ = 1;
};

} // namespace fingerprint
