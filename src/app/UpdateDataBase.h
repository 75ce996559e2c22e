#pragma once

#include <QList>
#include <QString>
#include <functional>

namespace db { class Database; }

// Brings the shared database up to the schema this program needs; runs once
// at start-up after the login, on the shared connection. Returns false when
// the program must end (a one-time migration was refused or failed).
bool UpdateDataBase();

// The hotel link's table set-up (it lives in a later subsystem, which
// registers it at start-up). Called once per upgrade, after step 92; never
// raises. Without a registration that point of the upgrade does nothing.
void setHotelTableSetup(std::function<void()> setup);

namespace upgrade {

// One entry of the upgrade: a numbered step, or (number 0) a call made
// between two steps. run() returns false only when the program must end.
struct Step {
    int number = 0;
    QString what;
    std::function<bool(db::Database&)> run;
};

// Every entry in the order it runs.
const QList<Step>& steps();
// The step of that number; nullptr when there is none.
const Step* step(int number);

// Runs every entry in order. A failure goes to the error log (WriteErrorLog,
// on the shared connection) and the next entry runs. False: the program must
// end (the remaining entries did not run).
bool run(db::Database& db);

} // namespace upgrade
