#pragma once

// Precompiled once for every library of plain modules (see cmake/Subsystem.cmake):
// the Qt and standard headers most of them include, and the db layer's.
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <algorithm>
#include <functional>
#include <optional>

#include "platform/db/Database.h"
#include "platform/db/RecordSet.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/money/Money.h"
