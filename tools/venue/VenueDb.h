#pragma once

#include "platform/db/Database.h"

#include <QString>
#include <memory>
#include <stdexcept>

// How the tools open the venue's database and tell what went wrong: in words
// the venue's staff can act on, the engine's own text only after them, as
// detail.
namespace venue {

// A failure told in plain words, ready to print.
class ToolFailure : public std::runtime_error {
public:
    explicit ToolFailure(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

// "the SQLite file F", or "database D on the PostgreSQL server H:P (user U)".
QString describeDatabase(const db::ConnectionInfo& info);

enum class MissingDatabase {
    Refuse, // the venue must be there already, its tables too
    Create, // a venue is about to be made: a missing database is made first
};

struct OpenedVenue {
    std::unique_ptr<db::Database> db;
    bool created = false; // the PostgreSQL database was made just now
};

// Opens the venue's database. A missing SQLite file is refused unless
// Create. A PostgreSQL database that cannot be opened is looked into through
// the server's maintenance database ("postgres", else "template1") as the
// same user: an unreachable server, a database the user may not open and a
// missing database are told apart; with Create a missing one is made there
// (owned by that user, UTF-8), or, when the user may not create databases,
// the failure says who can and how. Throws ToolFailure.
OpenedVenue openVenue(const db::ConnectionInfo& info, MissingDatabase missing);

// The first table every venue has (the base schema but its optional groups)
// that the database lacks; "" when it holds a venue.
QString missingVenueTable(db::Database& db);

// A failure met while `doing` (e.g. "making the venue"), in plain words,
// the engine's text after them as detail.
QString failureText(const db::DbError& e, const QString& doing);

} // namespace venue
