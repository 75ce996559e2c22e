#pragma once

#include "core/Failures.h"
#include "platform/db/Database.h"

#include <QApplication>

// The station's application object: a failure that escapes a window's
// handler, timer or dialog ends at its event delivery (GuardedDelivery),
// told to the cashier and logged, and the program goes on. Each delivery is
// marked for the database connection (db::EventDelivery): the cashier's own
// input tries a lost connection again at once.
class StationApplication : public QApplication {
public:
    StationApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override
    {
        const db::EventDelivery delivery(event);
        return guard_.deliver(receiver, event, [&] { return QApplication::notify(receiver, event); });
    }

private:
    GuardedDelivery guard_;
};
