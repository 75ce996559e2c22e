/*
 * Installs a Qt message handler for the object's lifetime and keeps the text of warnings and
 * criticals in it. Qt takes a plain function, so handle() reaches the live object and the handler
 * it replaced through function-local statics, guarded with the list by one mutex.
 */
#pragma once

// The warnings (and criticals) the program's output gets while one lives,
// from any thread, passed on to the output as before. One at a time.
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <mutex>

class SaidInOutput {
public:
    SaidInOutput()
    {
        // Held across the install: a message from another thread waits in handle() until before()
        // is set, so it is still forwarded.
        const std::lock_guard lock(mutex());
        current() = this;
        before() = qInstallMessageHandler(&SaidInOutput::handle);
    }
    ~SaidInOutput()
    {
        const std::lock_guard lock(mutex());
        qInstallMessageHandler(before());
        current() = nullptr;
    }
    SaidInOutput(const SaidInOutput&) = delete;
    SaidInOutput& operator=(const SaidInOutput&) = delete;
    QStringList warnings() const
    {
        const std::lock_guard lock(mutex());
        return warnings_;
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static SaidInOutput*& current()
    {
        static SaidInOutput* c = nullptr;
        return c;
    }
    static QtMessageHandler& before()
    {
        static QtMessageHandler h = nullptr;
        return h;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        QtMessageHandler forward = nullptr;
        {
            const std::lock_guard lock(mutex());
            if (current() && (type == QtWarningMsg || type == QtCriticalMsg)) current()->warnings_ << text;
            forward = before();
        }
        // Outside the lock, so a slow earlier handler does not hold up warnings().
        if (forward) forward(type, context, text);
    }
    QStringList warnings_;
};

