// GLib's headers come before Qt's: they use "signals" as a name.
#include <fprint.h>

#include "platform/fingerprint/LibfprintEngine.h"

#include <QAbstractEventDispatcher>
#include <QDebug>
#include <QDeadlineTimer>
#include <QMap>
#include <QThread>
#include <QTimer>

namespace fingerprint {

namespace {

// Copies the message, so the GError may be freed once this is built; no error gives an empty text.
struct GErrorText {
    QString text;
    explicit GErrorText(const GError* e) : text(e ? QString::fromUtf8(e->message) : QString()) {}
};

// The end of an operation that stop() or beginEnroll() cancelled: nothing to report to the window.
bool isCancelled(const GError* e) { return e && g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

// A press that was not good enough, or a finger the reader's storage does
// not know: the engine waits for the next press.
bool isRetry(const GError* e)
{
    // Every code of the retry domain counts, but only this one code of the device domain; the
    // others end the run of presses in afterPress().
    return e && (e->domain == FP_DEVICE_RETRY
                 || g_error_matches(e, FP_DEVICE_ERROR, FP_DEVICE_ERROR_DATA_NOT_FOUND));
}

QImage toImage(FpImage* image)
{
    if (!image) return {};
    gsize size = 0;
    const guchar* data = fp_image_get_data(image, &size);
    const int w = int(fp_image_get_width(image)), h = int(fp_image_get_height(image));
    // One byte a pixel and no padding between rows: 100 by 200 pixels need 20000 bytes, and a
    // shorter buffer gives a null image.
    if (!data || w <= 0 || h <= 0 || size < gsize(w) * gsize(h)) return {};
    // The QImage made here only points into the FpImage's buffer; copy() gives it pixels of its
    // own, since the callers let the FpImage go while the picture waits in a queued event.
    return QImage(data, w, h, w, QImage::Format_Grayscale8).copy();
}

} // namespace

// Runs one libfprint operation at a time. start() opens the reader; each finishing callback sets
// `op` back to None, queues its events and, where presses go on, queues next(), which picks the
// following operation. The running operation holds a bare pointer to this object, so stop() has to
// wind it down before the object goes.
struct LibfprintEngine::Impl {
    enum Op { None, Opening, Capturing, Enrolling, Closing };

    LibfprintEngine* q;
    // libfprint and the USB layer under it post to the thread's default
    // context; Qt's event loop runs it when Qt is built over GLib, and the
    // pump does otherwise.
    GMainContext* ctx = g_main_context_ref(g_main_context_default());
    // Looked up once, when the engine is made: with no event dispatcher in the thread yet, the
    // pump does the work.
    const bool qtRunsGlib = QAbstractEventDispatcher::instance()
                            && QAbstractEventDispatcher::instance()->inherits("QEventDispatcherGlib");
    FpContext* fp = nullptr;
    FpDevice* device = nullptr;
    // Belongs to the operation started last; closing the reader takes none.
    GCancellable* cancel = nullptr;
    QTimer pump;
    bool pumping = false;
    // Set just before an operation is started and reset in its finishing callback; next() starts
    // nothing while it is not None.
    Op op = None;
    // True from a successful open until stop(); only then is there something to close.
    bool opened = false;
    // A request kept until startEnroll() takes it, so one made while the reader is opening or
    // capturing is not lost.
    bool wantEnroll = false;
    // Stays true until the next start(), so that a next() still queued from a cancelled operation
    // starts nothing.
    bool stopping = false;
    int stages = 0;

    QString templateText;
    QImage image;
    // The answer of enrollPressCounts(); set just before each featureInfo(), whose handler reads
    // it.
    bool counts = false;
    // The press identified last: its name (the template text handed out)
    // and the cached print it matched, if any.
    QString pressName;
    FpPrint* pressMatch = nullptr;
    // Never reset, so a press name is not given twice by one engine.
    int pressCount = 0;
    bool pressReported = false;  // the running identification has reported its press

    // Handle, then ID, then print, with one reference held for each print. The map is sorted and
    // handles only grow, so last() is the newest cache still there.
    QMap<int, QMap<int, FpPrint*>> caches;
    int nextHandle = 1;

