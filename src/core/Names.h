#pragma once

#include <QString>

// Names shown or stored beside a code. A database error reaches the caller.

// The staff member's name; "" when the code is unknown or the name is null.
QString GetEmpName(const QString& empCode);
// The name of a technician's clock kind; when the kind has no (non-empty)
// name, "排钟" for kind 1 and "点钟" for any other.
QString GetTimeKindName(int timeType);
