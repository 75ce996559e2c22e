/*
 * Delivers the completion notice for shared-card operations whose commit was found in later.
 * HandleKeptShareCommits registers one handling for each kind of operation; when it runs,
 * CompletionOf rebuilds the Completion from the kept slip and SendCompletion gives it to a new
 * Courier. The Courier opens its own connection, sends once the handshake has succeeded, and
 * deletes itself whichever way the attempt ends. CompletionSlip and CompletionOf are the two
 * directions of one format, so their keys must stay the same.
 */
#include "cardshare/KeptCompletion.h"

#include "cardshare/CardUse.h"
#include "cardshare/RemoteCard_Ctl.h"
#include "cardshare/ShareOperation.h"
#include "core/ErrorLog.h"
#include "commitoutcome/KeptCommits.h"

#include <QCoreApplication>
#include <QPointer>

namespace cardshare {

namespace {

const QString NotSent = QStringLiteral("远程贵宾卡操作完成通知未能发出(");

QString logged(const Completion& c)
{
    return c.guid + QStringLiteral("，卡号 ") + c.cardNo + QStringLiteral(")：");
}

// One completion on a control of its own: it connects, sends, and goes.
// Owned by the application, so that none outlives the program.
class Courier : public QObject {
public:
    Courier(db::Database& db, Completion c)
        : QObject(QCoreApplication::instance()), rc_(new RemoteCard_Ctl(db, this)), c_(std::move(c))
    {
        // Sends the control's own messages to the error log; otherwise a background delivery would
        // raise a modal box in front of the cashier.
        rc_->Quiet = true;
        connect(rc_, &RemoteCard_Ctl::ConnectServerOK, this, [this](bool ok, const QString& info) {
            if (ok) {
                // A non-empty return means the control refused the request and sent nothing.
                const QString refused = rc_->CardOpt_Complete(c_.idCardNo, c_.cardNo, c_.time, c_.guid);
                if (!refused.isEmpty()) WriteErrorLog(NotSent + logged(c_) + refused);
            } else {
                WriteErrorLog(NotSent + logged(c_) + info);
            }
            // Deferred, because this runs inside a signal of rc_, which is a child of this object
            // and would be destroyed while still emitting.
            deleteLater();
        });
        // A connection that is refused or drops arrives here and not through ConnectServerOK, so
        // both signals must end the courier.
        connect(rc_, &RemoteCard_Ctl::SockError, this, [this](const QString& info) {
            WriteErrorLog(NotSent + logged(c_) + info);
            deleteLater();
        });
    }
    void start()
    {
        // The control has told the error log why it could not start.
        if (!rc_->ConnectServer()) deleteLater();
    }

private:
    RemoteCard_Ctl* rc_;
    Completion c_;
};

} // namespace

// Entries already in `slip`, such as the "id" used for the receipt, are kept; the four keys
// written here replace any of the same name.
QJsonObject CompletionSlip(const Completion& c, QJsonObject slip)
{
    slip.insert(QStringLiteral("idCardNo"), c.idCardNo);
    slip.insert(QStringLiteral("cardNo"), c.cardNo);
    slip.insert(QStringLiteral("time"), c.time);
    slip.insert(QStringLiteral("guid"), c.guid);
    return slip;
}

Completion CompletionOf(const QJsonObject& slip)
{
    // A missing key reads as an empty string, which makes isEmpty() true when it is the GUID or a
    // card number.
    const auto text = [&](const char* key) { return slip.value(QLatin1String(key)).toString(); };
    return {text("idCardNo"), text("cardNo"), text("time"), text("guid")};
}

void SendCompletion(db::Database& db, const Completion& c)
{
    if (c.isEmpty()) return;
    (new Courier(db, c))->start();
}

void HandleKeptShareCommits()
{
    const auto complete = [](db::Database& db, const KeptCommit& kept) { SendCompletion(db, CompletionOf(kept.slip)); };
    for (const int optType : {int(OptIssue), int(OptTopUp), int(OptIssueCancel), int(OptTopUpCancel)}) {
        KeptCommits::Handling handling;
        handling.afterIn = complete;
        // An issue or a top-up found in offers its receipt, as one done
        // prints it.
        if (optType == OptIssue || optType == OptTopUp) {
            // Captured by value below, since the handler is called after this loop iteration has
            // ended.
            const QString recvType = optType == OptIssue ? IssueRecvType : TopUpRecvType;
            handling.offerSlip = [recvType](db::Database& db, const KeptCommit& kept) {
                // The id is held as text. A missing or unreadable one gives 0, and then the
                // cashier is not even asked about a receipt.
                const qint64 id = kept.slip.value(QStringLiteral("id")).toString().toLongLong();
                if (id > 0 && AskKeptSlip(kept)) PrintOperationReceipt(db, recvType, id, kept.caption);
            };
        }
        // A record's cancellation is made once.
        handling.spent = optType == OptIssueCancel || optType == OptTopUpCancel;
        KeptCommits::handle(ShareOperationKind(optType), handling);
    }
    KeptCommits::handle(UseKind, {complete, {}});
    // A debit's cancellation too.
    KeptCommits::handle(UseCancelKind, {complete, {}, true});
}

} // namespace cardshare