    explicit Impl(LibfprintEngine* engine) : q(engine)
    {
        pump.setInterval(20);
        QObject::connect(&pump, &QTimer::timeout, q, [this] { iterate(); });
    }

    ~Impl()
    {
        // Prints go before the device and the context, which stop() has normally cleared already.
        for (auto& cache : caches) clear(cache);
        setPressMatch(nullptr);
        if (cancel) g_object_unref(cancel);
        if (device) g_object_unref(device);
        if (fp) g_object_unref(fp);
        g_main_context_unref(ctx);
    }

    static void clear(QMap<int, FpPrint*>& cache)
    {
        for (FpPrint* p : cache) g_object_unref(p);
        cache.clear();
    }

    void setPressMatch(FpPrint* match)
    {
        // The new reference is taken before the old one is dropped: the same finger pressed twice
        // gives the same print, which could otherwise be freed in between.
        if (match) g_object_ref(match);
        if (pressMatch) g_object_unref(pressMatch);
        pressMatch = match;
    }

    // Runs whatever libfprint has ready, on our context. Its callbacks only
    // queue the engine's events, so the window's handlers (which may open a
    // modal box) never run inside GLib's dispatch.
    void iterate()
    {
        // With Qt over GLib the window's own loop already runs this context. `pumping` turns away
        // a pass begun inside another.
        if (pumping || qtRunsGlib) return;
        pumping = true;
        g_main_context_push_thread_default(ctx);
        // FALSE means no waiting: what is ready runs, and the window's thread goes on.
        while (g_main_context_iteration(ctx, FALSE)) {}
        g_main_context_pop_thread_default(ctx);
        pumping = false;
    }

    // Bound to the engine object: calls still queued when it is destroyed are dropped with it, so
    // `d` in them is not used afterwards.
    template <typename F>
    void later(F f) { QMetaObject::invokeMethod(q, f, Qt::QueuedConnection); }

    GCancellable* freshCancellable()
    {
        // A cancelled GCancellable stays cancelled, and an operation started with it would end at
        // once; each one therefore gets its own.
        if (cancel) g_object_unref(cancel);
        cancel = g_cancellable_new();
        return cancel;
    }

    // Starts what comes next once the reader is idle: an enrolment when one
    // was asked for, otherwise the identification of the next press.
    void next()
    {
        // May be queued more than once; the first call to find the reader idle starts an
        // operation, and later ones return here.
        if (stopping || !opened || op != None) return;
        // GLib delivers an asynchronous result to the context that was the thread's default when
        // the call began, so ours is pushed around the start.
        g_main_context_push_thread_default(ctx);
        if (wantEnroll) startEnroll();
        else startIdentify();
        g_main_context_pop_thread_default(ctx);
    }

    void fail(const QString& reason)
    {
        qWarning().noquote() << "fingerprint reader:" << reason;
        later([this, reason] { emit q->failed(reason); });
    }

    void startEnroll()
    {
        wantEnroll = false;
        op = Enrolling;
        // Read before the enrolment starts, as onEnrollProgress() compares against it.
        stages = fp_device_get_nr_enroll_stages(device);
        fp_device_enroll(device, fp_print_new(device), freshCancellable(), &Impl::onEnrollProgress, this, nullptr,
                         &Impl::onEnrolled, this);
    }

    static void onEnrollProgress(FpDevice*, gint completed, FpPrint* print, gpointer data, GError* error)
    {
        auto* d = static_cast<Impl*>(data);
        const int quality = error ? 1 : 0;
        // With five stages, completed 4 gives true, as another press must follow; completed 5
        // gives false, as that was the last. A poor press never counts.
        const bool counts = !error && completed < d->stages;
        QImage image = print ? toImage(fp_print_get_image(print)) : QImage();
        d->later([d, quality, counts, image] {
            // The image is stored and announced before featureInfo(); a press without one leaves
            // the earlier image in place.
            if (!image.isNull()) {
                d->image = image;
                emit d->q->imageReceived();
            }
            d->counts = counts;
            emit d->q->featureInfo(quality);
        });
    }

