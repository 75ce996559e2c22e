#pragma once

#include "commitoutcome/CommitLookUp.h"
#include "commitoutcome/CommitTexts.h"
#include "platform/money/Money.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

class CommitOutcomeUnknown;
class QTimer;

// The money operations told "not known" (a COMMIT whose answer was lost, the
// server still away when the cashier stopped waiting), kept until the
// station knows what became of them, and told then.
//
// A kept commit is about one request: its kind, what it was about (the
// subject: a card, a tag, a record, an order) and its money. It never answers
// for a later request: once its outcome is known, a new press is a new
// operation, checked and written as usual. Until then the same kind on the
// same subject is refused with the earlier one named, since running it could
// charge the guest twice. The station settles each kept commit itself once
// the connection is back (CommitSettler), on whatever window the cashier is,
// and tells the cashier once which operation it was and whether it went in,
// in place of any notice still up about it; one that went in offers its
// slip, and the windows open on its subject show it as it now is. A request
// with the same particulars as one just found in, with nothing done on its
// subject since, is asked about first, with 否 the default.
//
// Where the station cannot tell by itself (the server answers, but the
// session that was sent the COMMIT cannot be named or seen, or another
// server answers), the cashier is told so, with the record to check; a
// supervisor who has checked settles it as done or not done at the next
// press on its subject, so that it never blocks a card or tag for good.
//
// Kept commits outlive the process: each is written to the store (a file on
// the computer's own disk, setStore) before the cashier is told of it, and
// settled at the next login if the station ends first. Its settling is
// written there before it is told, logged or run, so that it is told once.
// Several stations may share the store (those of one computer under one
// system account): each keeps, settles, tells and logs its own only, and
// never loses another's when it writes (see setStore). Each "not known", and
// each settling, is written to the error log with the operation, the
// subject, and the till and cashier that made it, once: the "not known" of
// one taken over from another station is not written where the log has it
// already. The windows' thread only.

// What a request is, as the cashier is told it and as a new request is
// compared with a kept one.
struct CommitParticulars {
    // The operation's own key, the same in every run ("card.topup"): names
    // the operation's handling (KeptCommits::handle) and compares requests.
    // Its first part ("card") names what the subject is.
    QString kind;
    QString operation;   // the cashier's name for it, as in CommitUnknownText: "充值"
    QString subject;     // what it is about, as the window keys it: "8002", "A01"
    QString subjectText; // as the cashier reads it: "卡号 8002", "手牌 A01"
    std::optional<Money> amount; // the money it moves, where it moves some
    QString detail;      // what else tells two requests apart ("转入 8003"); may be ""
    // What the cashier is told besides, which does not make it another
    // request (the payment method of a deposit: the same money on the same
    // tag paid otherwise is still the same deposit); may be "".
    QString note = {};

    // Two requests alike: the same kind, subject, amount and detail.
    bool sameRequest(const CommitParticulars& other) const;
    // The same subject, of the same sort ("card" for "card.topup" and
    // "card.resume").
    bool sameSubject(const CommitParticulars& other) const;
    // "卡号 8002，金额 1000.00，转入 8003，现金" for the cashier.
    QString describe() const;
};

struct KeptCommit {
    enum class State {
        Open,    // not known yet
        FoundIn, // found in: kept a while so that the same request is asked about
        // Nothing to look it up by: kept only until its "not known" is in
        // the error log.
        LogOnly,
    };
    QString id; // its own, among the kept
    CommitParticulars particulars;
    QString caption; // the window's, for the boxes about it
    QString madeAt;  // the workstation's clock when the operation was made
    QString till;    // the computer that made it
    QString cashier; // and its cashier
    QString venue;   // the database it was committed to: looked up only there
    UnansweredCommit commit;
    // What the operation needs to show it done once found in (its slip's
    // record, the bill's summary), written by the operation itself.
    QJsonObject slip;
    State state = State::Open;
    QString settledAt; // FoundIn: when it was found in
    bool unknownLogged = false;
    // The server answered, and the station cannot tell by itself: why. The
    // cashier has been told so once it is `cannotTellTold`; a reason not
    // told before is told again, with its own instruction (the reasons
    // told, one bit each by their number).
    CannotTellWhy cannotTell = CannotTellWhy::None;
    bool cannotTellTold = false;
    quint32 cannotTellsTold = 0;
    // At the look-up that found it cannot tell, its table of keys was not
    // there (CommitProbe::keysGone): the record to check is its own. The
    // reasons told so are told apart from those told with the key
    // (keysGoneTold, as cannotTellsTold): the earlier words sent a person to
    // the key.
    bool keysGone = false;
    quint32 keysGoneTold = 0;
    // The station that keeps it (its name in the store, see setStore).
    QString station;
    // The key the file gave, where it was no key (changed by hand): the
    // commit is looked up by its own record as one without a key. Kept
    // until the error log has its row; told once in the run.
    QString unreadKey;
    // In this run only, not stored: the session that was sent the COMMIT
    // was asked to end (once is enough); a press is looking it up.
    bool endAsked = false;
    bool lookingUp = false;
    // In this run only: kept here, its "not known" the loss of this
    // station's own connection; else how many times a connection had come
    // back when the station took it (read or taken over), none yet taken.
    // Its outcome is told as the connection's return only where it came
    // back since (connectionBackSince).
    bool lostHere = false;
    // A pass has told that its outcome, known, could not be written.
    bool notRecordedTold = false;
    // A pass has told that its key could not be read (unreadKey).
    bool unreadKeyTold = false;
    std::optional<quint64> returnsWhenTaken;

