#pragma once

#include "platform/fingerprint/FingerprintEngine.h"

#include <memory>

// The engine over libfprint, for the readers libfprint drives: the first
// reader found is opened. libfprint works asynchronously on the thread's
// default GLib context, which Qt's event loop runs (or, when Qt does not run
// over GLib, a QTimer of the engine), so a press never blocks the window.
//
// libfprint does not compare two templates away from the reader: a press
// outside an enrolment is identified on the reader against the templates
// of the cache created last, and identify() then answers from that result
// (the captured template text names the press). A template given to
// identify() that is not such a press (a new enrolment) matches only a
// cached template of the same print; readers that keep prints themselves
// refuse a finger enrolled twice during the enrolment.
//
// Template text: libfprint's serialised print, compressed, in base64.
namespace fingerprint {

class LibfprintEngine : public Engine {
    Q_OBJECT
public:
    LibfprintEngine();
    ~LibfprintEngine() override;

    void setThreshold(int value) override;
    int start() override;
    void stop() override;
    void beginEnroll() override;
    QString templateText() const override;
    bool enrollPressCounts() const override;
    bool isPoorQuality() override;
    QImage image() const override;
    int createCache() override;
    void freeCache(int handle) override;
    void addToCache(int handle, int id, const QString& templateText) override;
    int identify(int handle, const QString& templateText, int& score, int& processed) override;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace fingerprint
