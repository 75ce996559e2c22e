#include "commitoutcome/KeptCommits.h"

#include "commitoutcome/CommitOutcome.h"
#include "commitoutcome/KeptShared.h"
#include "commitoutcome/KeptStore.h"
#include "core/LoginState.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>
#include <QtDebug>
#include <atomic>

// The keep of an operation told "not known", and what the program asks of
// the memory (KeptMemory.cpp): the station's pass is in KeptPass.cpp, a
// press in KeptPress.cpp.

using namespace kept;

// ---- the kept commits ---------------------------------------------------------

QString KeptCommits::keep(db::Database& db, const CommitParticulars& request, const CommitOutcomeUnknown& unknown,
                          const QString& caption, const QJsonObject& slip, const QString& told)
{
    KeptCommit k;
    k.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    k.particulars = request;
    k.caption = caption;
    k.madeAt = unknown.madeAt().isEmpty() ? wsclock::nowText() : unknown.madeAt();
    k.till = PCName;
    k.cashier = CurUserCode;
    k.slip = slip;
    k.station = theStore().station();
    k.lostHere = true;
    if (!unknown.commit() || unknown.commit()->mark.isEmpty()) {
        // Nothing to look up: only a person can tell. Kept until its row is
        // in the log.
        k.state = KeptCommit::State::LogOnly;
        k.venue = venueOf(db);
        entries() << k;
        save();
        logUnknown(db, k.id);
        return KeptUntraceableText(k);
    }
    k.commit = *unknown.commit();
    k.commit.madeAt = k.madeAt;
    k.venue = venueOf(db);
    k.cannotTell = unknown.cannotTell();
    // Told in the box that follows.
    k.cannotTellTold = k.cannotTell != CannotTellWhy::None;
    k.keysGone = k.cannotTellTold && unknown.keysGone();
    if (k.cannotTellTold) (k.keysGone ? k.keysGoneTold : k.cannotTellsTold) = 1u << int(k.cannotTell);
    // A new one on the subject: an older found in is no longer "just".
    entries().removeIf([&](const KeptCommit& e) {
        return e.state == KeptCommit::State::FoundIn && isOn(e, request.kind, request.subject);
    });
    entries() << k;
    // On disk before the cashier reads of it: a station ended with the box
    // still open tells it at its next login.
    const bool stored = save();
    const bool flushed = !theStore().notFlushed();
    const QString why = theStore().lastError();
    // The server is away as a rule: the row then waits for the next pass.
    logUnknown(db, k.id);
    QString text = k.cannotTell != CannotTellWhy::None ? KeptCannotTellText(k) : told.isEmpty() ? unknown.text() : told;
    if (!stored)
        text += KeptNotStoredText(k, why);
    else if (!flushed)
        text += KeptNotFlushedText(k, why);
    return text;
}

void KeptCommits::keepAndTell(db::Database& db, const CommitParticulars& request, const CommitOutcomeUnknown& unknown,
                              const QString& caption, const QJsonObject& slip, const QString& told)
{
    const QString text = keep(db, request, unknown, caption, slip, told);
    box::MsgBox(text, box::vbExclamation, caption);
}

void KeptCommits::done(const CommitParticulars& request)
{
    lastDone().insert(subjectKey(request), wsclock::now());
    const qsizetype before = entries().size();
    entries().removeIf([&](const KeptCommit& k) {
        return k.state == KeptCommit::State::FoundIn && !isSpent(k) && k.particulars.sameSubject(request);
    });
    if (entries().size() != before) save();
}

bool KeptCommits::isOpen(const QString& kind, const QString& subject)
{
    for (const KeptCommit& k : std::as_const(entries()))
        if (k.state == KeptCommit::State::Open && isOn(k, kind, subject))
            return true;
    return false;
}

QList<KeptCommit> KeptCommits::all()
{
    return entries();
}

void KeptCommits::handle(const QString& kind, Handling handling)
{
    handlings().insert(kind, std::move(handling));
}

void KeptCommits::setSupervisor(std::function<QString(const QString& caption)> authorise)
{
    supervisor() = std::move(authorise);
}

void KeptCommits::setStore(const QString& path, const QString& former)
{
    theStore().open(path, former);
    entries() = theStore().load(PCName);
    noteTaken();
}

QString KeptCommits::store()
{
    return theStore().path();
}

QString KeptCommits::defaultStore()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("KeptCommits.json"));
}

QString KeptCommits::formerStore()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("KeptCommits.json"));
}

void KeptCommits::reload()
{
    entries() = theStore().load(PCName);
    noteTaken();
}

void KeptCommits::clear()
{
    entries().clear();
    lastDone().clear();
    save();
}

QStringList KeptCommits::setAside()
{
    return theStore().setAside();
}

bool AskKeptSlip(const KeptCommit& kept)
{
    return box::MsgBox(KeptSlipQuestion(kept), box::vbYesNo | box::vbQuestion | box::vbDefaultButton1, kept.caption)
        == box::vbYes;
}

