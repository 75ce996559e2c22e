#pragma once

// A shared-card confirmation (a debit, an issue, a top-up, or a cancel of
// one) whose commit was told "not known" has not told the card-sharing
// service that the row is complete: the window sends CardOpt_Complete only
// after a commit it knows of. Once the station finds such a commit went in,
// the completion goes out as the window would have sent it, on a connection
// to the service of its own.
#include <QJsonObject>
#include <QString>

namespace db { class Database; }
struct KeptCommit;

namespace cardshare {

// What the completion names, kept with the confirmation told not known:
// the row's chip and card numbers, the stamp's time and the request's GUID.
struct Completion {
    QString idCardNo, cardNo, time, guid;
    bool isEmpty() const { return guid.isEmpty() || idCardNo.isEmpty() || cardNo.isEmpty(); }
};
QJsonObject CompletionSlip(const Completion& c, QJsonObject slip = {});
Completion CompletionOf(const QJsonObject& slip);

// Sends CardOpt_Complete for `c` on a connection of its own to the newest
// service registered in `db`, then closes it. Never tells the cashier: what
// goes wrong (no service, no connection) is written to the error log, as
// the service's answer to a completion, of which there is none, is never
// looked at. The connection ends by itself.
void SendCompletion(db::Database& db, const Completion& c);

// Registers what each shared-card confirmation does once found in: the
// completion sent, and for an issue or a top-up its receipt offered.
void HandleKeptShareCommits();

} // namespace cardshare
