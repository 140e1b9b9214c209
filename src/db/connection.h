// The connection half of entering and leaving, for the database layer only:
// the schema procedure closes and reopens the connection while it keeps the
// lock, to replace the file in between.
#pragma once

#include <cstdint>

#include "db/database.h"

namespace kelm {

// Clears the file's read-only attribute and opens the connection on `path`.
// True when it is open; a fault while opening counts as failure.
[[nodiscard]] bool OpenConnection(EvtDatabase *db);

// Closes the connection if one is open and clears the handle.
void CloseConnection(EvtDatabase *db);

}  // namespace kelm
