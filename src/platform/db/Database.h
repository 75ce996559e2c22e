#pragma once

#include "platform/db/ConnectionInfo.h"
#include "platform/db/DbError.h"
#include "platform/db/RecordSet.h"

#include <QSqlDatabase>
#include <QVariantList>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class QEvent;
class QSqlError;
struct pg_conn;

namespace db {

class Dialect;
class EndSwitch;
class OpeningWatch;

// One open connection to the venue's database, on SQLite or PostgreSQL.
// Statements take their values bound to "?" placeholders, never pasted into
// the text. Every failure throws DbError carrying the engine's own reason;
// tryExec() is the quiet form for best-effort work. Money is bound as Money
// (its exact text) and read back through Row::money or Money::fromDb, exact
// on both engines within Money::maxAmount() (see SqliteDialect.h).
//
// Reads and writes (SELECT, INSERT, UPDATE, DELETE, WITH, VALUES) stay
// prepared on the connection, by their SQL text, for the next call with the
// same text (a bounded number, the least recently used go first). A schema
// change through this connection (CREATE, ALTER, DROP) drops them all; one
// by another connection is caught before a statement whose columns follow a
// table's is reused, or when the server refuses it (outside a transaction
// the statement is then prepared afresh and run again).
//
// A connection the server ended (a restart, a dropped network) is opened
// again, with the settings it was opened with and prepared as open() does,
// before the next statement. The login is tried on a thread of its own: the
// windows' thread waits for it a moment only (LinkLimits::windowHoldMs) and
// is meanwhile told the connection is still away, at once; the driver's
// connection is opened only once the server has let the login in. A read
// outside a transaction that met the loss
// is run once more on the new connection; a transaction that was open is
// never carried over: its remaining statements, and its commit, fail as a
// lost connection until it is rolled back. A SQLite file that is locked or
// unreadable is a failure like any other, not a lost connection. An answer
// that does not come within answerLimit() ends the connection as lost, even
// where the path keeps it alive.
//
// While the server stays away, refuses the login, or ends each new session
// before it is prepared, the connection is not tried at every statement:
// after a failed try the next waits for a pause (reconnectPause) that grows
// with each failure, and a statement meanwhile fails at once as the last try
// did, with no login sent; a statement of the cashier's own command
// (EventDelivery) starts a try at once, whatever the pause. The run of
// failures ends with a connection ready for work. Once a try was refused
// its login (DbError::loginRefused), each later try of the run asks the
// process's source of fresh connection details (setFreshConnectionSource)
// just before it logs in, also after a try that failed otherwise (a login
// that timed out): the administrator may have changed the password
// meanwhile.
class Database {
public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Whether the login open() makes is still to be tried (through libpq,
    // which tells a refusal from a server that cannot be reached), or was
    // let in just now by tryLoginBeside: the driver's connection is then
    // opened at once, with no other login before it.
    enum class Login { ToTry, LetIn };
    // Opens the database named by the configuration server's four fields.
    // The driver's connection, and what the driver sends on its own as it
    // opens it (its version query, SET DATESTYLE, …), wait no longer than
    // connect_timeout and the answer limit together (LinkLimits) for each
    // address tried: one silent for connect_timeout is given up for the
    // next address or host, as libpq gives it up.
    // `endSwitch`, when given, may end the connection from another thread
    // from its opening on, for as long as it lives (see EndSwitch).
    static std::unique_ptr<Database> open(const ConnectionInfo& info, Login login = Login::ToTry,
                                          EndSwitch* endSwitch = nullptr);
    // The login open() makes, tried on a thread of its own; the calling
    // thread meanwhile calls `waiting` about every 20 ms (a window lets its
    // event loop run there) and stops waiting when it returns false.
    // Nothing when the server let the login in (open() with Login::LetIn
    // then opens the driver's connection at once); else the failure open()
    // would throw, or a lost connection when the caller stopped waiting
    // first. SQLite: nothing, at once.
    static std::optional<DbError> tryLoginBeside(const ConnectionInfo& info, const std::function<bool()>& waiting);

    // Closes the connection, runs `whileClosed` and opens it again as open()
    // does (prepared statements dropped, the connection prepared afresh).
    // Tests swap the database beneath a connection their callers hold; a
    // PostgreSQL database can only be copied while no one is connected.
    // `database`, when given, is opened in place of the one named so far.
    // Outside a transaction only.
    void reopen(const std::function<void()>& whileClosed = {}, const QString& database = {});

    // Sessions the program's connections have opened so far (a new
    // connection, or one opened again after the server ended or refused
    // it): an outage ends at the next.
    static quint64 logins();

    Engine engine() const;
    const Dialect& dialect() const { return *dialect_; }
    const ConnectionInfo& info() const { return info_; }
    QSqlDatabase& handle() { return db_; }

    // Runs a statement; returns the number of rows it changed.
    int exec(const QString& sql, const QVariantList& params = {});
    // Runs a query and reads every row (the client-side cursor).
    RecordSet query(const QString& sql, const QVariantList& params = {});
    // First column of the first row, or a null QVariant when there is none.
    QVariant scalar(const QString& sql, const QVariantList& params = {});
    // Best effort: false (and the reason) instead of an exception.
    bool tryExec(const QString& sql, const QVariantList& params = {}, QString* reason = nullptr) noexcept;

    // The outermost transaction; routines use Transaction, which nests.
    void begin();
    void commit();
    void rollback() noexcept;
    bool inTransaction() const { return inTransaction_; }
    // Savepoints open inside the transaction (0 when none or outside one).
    int savepointDepth() const { return savepointDepth_; }

    // Transactions runTransaction has run again on this connection.
    int transactionRetries() const { return transactionRetries_; }
    // Logins sent to the server for this connection: its opening and every
    // try to open it again.
    int loginAttempts() const { return loginAttempts_; }

    // The longest wait for the server's answer to anything this connection
    // sends (LinkLimits::answerSeconds unless set): past it the connection
    // is ended and the statement fails as a lost connection. A wait of its
    // own shorter than that (the look-up of an unanswered commit) sets it
    // for its statements. PostgreSQL only.
    std::chrono::milliseconds answerLimit() const { return answerLimit_; }
    void setAnswerLimit(std::chrono::milliseconds limit) { answerLimit_ = limit; }
    // Whether the connection is known lost and not yet opened again.
    bool isLost() const { return lost_; }

    // The program is ending: a connection known to be lost is not opened
    // again. Its statements fail at once, as the last try to open it did (a
    // lost connection when none was made), with no login sent: a login may
    // wait for the configuration server and for the server's connect
    // timeout, on the windows' thread, while the cashier waits to leave.
    void stopReopening() { reopening_ = false; }
    // Whether its EndSwitch ended it. Any thread.
    bool ended() const { return ended_.load(); }

    // The server's process of this connection's session (PostgreSQL's
    // backend process ID as libpq has it); 0 on SQLite or with no session.
    qint64 sessionId() const;
    // The session's identity as the server reported it at the login (see
    // SessionIdentity): pid is sessionId(), started the server's
    // backend_start of it. Not known() on SQLite, with no session, where
    // the login's statement was answered by a standby (nor its server
    // known then), or where the server's own process ID differs from
    // libpq's (a pooler between: libpq's is the pooler's key, and the
    // server's process may serve another client next; its server known).
    SessionIdentity session() const;

    // This connection's present session, numbered among every session the
    // program's connections have opened (never the same for two, whatever
    // connection): what is read of the server once per session is kept by
    // it. 0 before the first.
    quint64 sessionNumber() const { return sessionNumber_; }
    // This connection, numbered among the program's connections: the same
    // through every session it opens (its driver's connection is named anew
    // at each), never the same for two.
    quint64 connectionNumber() const { return connectionNumber_; }

    // Identity given to the row most recently inserted on this connection.
    qint64 lastInsertId();

    bool tableExists(const QString& table);
    bool columnExists(const QString& table, const QString& column);
    bool indexExists(const QString& name);
    // Declared width of a text column: -1 when the table or column is absent,
    // 0 when the column has no width (unbounded text).
    int columnWidth(const QString& table, const QString& column);

    // Sees every statement this connection runs, with its values, before it
    // runs (benchmarks record a routine's statements to replay them bare).
    using StatementObserver = std::function<void(const QString& sql, const QVariantList& params)>;
    void setStatementObserver(StatementObserver observer) { observer_ = std::move(observer); }

private:
    Database(const ConnectionInfo& info, std::unique_ptr<Dialect> dialect, const QString& name);
    class Statements;
    class LoginTry;
    class AnswerWatch;
    // The connection's own duplicate of a socket (AnswerWatch.cpp).
    class HeldSocket {
    public:
        HeldSocket() = default;
        explicit HeldSocket(int fd);
        HeldSocket(HeldSocket&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
        HeldSocket& operator=(HeldSocket&& o) noexcept;
        ~HeldSocket() { reset(); }
        bool held() const { return fd_ >= 0; }
        int fd() const { return fd_; }
        void shutDown() const;
        void reset();

    private:
        int fd_ = -1;
    };
    friend class OpeningWatch;
    // Runs `sql` and hands the executed statement to `read`, which takes all
    // it needs before the statement is finished and made ready for reuse.
    template <typename Read>
    auto run(const QString& sql, const QVariantList& params, Read&& read);
    void noteFailure();
    void endOfTransaction();
    // The DbError for a statement the engine refused; notes a lost connection.
    DbError failure(const QSqlError& error, const QString& sql = {});
    // Whether the server has ended this connection (never on SQLite).
    bool connectionGone() const;
    // libpq's connection under the driver; null on SQLite or with none.
    pg_conn* libpqConnection() const;
    // Opens the ended connection again: the login is tried off this thread
    // (LoginTry), and only once the server let it in is the driver's
    // connection opened here. Throws a lost connection while a transaction
    // it ended is still open, while the server refuses or stays away, and
    // while a try is still waiting for the server.
    void restoreConnection();
    // Lets go of the session the server ended: its statements, and the
    // driver, for a new connection with the same settings.
    void dropSession();
    // Opens db_ with its settings: unless `tryFirst` is false (a try was let
    // in just now), the login is tried through libpq first, which tells a
    // refusal from a server that cannot be reached. Throws.
    void login(bool tryFirst);
    // The driver's db_.open(), within its limit on PostgreSQL: an
    // OpeningWatch follows its socket at each step, gives an address up
    // for the next past connect_timeout, ends it past connect_timeout and
    // the answer limit, or as soon as its switch ends it. The socket of the connection opened is held (socket_) until the
    // connection closes.
    bool openDriver();
    // Lets go of the socket held: nothing is watched on it any more.
    void releaseSocket();
    // What the driver's last failure to open the connection is told as.
    QString openFailureReason() const;
    // Frees the statements retired from the cache: on PostgreSQL the
    // driver sends a DEALLOCATE for each, whose answer is watched as a
    // statement's is.
    void freeRetired();
    // Reads the new session's identity from the server (session()); a
    // lost connection goes to the caller, any other failure leaves it not
    // known.
    void readSessionIdentity();
    // Ends the connection now (EndSwitch::endNow): called on another thread
    // while the switch holds it.
    void endNow();
    // Takes fresh details for the next login (the driver's settings too).
    void useConnection(const ConnectionInfo& fresh);
    // A try to open the connection again failed with `e`: the next waits
    // for a pause.
    void noteFailedTry(const DbError& e);

    ConnectionInfo info_;
    std::unique_ptr<Dialect> dialect_;
    QString name_;
    QSqlDatabase db_;
    // Our own duplicate of the driver's socket, taken as it was opened: the
    // answer watch shuts it down, never a number libpq may have closed and
    // another connection taken. Closed with the connection.
    HeldSocket socket_;
    // The last opening gave up on its server at connect_timeout.
    bool openTimedOut_ = false;
    std::unique_ptr<Statements> statements_;
    StatementObserver observer_;
    QString schemaProbe_;
    bool inTransaction_ = false;
    // A schema change inside the open transaction: its rollback may undo it
    // under statements prepared since.
    bool schemaChanged_ = false;
    // The schema was checked for changes by others inside the open transaction.
    bool schemaChecked_ = false;
    int savepointDepth_ = 0;
    int transactionRetries_ = 0;
    // Shallowest level (0 = the transaction itself, n = the n-th savepoint)
    // holding a failed statement not yet rolled back; -1 when none. Such a
    // level can only be rolled back: PostgreSQL would turn its commit into a
    // silent rollback, SQLite would commit half the work.
    int failedLevel_ = -1;
    // The server ended the connection: it is opened again before the next
    // statement outside a transaction.
    bool lost_ = false;
    // The loss was told in the program's output; its end is told too.
    bool outage_ = false;
    int loginAttempts_ = 0;
    // False once stopReopening() was called (or its EndSwitch ended it,
    // from another thread).
    std::atomic<bool> reopening_{true};
    // Set once its EndSwitch ended it; the switch, while it may.
    std::atomic<bool> ended_{false};
    EndSwitch* endSwitch_ = nullptr;
    // The session is being prepared (open(), or opened again).
    bool preparing_ = false;
    // Tries in a row to open the lost connection again that failed (a session
    // lost again while it was being prepared included), the last one's
    // failure, and when the next may be made.
    int failedTries_ = 0;
    std::optional<DbError> lastTry_;
    std::chrono::steady_clock::time_point nextTry_{};
    // A try of this run of failed ones was refused its login: every later
    // try asks for fresh details first.
    bool refusedInRun_ = false;
    // The try to open the lost connection again that is under way.
    std::unique_ptr<LoginTry> loginTry_;
    // The cashier's input (EventDelivery) that started the last try.
    quint64 commandTried_ = 0;
    std::chrono::milliseconds answerLimit_;
    // The session's process ID and backend_start as the server told them
    // at its login; not known() when they were not read.
    SessionIdentity loggedIn_;
    quint64 sessionNumber_ = 0;
    const quint64 connectionNumber_;
    void checkNotFailed(int level) const;
    friend class Transaction;
    friend class EndSwitch;
    friend bool runAgain(Database& db, const DbError& e, int attempt);
};

// Ends, from any thread, the connection opened under it (Database::open), at
// once and for good: work beside the windows that the program's end must not
// wait for (the key purge) whatever the server does meanwhile. A statement
// under way fails as a lost connection: on PostgreSQL its socket is shut
// down, as the answer watch does at its deadline, and while the connection
// is being opened the socket of each step of the opening, one still waiting
// for the server's first answer too; on SQLite a wait for another
// connection's write lock ends. What is shut down is always the
// connection's own socket, never another connection's, whatever the way to
// the server, nor one that took its number after libpq closed it (see
// AnswerWatch.cpp). Every later statement fails so at once, with nothing
// sent and no login tried again. A connection opened under a switch
// already ended fails at once. Nothing of it is said in the program's
// output: the caller ended it.
class EndSwitch {
public:
    EndSwitch() = default;
    EndSwitch(const EndSwitch&) = delete;
    EndSwitch& operator=(const EndSwitch&) = delete;
    void endNow();
    bool ended() const;

private:
    friend class Database;
    void attach(Database& db);
    void detach(const Database& db);

    mutable std::mutex mutex_;
    // The connection opened under it, until it is destroyed.
    Database* db_ = nullptr;
    bool ended_ = false;
};

// One all-or-nothing piece of work on a connection; every routine that
// writes uses it. The outermost one begins and commits the transaction. One
// opened inside another is a savepoint: its commit keeps its work for the
// caller to commit, and its rollback (or leaving its scope without commit)
// undoes only its own work and leaves the caller's transaction usable
// (PostgreSQL refuses every statement after a failure unless the failure
// was inside a savepoint). Locks taken inside a savepoint last until the
// outermost transaction ends.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    void commit();
    void rollback() noexcept;
    bool isOutermost() const { return savepoint_.isEmpty(); }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    Database& db_;
    QString savepoint_;
    bool done_ = false;
};

// Lock order. Rows that several money operations change are locked in one
// order by every transaction of the station, so that no two of them can
// wait for each other in a circle:
//   1. the record the operation is about: the bill being reversed (Bills)
//      and its lines (Orders), all at once with lockRows, ascending by
//      OrderID, before any of them is written; the top-up, exchange, coupon
//      sale or collection being cancelled; the group booking being
//      recounted (Group_Booking), then its bills' lines (Orders, as above)
//      and its commission rows (Group_TCList, Group_TC); the working bill's
//      own lines (OrderTemp), every line the transaction takes out or
//      settles, all at once with lockRows, ascending by OrderID (never in
//      the grid's order, by tag), before any of them or what they hold is
//      written;
//   2. the cards (Cards), every card whose balance or items the transaction
//      changes, all at once with lockRows, ascending by CardNo, before any of
//      them is changed;
//   3. hand tags (HandKeys), then group booking tags (Group_Booking_HandCode,
//      ascending by ID), then their deposits (Hand_Deposit, ascending by ID),
//      then their visits (Hand_Send_Recv, ascending by ID), then the open
//      boss-tag records they pay for (Hand_Treat, ascending by ID);
//   4. card items (Card_Item_Prices), ascending by ID: only ever changed
//      while their card is held (2), so where they come after it is free;
//   5. receivables (Contract_ARList) and card arrears (Card_AC_QianKuan);
//   6. shared-card vouchers (CardShare_Client_OptList), then mobile-payment
//      orders (MobilePay_List), then coupons (Coupons by number);
//   7. last, the bill numbering's row (System_Setup "Ticket"/"TickSele"),
//      held from the bill code to the commit.
// A transaction may skip any of them, never go back to an earlier one.
// Several rows of one kind are locked as a set (lockRows, lockRowsWhere)
// before any of them is written, or written one at a time in key order: a
// write by a condition alone locks them in the order the engine reaches
// them. On SQLite a transaction holds the database's one write lock from its
// start; the order matters on PostgreSQL, where it is the row locks.
//
// The other rows that settlement and reversal write have no place in it:
// those that belong to the record held in (1) alone (a bill's payment lines,
// tips and other income, the order lines it settled or a working line
// holds: Center_Orders, Other_Orders, the beauty salon's orders), and the
// open records of a tag or a bill that a settlement closes and its reversal
// reopens: entered tips (XiaoFei_Temp), messages (Hand_Message), loans
// (Loan_Info), card pre-authorisations (Card_Read_Ago) and hotel
// authorisations (HM_OtherSoftGZ). A settlement takes only open ones and a
// reversal only those its own bill closed, so the two never wait for each
// other there. Boss-tag records are such records too, but folding one into
// another takes two open ones, as the settlement of both tags does: the two
// lock them at once in (3), and only open ones, so the reversal, which
// reopens those its bill closed by a condition, still meets neither. Nor
// have the keys the program's money operations write (Commit_Keys): each
// inserts its own new one, and only keys months old are ever removed.

// Locks the rows of `table` whose `keyColumn` is one of `keys`, ascending by
// that key, until the transaction ends, as an UPDATE of them would. Inside a
// transaction only; nothing to do on SQLite. `table` and `keyColumn` are the
// program's own names, the keys are bound.
void lockRows(Database& db, const QString& table, const QString& keyColumn, const QVariantList& keys);
// The same for the rows that `condition` picks, before a write by that
// condition, which alone would lock them in the order the engine reaches
// them. `condition` is the program's own text; its values are bound from
// `params`.
void lockRowsWhere(Database& db, const QString& table, const QString& keyColumn, const QString& condition,
                   const QVariantList& params);

// Runs `work`, which opens one Transaction on `db`, writes and commits it.
// When the engine undoes it for a deadlock or a serialization failure (a
// DbError of kind Deadlock: another program on the database took rows out
// of the order above), the whole of `work` runs again from its start after a
// short random pause, up to kTransactionAttempts times in all; then, or for
// any other failure, the error goes to the caller. `work` must therefore
// start from nothing it changed itself, and talk to no party outside the
// database (a printer, the payment gateway, the shared-card service): each
// is asked before the transaction or told after its commit, so that a run
// again asks nothing twice. Not run again: one called inside another
// transaction, which the engine undid as a whole and only its owner can run
// again: a routine that calls others which lock (the release of several
// working lines, CancelOrders) runs its own whole work through
// runTransaction, so that it is the outermost, and locks its rows there
// first. Refusals a routine throws of its own (a row another till changed,
// found by a conditional update's count) are never retried.
constexpr int kTransactionAttempts = 4;
// Whether runTransaction runs its work again after `e` ended try `attempt`
// (after the pause); the transaction has been rolled back.
bool runAgain(Database& db, const DbError& e, int attempt);
// Whether work whose outermost transaction just failed on `db` may be run
// again from its start at all, whatever the failure: it was rolled back,
// none open around it (runAgain's rules, the failure's kind aside).
bool mayRunAgain(const Database& db);

template <typename Work>
auto runTransaction(Database& db, Work&& work) -> decltype(work())
{
    const bool outermost = !db.inTransaction();
    for (int attempt = 1;; ++attempt) {
        try {
            return work();
        } catch (const DbError& e) {
            if (!outermost || !runAgain(db, e, attempt)) throw;
        }
    }
}

// The pause before the next try to open a lost connection again after
// `failedTries` tries in a row failed: 1 s, doubling, at most 15 s; none
// before the first.
std::chrono::milliseconds reconnectPause(int failedTries);

// Where a connection whose login the server refused finds the details of its
// next try (the password above all): given the details it was refused with,
// the ones to try next, or nothing to try the same again. One for the
// process, called on the thread of the try to log in again, not the
// connection's own. The station asks its configuration server; the default
// asks libpq for the password it finds now (PGPASSWORD, the password file),
// as a program started afresh would.
using FreshConnectionSource = std::function<std::optional<ConnectionInfo>(const ConnectionInfo& refused)>;
// An empty source puts the default back.
void setFreshConnectionSource(FreshConnectionSource source);
std::optional<ConnectionInfo> passwordLookedUpAgain(const ConnectionInfo& refused);

// How long the windows' thread waits for a try to open a lost connection
// again before it is told the connection is still away
// (LinkLimits::windowHoldMs unless set). Tests that are not about the
// window's answering set a longer one, so that a loaded machine's slow
// logins are not taken for outages. Returns the one it replaces.
std::chrono::milliseconds setWindowsThreadHold(std::chrono::milliseconds hold);

// Called on a connection's own thread when it is opened again after it was
// lost (the outage it told is over), each in the order added. Returns the
// number removeConnectionBackHook takes.
int addConnectionBackHook(std::function<void()> hook);
void removeConnectionBackHook(int id);
void notifyConnectionBack();

// Marks the delivery of one event on this thread for as long as it lives:
// the application's notify wraps every delivery in one. While the innermost
// delivery is the cashier's own input (a key or mouse press or release, a
// shortcut: a button, a menu), a statement that finds the connection lost
// starts a try to open it again at once when none is under way, whatever
// the pause after failed tries: the cashier asked now, and a server that
// came back meanwhile lets the command through. One try for each input:
// its later statements keep the pause after it. Any other event's
// statements (the timers', or those of an event delivered while the input
// is handled, such as a timer in a box's loop) keep the pause.
class EventDelivery {
public:
    explicit EventDelivery(const QEvent* event);
    ~EventDelivery();
    EventDelivery(const EventDelivery&) = delete;
    EventDelivery& operator=(const EventDelivery&) = delete;
    // The cashier's input whose delivery is the innermost on this thread,
    // numbered from 1 on the thread; 0 while the innermost is another event
    // or none is delivered.
    static quint64 cashierInput();

private:
    quint64 outer_;
};

// The clock the pauses between tries are measured by; tests set their own
// (an empty one puts the steady clock back). Returns the one it replaces.
using ReconnectClock = std::function<std::chrono::steady_clock::time_point()>;
ReconnectClock setReconnectClock(ReconnectClock clock);

// The server's session settings it refused since the last call (the
// link's limits on its side: see ServerSettings in LibpqConnection.h), each
// with its reason, once for the run: the station writes them to its error
// log. The session goes on without them.
QStringList TakeRefusedServerSettings();

// The one shared connection of the running program, opened at login.
Database& AdoConn();
bool hasAdoConn();
// Replaces the shared connection (the old one is closed); returns it.
Database& setAdoConn(std::unique_ptr<Database> db);
void closeAdoConn();

} // namespace db
