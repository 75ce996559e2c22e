#pragma once

#include "platform/dialogs/MessageBoxes.h"

#include <QList>
#include <QQueue>
#include <QStringList>
#include <functional>

// Stands in for the windows of every box while a test runs: it records each
// box shown and answers from a queue. A box with no answer queued is an
// unexpected box: it is recorded, answered with its last button (No, Cancel)
// so the code under test goes on, and failed in verify(). A notice
// (box::Notify) is recorded, takes no answer and is closed at once, unless
// held (holdNotices).
class ScriptedBoxes : public box::Presenter {
public:
    ScriptedBoxes();
    ~ScriptedBoxes() override;

    // Queue the next answers (box::vbYes …, or for input boxes the text).
    ScriptedBoxes& answer(int button);
    ScriptedBoxes& answerText(const QString& text);

    box::Reply present(const box::Request& request) override;
    // Notices withdrawn, by their topic.
    void withdraw(const QString& topic) override { withdrawn_ << topic; }
    const QStringList& withdrawn() const { return withdrawn_; }

    // Runs `f` as each box is shown, before it is answered (what the
    // program has done by the time the cashier reads it).
    void onShown(std::function<void(const box::Request&)> f) { onShown_ = std::move(f); }
    // While on, a command's box saying the connection is still away (told
    // at once while the station's try to log in again goes on beside the
    // window) is answered as the cashier answers it, OK, and counted apart
    // rather than among shown(): the cashier gives the command again a moment
    // later (commandAsACashier in AsACashier.h). Every other box, one telling
    // the same outright, is shown and answered as before.
    void answerStillAway(bool on) { answerStillAway_ = on; }
    int stillAwayAnswered() const { return stillAwayAnswered_; }

    // While on, a notice's `closed` waits for closeNotices(), as it waits
    // for the cashier's reading; off (the default), it runs at once.
    void holdNotices(bool on) { holdNotices_ = on; }
    // Closes the notices held, the oldest first, each as the cashier does.
    void closeNotices();
    int noticesHeld() const { return int(held_.size()); }

    const QList<box::Request>& shown() const { return shown_; }
    QStringList texts() const;
    const box::Request& last() const { return shown_.last(); }
    void clear();
    // True when every box was expected and every queued answer was used;
    // otherwise `why` says what went wrong.
    bool verify(QString* why = nullptr) const;

private:
    struct Scripted { bool isText; int button; QString text; };
    QQueue<Scripted> queue_;
    QList<box::Request> shown_;
    QStringList unexpected_;
    QStringList withdrawn_;
    std::function<void(const box::Request&)> onShown_;
    bool answerStillAway_ = false;
    bool holdNotices_ = false;
    QList<std::function<void()>> held_;
    int stillAwayAnswered_ = 0;
    box::Presenter* previous_;
};

// In a QtTest function: fails the test when the boxes went other than scripted.
#define VERIFY_BOXES(boxes) do { QString why_; QVERIFY2((boxes).verify(&why_), qPrintable(why_)); } while (0)
