#pragma once

// Brings the shared database up to the schema this program needs; runs once
// at start-up after the login. Returns false when the program must end (a
// one-time migration was refused or failed).
bool UpdateDataBase();
