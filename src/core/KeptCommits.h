#pragma once

#include "core/CommitLookUp.h"
#include "platform/money/Money.h"

#include <QJsonObject>
#include <QList>
#include <QString>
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
// and tells the cashier once which operation it was and whether it went in;
// one that went in offers its slip. A request with the same particulars as
// one just found in is asked about first, with 否 the default.
//
// Kept commits outlive the process: they are kept in a file beside the
// program (setStore) and settled at the next login. Each "not known", and
// each settling, is written to the error log with the operation, the subject
// and the till. The windows' thread only.

// What a request is, as the cashier is told it and as a new request is
// compared with a kept one.
struct CommitParticulars {
    // The operation's own key, the same in every run ("card.topup"): names
    // the operation's handling (KeptCommits::handle) and compares requests.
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
    // "卡号 8002，金额 1000.00，转入 8003，现金" for the cashier.
    QString describe() const;
};

struct KeptCommit {
    enum class State {
        Open,    // not known yet
        FoundIn, // found in: kept a while so that the same request is asked about
    };
    QString id; // its own, among the kept
    CommitParticulars particulars;
    QString caption; // the window's, for the boxes about it
    QString keptAt;  // the workstation's clock when it was told not known
    QString till;    // the computer
    QString cashier;
    QString venue;   // the database it was committed to: looked up only there
    UnansweredCommit commit;
    // What the operation needs to show it done once found in (its slip's
    // record, the bill's summary), written by the operation itself.
    QJsonObject slip;
    State state = State::Open;
    QString settledAt; // FoundIn: when it was found in
    bool unknownLogged = false;
    // The session that was sent the COMMIT was asked to end in this run
    // (once is enough; not stored).
    bool endAsked = false;

    // "充值：卡号 8002，金额 1000.00（2026-12-15 12:01:05，收银台 T1）"
    QString describe() const;
};

class KeptCommits {
public:
    // How long a request found in is remembered for a new request alike.
    static constexpr std::chrono::minutes kJustFoundIn{30};

    // Keeps the commit `unknown` carries (nothing when it names no mark) for
    // `request`, made on `db` from the window titled `caption`. `slip` is
    // what its handling needs once it is found in.
    static void keep(db::Database& db, const CommitParticulars& request, const CommitOutcomeUnknown& unknown,
                     const QString& caption, const QJsonObject& slip = {});

    // Before `request` runs on `db`: whether it may. A kept commit of its
    // kind on its subject is looked up first (the wait window shown, at most
    // kOpenCommitWait): still not known, the cashier is told so, naming the
    // earlier one, and nothing runs; known, it is told as the settler tells
    // it and forgotten. Then a request alike one just found in is asked
    // about (否 the default). False when it must not run; told why.
    static bool mayRun(db::Database& db, const CommitParticulars& request, const QString& caption);

    // Whether a commit of `kind` on `subject` is kept and not yet known.
    static bool isOpen(const QString& kind, const QString& subject);
    // Every kept commit, in the order kept.
    static QList<KeptCommit> all();

    // One pass over the kept commits of `db`'s venue, without waiting: each
    // is looked up once (its old session ended where it is still there);
    // those known are told and forgotten. Returns how many stay open.
    // Refused (returns the count, doing nothing) inside a transaction or
    // while another pass is telling.
    static int settleOpen(db::Database& db);

    // What an operation does once its kept commit is found in, on the
    // windows' thread, after the cashier was told. Either may be empty.
    struct Handling {
        // The operation's own after-effects in the station (the checkout's
        // working bill emptied, the receipt, the main window's last line).
        std::function<void(db::Database&, const KeptCommit&)> afterIn;
        // Offers the slip it prints (asks first, 否 the default).
        std::function<void(db::Database&, const KeptCommit&)> offerSlip;
        // Found in, its subject is spent (a working bill is settled once):
        // a request alike cannot run again and is not asked about; mayRun
        // refuses it once the cashier has been told.
        bool spent = false;
    };
    static void handle(const QString& kind, Handling handling);

    // The file the kept commits outlive the process in; "" (the default)
    // keeps them in memory only. Setting it reads what it holds.
    static void setStore(const QString& path);
    static QString store();
    // The program's file: beside the program, as its other files are.
    static QString defaultStore();
    // Reads the store again, dropping what is in memory (a station started
    // afresh reads it so).
    static void reload();
    // Forgets every kept commit, and in the store too (a test).
    static void clear();

    // The venue `db` is connected to, as kept commits name it: read of the
    // server once per connection, while it answers.
    static QString venueOf(db::Database& db);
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

private:
    void tick();
    QTimer* timer_;
    int backHook_;
    bool started_;
};

// The texts the cashier reads.
// A press while the earlier one is still not known.
QString KeptStillUnknownText(const KeptCommit& kept);
// The settling: it went in, or it did not.
QString KeptFoundInText(const KeptCommit& kept);
QString KeptNotInText(const KeptCommit& kept);
// A request alike one just found in.
QString KeptAgainQuestion(const KeptCommit& kept);
// The offer of the slip of one found in (an operation's offerSlip asks it,
// 是 the default: a slip printed twice harms no one).
QString KeptSlipQuestion(const KeptCommit& kept);
bool AskKeptSlip(const KeptCommit& kept);
