#pragma once

// The link to the hotel management system, whose tables share the venue's
// database. Both routines work on the shared connection.

// True when the hotel system is present (its table HM_Users exists).
// A database error goes to the caller.
bool HMSExists();

// Creates the two link tables of the room-charge authorisations and their
// indexes when the hotel system is present; anything already there stays as
// it is. Never raises: each statement's failure is ignored. The start-up
// upgrade calls it once per start.
void HMSCreateTables();