    static void onEnrolled(GObject* source, GAsyncResult* res, gpointer data)
    {
        auto* d = static_cast<Impl*>(data);
        GError* error = nullptr;
        FpPrint* print = fp_device_enroll_finish(FP_DEVICE(source), res, &error);
        // Reset before anything is queued, so that a beginEnroll() from the enrolled() handler
        // finds the reader idle.
        d->op = None;
        if (isCancelled(error)) {
            g_error_free(error);
            d->later([d] { d->next(); });
            return;
        }
        QString text;
        // A print that cannot be serialised leaves `text` empty, just as a failed enrolment does;
        // both end as enrolled(false).
        if (print) {
            guchar* raw = nullptr;
            gsize size = 0;
            GError* serr = nullptr;
            if (fp_print_serialize(print, &raw, &size, &serr)) {
                const QByteArray bytes(reinterpret_cast<const char*>(raw), qsizetype(size));
                // Stored form of a template: serialised print, compressed by qCompress, then
                // Base64. printOf() undoes these steps in reverse, so the two must change together
                // or stored templates become unreadable.
                text = QString::fromLatin1(qCompress(bytes, 9).toBase64());
                g_free(raw);
            } else {
                qWarning().noquote() << "fingerprint reader: cannot store the print:" << GErrorText(serr).text;
                g_clear_error(&serr);
            }
            g_object_unref(print);
        } else {
            qWarning().noquote() << "fingerprint reader: enrolment failed:" << GErrorText(error).text;
        }
        g_clear_error(&error);
        // The reader waits for beginEnroll(); it is idle till then.
        d->later([d, text] {
            // After a failure this clears the text of the earlier capture or enrolment too.
            d->templateText = text;
            emit d->q->enrolled(!text.isEmpty());
        });
    }

    void startIdentify()
    {
        op = Capturing;
        // Tells onIdentified() whether onMatch() has already reported this press.
        pressReported = false;
        // The templates of the cache created last are the ones searched.
        GPtrArray* gallery = g_ptr_array_new_with_free_func(g_object_unref);
        // The gallery takes references of its own, so a cache may be freed while the reader
        // searches. It is filled anew for each press: a template added meanwhile is searched from
        // the next one.
        if (!caches.isEmpty())
            for (FpPrint* p : caches.last()) g_ptr_array_add(gallery, g_object_ref(p));
        // With nothing to search, a plain capture is enough; a reader that cannot capture
        // identifies against an empty gallery.
        if (gallery->len == 0 && fp_device_has_feature(device, FP_DEVICE_FEATURE_CAPTURE))
            fp_device_capture(device, TRUE, freshCancellable(), &Impl::onCaptured, this);
        else
            fp_device_identify(device, gallery, freshCancellable(), &Impl::onMatch, this, nullptr,
                               &Impl::onIdentified, this);
        g_ptr_array_unref(gallery);
    }

    // A press identified (or not) against the gallery.
    void pressed(FpPrint* match, QImage image)
    {
        pressReported = true;
        // The matching was done by the reader. The result is kept here, and identify() only looks
        // up which ID it has.
        setPressMatch(match);
        // The colon is no Base64 character, so a name such as "press:3" cannot be taken for a
        // stored template.
        pressName = QStringLiteral("press:%1").arg(++pressCount);
        const QString name = pressName;
        later([this, name, image] {
            if (!image.isNull()) {
                this->image = image;
                emit q->imageReceived();
            }
            counts = false;
            emit q->featureInfo(0);
            // Set after featureInfo() and before captured(): the handler of captured() is the one
            // that reads the new name.
            templateText = name;
            emit q->captured(true);
        });
    }

    static void onMatch(FpDevice*, FpPrint* match, FpPrint* print, gpointer data, GError* error)
    {
        auto* d = static_cast<Impl*>(data);
        // A poor press is reported here alone; onIdentified() then gets the error as well and just
        // goes on to the next press.
        if (error) {
            d->later([d] {
                d->counts = false;
                emit d->q->featureInfo(1);
            });
            return;
        }
        d->pressed(match, print ? toImage(fp_print_get_image(print)) : QImage());
    }

    static void onIdentified(GObject* source, GAsyncResult* res, gpointer data)
    {
        auto* d = static_cast<Impl*>(data);
        GError* error = nullptr;
        fp_device_identify_finish(FP_DEVICE(source), res, nullptr, nullptr, &error);
        d->op = None;
        // A reader that keeps prints itself may answer a finger it does not
        // know with an error alone: that press matched nothing.
        if (!d->pressReported && g_error_matches(error, FP_DEVICE_ERROR, FP_DEVICE_ERROR_DATA_NOT_FOUND))
            d->pressed(nullptr, QImage());
        d->afterPress(error);
    }

