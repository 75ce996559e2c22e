#pragma once

// Precompiled once for every test (see tests/CMakeLists.txt): the Qt modules
// the tests use and the support headers nearly all of them include. Parsing
// these was most of each test's compile time.
#include <QtCore>
#include <QtGui>
#include <QtNetwork>
#include <QtPrintSupport>
#include <QtSql>
#include <QtTest>
#include <QtWidgets>

#include "platform/db/Database.h"
#include "platform/money/Money.h"
#include "ScriptedBoxes.h"
#include "TestDb.h"
#include "TestVenue.h"
