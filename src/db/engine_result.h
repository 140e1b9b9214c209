// What the database layer does with the engine's answer to a statement,
// whether the statement ran as text or prepared: the error text printed, the
// failure recorded for the caller's classification.
#pragma once

#include "db/database.h"

namespace kelm {

// The engine's result code of a finished statement: a busy or locked file is
// noted for the entry, what it came to becomes db->lastStatement (kOk after
// success), and a result that may tell of another file makes the next
// write check the file again.
void NoteEngineResult(EvtDatabase *db, int rc);

// Prints the engine's error text to standard output as
// "Error executing query: <text>\n"; nothing for a null text.
void PrintEngineError(const char *message);

}  // namespace kelm