    static void onCaptured(GObject* source, GAsyncResult* res, gpointer data)
    {
        auto* d = static_cast<Impl*>(data);
        GError* error = nullptr;
        FpImage* image = fp_device_capture_finish(FP_DEVICE(source), res, &error);
        d->op = None;
        if (image) {
            // toImage() has copied the pixels, so the image can be let go right after. No gallery
            // was searched, hence no match.
            d->pressed(nullptr, toImage(image));
            g_object_unref(image);
        } else if (isRetry(error)) {
            d->later([d] {
                d->counts = false;
                emit d->q->featureInfo(1);
            });
        }
        d->afterPress(error);
    }

    void afterPress(GError* error)
    {
        // Any other error ends the run of presses: failed() is queued and next() is not.
        if (error && !isCancelled(error) && !isRetry(error)) {
            fail(GErrorText(error).text);
            g_error_free(error);
            return;
        }
        g_clear_error(&error);
        // Queued behind the press's own events, so the window hears of this press before the
        // reader is started for another.
        later([this] { next(); });
    }

    static void onOpened(GObject* source, GAsyncResult* res, gpointer data)
    {
        auto* d = static_cast<Impl*>(data);
        GError* error = nullptr;
        d->op = None;
        if (!fp_device_open_finish(FP_DEVICE(source), res, &error)) {
            // A cancelled opening is stop()'s doing and is not reported as a failure.
            if (!isCancelled(error)) d->fail(GErrorText(error).text);
            g_error_free(error);
            return;
        }
        d->opened = true;
        // Starts the enrolment if beginEnroll() was called while the reader was opening.
        d->later([d] { d->next(); });
    }

