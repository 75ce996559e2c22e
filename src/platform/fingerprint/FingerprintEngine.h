#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

// The fingerprint reader as the fingerprint dialog sees it: start the reader,
// take presses (capture one, or enrol one finger over several presses), hand
// out the template text of the last capture or enrolment, and match a
// template against caches of stored templates filed under the integer IDs
// their rows have. A template is opaque text; the dialog stores it and gives
// it back, it never looks inside.
//
// Events arrive on the thread that owns the engine (the window's), never
// while a call into the engine is running. After start() the engine captures
// presses until beginEnroll() turns them into an enrolment; once that has
// ended (enrolled()), the engine waits for the next beginEnroll().
namespace fingerprint {

class Engine : public QObject {
    Q_OBJECT
public:
    ~Engine() override = default;

    // A tuning value of the engine, set before start(); its meaning is the
    // engine's own.
    virtual void setThreshold(int value) = 0;
    // Connects the reader: 0 when it is there (a reader that fails later,
    // while opening, reports failed()), anything else when it is not.
    virtual int start() = 0;
    // Stops every operation and lets the reader go; harmless when not started.
    virtual void stop() = 0;
    // Starts (or starts again from its first press) an enrolment.
    virtual void beginEnroll() = 0;

    // The template text of the last capture or enrolment.
    virtual QString templateText() const = 0;
    // Read in featureInfo(0): true when the press counts as an enrolment
    // press that another press has to follow.
    virtual bool enrollPressCounts() const = 0;
    // After an enrolment: true when the enrolled finger is of poor quality.
    virtual bool isPoorQuality() = 0;
    // The image of the last press (null when the reader gives none).
    virtual QImage image() const = 0;

    // Template caches: create one (its handle, > 0), free it, file a template
    // under an identifier, and find the identifier a template matches (0 or
    // less when none). `score` is the engine's match level in and the score
    // out; `processed` is how many templates were compared.
    virtual int createCache() = 0;
    virtual void freeCache(int handle) = 0;
    virtual void addToCache(int handle, int id, const QString& templateText) = 0;
    virtual int identify(int handle, const QString& templateText, int& score, int& processed) = 0;

signals:
    // Features of a press were extracted: 0 when they are usable.
    void featureInfo(int quality);
    // A new image of the finger is available through image().
    void imageReceived();
    // An enrolment has ended, successfully or not.
    void enrolled(bool ok);
    // A press has been captured (outside an enrolment).
    void captured(bool ok);
    // The reader stopped working after start() (it could not be opened, or
    // was unplugged); `reason` is for the log.
    void failed(const QString& reason);
};

// The engine windows get: the one over libfprint unless another factory has
// been installed (tests install their scripted engine).
using EngineFactory = std::function<std::unique_ptr<Engine>()>;
std::unique_ptr<Engine> createEngine();
// Installs a factory; an empty one restores the default. Returns the previous.
EngineFactory setEngineFactory(EngineFactory factory);

} // namespace fingerprint
