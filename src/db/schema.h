// The layout of the event database file and the procedure that makes a
// usable database out of whatever file is found at open time.
#pragma once

#include <cstdint>

#include "common/text.h"
#include "db/database.h"
#include "db/outcome.h"

namespace kelm {

// Creates, accepts ("4"), upgrades ("3") or rebuilds ("1", "2", a file the
// engine rejects) the database at db->path. Enters and leaves the database
// itself: the caller must not hold it.
[[nodiscard]] bool OpenOrCreateSchema(EvtDatabase *db);

// Run right after entering for a write: kOk when the file is usable, as
// found or made so now; kNotUsable when it could not be made usable (it is
// left for a later try); kSourceFailed when it is usable but the source
// could not be registered in it. When the entry found the file that
// this object last found usable, nothing more is done (no statement). When
// the file vanished since (deleted or renamed: the entry's connection made a
// new one) or was replaced (another file, or one emptied), it is made usable
// under the lock held by the rules of OpenOrCreateSchema, and the source
// (unless 0) is registered in it again.
Outcome EnsureEventSchema(EvtDatabase *db, int32_t source);

// The five tables and the row ("Version", "4"). Requires the database entered.
[[nodiscard]] bool CreateSchema(EvtDatabase *db);

// Adds what a version 4 file lacks when an earlier version of this library
// made it: the indexes of the events by date and of the parameters by event,
// and the trigger that deletes an event's parameters with the event (also
// when a caller's own SQL deletes it). One transaction, run only while
// something is missing; the parameters that were already without an event go
// in it. The tables stay as they are. Requires the database entered.
[[nodiscard]] bool AddIndexes(EvtDatabase *db);

// Deletes every parameter row whose event is gone: a scan of all of Params.
inline constexpr WChar kDeleteOrphanParams[] =
    u"delete from Params where EventId NOT IN(select EventsId from Events);";

// The value of a General key, empty when there is no such row; values are cut
// to 127 characters. False when the statement fails. Requires the database
// entered.
[[nodiscard]] bool ReadGeneralValue(EvtDatabase *db, const WChar *key, WChar *out,
                                    int32_t outSize);

// True when the last error has code 1 or says "unsupported file format".
// Requires the database entered.
[[nodiscard]] bool IsUnsupportedFormat(EvtDatabase *db);

// Values of General and of the upgrade are kept in buffers of this size.
constexpr int kSchemaValueChars = 128;

// Row callback that copies the first column of each row into a
// kSchemaValueChars buffer (cut to fit), so the last row wins; NULL gives
// empty text.
int32_t KeepFirstColumn(int32_t columnCount, WChar **values, void *data);
// Row callback that reads the first column of each row as a decimal number
// into an int32_t, so the last row wins; NULL reads as 0.
int32_t KeepFirstColumnAsNumber(int32_t columnCount, WChar **values, void *data);

// True when the file exists and opens for appending; it is not changed.
[[nodiscard]] bool TestWriteAccess(const WChar *path);

}  // namespace kelm
