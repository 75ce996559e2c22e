#pragma once

#include <QString>

namespace db { class Database; }

// The card reading dialog's typed entry ("录入卡号(F11)"): the cashier types a
// card number, a telephone number, a holder name, an SMS check code or "*"
// (the card query window). A card found is handed to the card check and
// load when the cashier's role (or a supervisor's) may type cards of its
// type, or an SMS check code is sent to its holder instead. Every refusal
// is a message box; the dialog stays open.
namespace cards {

// What the flow needs of the dialog.
class TypedEntryHost {
public:
    virtual ~TypedEntryHost() = default;
    virtual QString caption() const = 0;
    // The card-reader poll and the hot keys pause while the prompt is open.
    virtual void pauseForPrompt() = 0;
    virtual void resumeAfterPrompt() = 0;
    // The card query window (frmCard_QuerySelect) with a preset ("" free,
    // "Tel:…" or "ClientName:…"): the chosen card's number, "" when closed.
    virtual QString queryCard(const QString& preset) = 0;
    // The supervisor authorisation, after which the dialog registers its
    // card-reader request again: the confirming user, "" when cancelled.
    virtual QString affirm() = 0;
    // The card check and load of a typed card: its number, password asked,
    // with the typed-entry markers of its type.
    virtual void handOver(const QString& cardNo, const QString& markers) = 0;
};

// The whole entry, from the settings and the prompt to the hand-over.
void TypedCardEntry(db::Database& db, TypedEntryHost& host);

// The prompt of the input box.
QString TypedEntryPrompt();

} // namespace cards