    // "充值：卡号 8002，金额 1000.00（2026-12-15 12:01:05，收银台 T1，收银员 101）"
    QString describe() const;
};

class KeptCommits {
public:
    // How long a request found in is remembered for a new request alike.
    static constexpr std::chrono::minutes kJustFoundIn{30};

    // Keeps the commit `unknown` carries for `request`, made on `db` from
    // the window titled `caption`, in the store first; then returns what the
    // cashier is to be told of it, at once: `told` (the operation's own words
    // of "not known"; unknown.text() when ""), or in its place words that
    // say what the station cannot do where it cannot keep that promise (no
    // mark to look up, or the server answered and the station cannot tell
    // by itself: the record to check), with what to note by hand added where
    // it could not be written to the store. `slip` is what its handling
    // needs once it is found in.
    [[nodiscard]] static QString keep(db::Database& db, const CommitParticulars& request,
                                      const CommitOutcomeUnknown& unknown, const QString& caption,
                                      const QJsonObject& slip = {}, const QString& told = {});

    // keep, then the box that tells it (exclamation, titled `caption`): the
    // commit is on disk before the cashier reads of it.
    static void keepAndTell(db::Database& db, const CommitParticulars& request, const CommitOutcomeUnknown& unknown,
                            const QString& caption, const QJsonObject& slip = {}, const QString& told = {});

    // Before `request` runs on `db`: whether it may. A kept commit of its
    // kind on its subject is looked up first (the wait window shown, at most
    // kOpenCommitWait): still not known, the cashier is told so, naming the
    // earlier one, and nothing runs; one the station cannot tell is offered
    // to a supervisor to settle; known, it is told as the settler tells it
    // and forgotten. Then a request alike one just found in is asked about
    // (否 the default), or refused where its subject is spent. False when it
    // must not run; told why.
    static bool mayRun(db::Database& db, const CommitParticulars& request, const QString& caption);

    // Before an operation that takes up the working rows other operations
    // wrote (a settlement takes the tips and card items added to its bill):
    // every kept commit of `kinds` not yet known is looked up first, as
    // mayRun does. False when the operation must not run; told why.
    static bool knownFirst(db::Database& db, const QStringList& kinds, const QString& caption);

    // `request` ran and went in: a request found in earlier on its subject
    // is no longer alike a later one (the card resumed, the deposit
    // refunded, another top-up made in between).
    static void done(const CommitParticulars& request);

    // Whether a connection of this station came back after it lost it
    // while `kept` was its own: kept here (its own loss), or a connection
    // came back since the station read or took it over. A station started
    // afresh that finds the server answering has seen no return.
    static bool connectionBackSince(const KeptCommit& kept);

    // Whether a commit of `kind` on `subject` is kept and not yet known.
    static bool isOpen(const QString& kind, const QString& subject);
    // This station's kept commits, in the order kept.
    static QList<KeptCommit> all();

    // One pass over this station's kept commits of `db`'s venue, without
    // waiting: each is looked up once (its old session ended where it is
    // still there), its "not known" logged where it is not yet; those known
    // are told and forgotten, those the station cannot tell are told so,
    // once. The look-ups wait no longer than a second for an answer; what
    // follows a settling (its receipt, its slip) waits as the station does.
    // Returns how many stay open. Refused (returns the count, doing nothing)
    // inside a transaction or while another pass is telling.
    static int settleOpen(db::Database& db);

