#pragma once

#include <QString>

namespace db { class Database; }

// The venue's settings in table System_Setup (main item, sub item, value,
// remark). Nothing is cached: each read goes to the database, so a change
// made in the back office counts at the next read. Errors reach the caller.
// A setting is one row: the table's unique key on (main item, sub item)
// keeps two workstations that create one setting at once from making two.
// (An older database whose rows break that key stays without it, and the
// start-up upgrade logs why; there two rows remain possible.)

// The stored value, or `defaultValue` when the value is null. A setting read
// for the first time is created with the default and the remark (a null
// remark when it is empty), so the table documents every option in use.
QString GetSystemSetup(const QString& mainItem, const QString& subItem, const QString& defaultValue,
                       const QString& remark = {});
// Stores a value; creates the setting (without remark) when missing.
void SaveSystemSetup(const QString& mainItem, const QString& subItem, const QString& value);

// The same on a given connection (a routine that works on another
// workstation's connection, or inside its own transaction).
QString GetSystemSetup(db::Database& conn, const QString& mainItem, const QString& subItem,
                       const QString& defaultValue, const QString& remark = {});
void SaveSystemSetup(db::Database& conn, const QString& mainItem, const QString& subItem, const QString& value);

// Start-up settings, kept in module variables (refreshed by the business-day
// and bill-code routines whenever they run).
extern QString WorkDayStart;  // "hh:mm:ss"
extern QString WorkDayEnd;    // "hh:mm:ss"
extern QString TickSeleMode;  // "0" continuous bill codes, "1" restarting each business day
void LoadSystemSet();