    // Runs our context until `done`, for at most two seconds: the window is
    // closing and the reader has to be let go first.
    template <typename Done>
    void waitFor(Done done)
    {
        const QDeadlineTimer deadline(2000);
        g_main_context_push_thread_default(ctx);
        while (!done() && !deadline.hasExpired()) {
            // Sleeps only when nothing was ready, so that waiting does not keep the processor
            // busy.
            if (!g_main_context_iteration(ctx, FALSE)) QThread::msleep(5);
        }
        g_main_context_pop_thread_default(ctx);
    }
};

LibfprintEngine::LibfprintEngine() : d(std::make_unique<Impl>(this)) {}

// Called while `d` and the engine are still whole, as the callbacks it waits for use both.
LibfprintEngine::~LibfprintEngine() { stop(); }

void LibfprintEngine::setThreshold(int) {}

int LibfprintEngine::start()
{
    // Already started: the reader in hand is kept.
    if (d->device) return 0;
    d->stopping = false;
    g_main_context_push_thread_default(d->ctx);
    d->fp = fp_context_new();
    GPtrArray* devices = fp_context_get_devices(d->fp);
    // The first reader found is used. The list belongs to the context, so a reference of our own
    // is taken.
    if (devices && devices->len > 0) d->device = FP_DEVICE(g_object_ref(g_ptr_array_index(devices, 0)));
    if (d->device) {
        d->op = Impl::Opening;
        fp_device_open(d->device, d->freshCancellable(), &Impl::onOpened, d.get());
    }
    g_main_context_pop_thread_default(d->ctx);
    if (!d->device) {
        qWarning() << "fingerprint reader: none found";
        return 1;
    }
    // The opening is still under way when 0 is returned; its callback needs the pump to arrive.
    d->pump.start();
    return 0;
}

void LibfprintEngine::stop()
{
    if (!d->device) return;
    d->stopping = true;
    d->pump.stop();
    // Cancelling only asks: the operation is over once its callback has run, which the wait below
    // lets happen now that the pump is stopped.
    if (d->cancel) g_cancellable_cancel(d->cancel);
    d->waitFor([this] { return d->op == Impl::None; });
    if (d->opened) {
        bool closed = false;
        d->op = Impl::Closing;
        g_main_context_push_thread_default(d->ctx);
        fp_device_close(d->device, nullptr,
                        [](GObject* source, GAsyncResult* res, gpointer data) {
                            fp_device_close_finish(FP_DEVICE(source), res, nullptr);
                            *static_cast<bool*>(data) = true;
                        },
                        &closed);
        g_main_context_pop_thread_default(d->ctx);
        d->waitFor([&closed] { return closed; });
        d->opened = false;
    }
    // The close callback sets only its flag, so `op` is reset here.
    d->op = Impl::None;
    // Cleared to null, which lets start() look for a reader anew.
    g_clear_object(&d->device);
    g_clear_object(&d->fp);
}

void LibfprintEngine::beginEnroll()
{
    // Set before the cancel: whether the capture ends cancelled or with a press just made, the
    // next() after it finds the request.
    d->wantEnroll = true;
    if (d->op == Impl::Capturing && d->cancel) g_cancellable_cancel(d->cancel);  // next() follows the cancel
    else d->later([this] { d->next(); });
}

QString LibfprintEngine::templateText() const { return d->templateText; }
bool LibfprintEngine::enrollPressCounts() const { return d->counts; }
// libfprint judges a print's quality while it enrols (a poor press is retried).
bool LibfprintEngine::isPoorQuality() { return false; }
QImage LibfprintEngine::image() const { return d->image; }

int LibfprintEngine::createCache()
{
    const int handle = d->nextHandle++;
    d->caches.insert(handle, {});
    return handle;
}

void LibfprintEngine::freeCache(int handle)
{
    // An unknown handle is ignored, here and in addToCache().
    auto it = d->caches.find(handle);
    if (it == d->caches.end()) return;
    Impl::clear(*it);
    d->caches.erase(it);
}

static FpPrint* printOf(const QString& text)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // qCompress puts a length of four bytes in front, so anything shorter is no template: "AAAA"
    // decodes to three bytes and is refused.
    if (!decoded || decoded.decoded.size() < 4) return nullptr;
    const QByteArray raw = qUncompress(decoded.decoded);
    if (raw.isEmpty()) return nullptr;
    GError* error = nullptr;
    FpPrint* p = fp_print_deserialize(reinterpret_cast<const guchar*>(raw.constData()), gsize(raw.size()), &error);
    g_clear_error(&error);
    // A floating reference belongs to no one yet; sinking it gives callers one they must unref.
    if (p && g_object_is_floating(p)) g_object_ref_sink(p);
    return p;
}

void LibfprintEngine::addToCache(int handle, int id, const QString& templateText)
{
    auto it = d->caches.find(handle);
    if (it == d->caches.end()) return;
    FpPrint* p = printOf(templateText);
    // Unreadable text is left out without a word, so `processed` in identify() counts the prints
    // filed, not the rows offered.
    if (!p) return;
    // A print of another kind of reader cannot be matched on this one.
    if (d->device && !fp_print_compatible(p, d->device)) {
        g_object_unref(p);
        return;
    }
    // The map holds bare pointers: the print filed under this ID before must be released before it
    // is overwritten.
    if (FpPrint* old = it->value(id)) g_object_unref(old);
    it->insert(id, p);
}

int LibfprintEngine::identify(int handle, const QString& templateText, int& score, int& processed)
{
    const QMap<int, FpPrint*> cache = d->caches.value(handle);
    // The size of the cache, even when the search stops early or has nothing to look for.
    processed = int(cache.size());
    FpPrint* wanted = nullptr;
    bool owned = false;
    // The last press is known by its name and its match is borrowed. An older press's name goes to
    // printOf(), which refuses it, and so finds nothing.
    if (!d->pressName.isEmpty() && templateText == d->pressName) {
        wanted = d->pressMatch;
    } else {
        wanted = printOf(templateText);
        owned = wanted != nullptr;
    }
    int found = 0;
    // Compared by content, so a match is also found in another cache holding the same template.
    // With prints under 7 and 9 and a press that matched the second, this gives 9, a score of 100
    // and `processed` 2.
    if (wanted)
        for (auto it = cache.cbegin(); it != cache.cend() && !found; ++it)
            if (fp_print_equal(it.value(), wanted)) found = it.key();
    if (owned) g_object_unref(wanted);
    // The level passed in is not used; the score is all or nothing.
    score = found ? 100 : 0;
    return found;
}

} // namespace fingerprint