    // What an operation does once its kept commit is found in, on the
    // windows' thread, after the cashier was told. Either may be empty.
    struct Handling {
        // The operation's own after-effects in the station (the checkout's
        // working bill emptied, the receipt, the main window's last line).
        std::function<void(db::Database&, const KeptCommit&)> afterIn;
        // Offers the slip it prints (asks first; a settlement's receipt goes
        // by the print setting): once the cashier has closed the box that
        // tells it went in, and after afterIn.
        std::function<void(db::Database&, const KeptCommit&)> offerSlip;
        // Found in, its subject is spent (a working bill is settled once, a
        // bill reversed once): a request alike cannot run again and is
        // refused, saying so.
        bool spent = false;
    };
    static void handle(const QString& kind, Handling handling);

    // How a supervisor confirms settling one the station cannot tell (the
    // venue's authorisation): the confirming user's code, "" when refused
    // or closed. Without one, no such commit is settled by hand.
    static void setSupervisor(std::function<QString(const QString& caption)> authorise);

    // The file the kept commits outlive the process in; "" (the default)
    // keeps them in memory only. Setting it starts this station in the
    // store under a new name (a lock beside it, held while it runs and
    // freed by the system when it ends) and reads this station's kept
    // commits: once a cashier is in, those that ended stations of the same
    // till left, whatever other tills share the file, and those they left
    // in `former` (where an earlier version kept them), which the other
    // tills' stations take from there. That file is taken over on a thread
    // of its own, asked for by the passes and never waited for by them; what
    // it moved is taken over at a later pass. What it cannot move (that
    // file could not then be rewritten) stays there, and the cashier is told
    // which at a pass, once in the run. A file that cannot be read is set
    // aside whole beside it, never written over, and the cashier is told at
    // the next pass. Every write is the file read again and this station's
    // part of it replaced, under a lock. Set to "" at the program's end: the
    // take-over's thread is stopped and waited for (a few seconds at most).
    static void setStore(const QString& path, const QString& former = {});
    static QString store();
    // The program's file: in the program's data folder, on the computer's
    // own disk; one per system account. Never beside the program: a program
    // folder may be a share, whose locks may not hold between computers and
    // which the outage that makes a commit not known may take away.
    static QString defaultStore();
    // Where the earlier version kept it: beside the program.
    static QString formerStore();
    // Reads the store again, dropping what is in memory (a station started
    // afresh reads it so).
    static void reload();
    // Forgets this station's kept commits, and in the store too, and what
    // went in on their subjects (a test).
    static void clear();
    // The files set aside as unreadable since the store was set.
    static QStringList setAside();

    // The venue `db` is connected to, as kept commits name it: read of the
    // server once per connection, while it answers.
    static QString venueOf(db::Database& db);
};

// An open window that shows a subject (a card's balance, its ledger) shows it
// as it now is once an operation on it kept as not known is found in, as
// after one answered at once: `shown` runs for each one found in, by the
// station's pass or at a press (a supervisor's check too), after the
// operation's own afterIn, on the connection it was looked up on. What it
// throws is told as a result not shown. Held while the watch lives: a
// window's member.
class FoundInWatch {
public:
    explicit FoundInWatch(std::function<void(db::Database&, const KeptCommit&)> shown);
    ~FoundInWatch();
    FoundInWatch(const FoundInWatch&) = delete;
    FoundInWatch& operator=(const FoundInWatch&) = delete;

private:
    int id_;
};

// Settles the kept commits by itself: at the login, when the connection
// comes back, and every few seconds while some are open. One for the
// station, living while it runs (owned by main(), so that no Qt object
// outlives the program).
class CommitSettler {
public:
    // AtLogin: no pass before cashierIn(), so that no box comes over the
    // login window and takes the keys of a password being typed.
    enum class Start { Now, AtLogin };
    explicit CommitSettler(std::chrono::milliseconds interval = std::chrono::seconds(3), Start start = Start::Now);
    ~CommitSettler();
    CommitSettler(const CommitSettler&) = delete;
    CommitSettler& operator=(const CommitSettler&) = delete;
    // A pass as soon as the windows' thread is free.
    static void settleSoon();
    // A cashier is in, the main window shown: the passes start, the first
    // one at once.
    static void cashierIn();
    // While `holdOff` answers true (a password being typed in a window),
    // no pass is made: a box it showed would take the keys.
    static void setHoldOff(std::function<bool()> holdOff);

private:
    void tick();
    QTimer* timer_;
    int backHook_;
    bool started_;
};

// Asks whether to print the slip of one found in (KeptSlipQuestion, 是 the
// default: a slip printed twice harms no one); an operation's offerSlip
// asks it.
bool AskKeptSlip(const KeptCommit& kept);
