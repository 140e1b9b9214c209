// Storing events: the source and type rows, the event row, one row per
// parameter, and the event's console report. Every operation needs the
// database entered by its caller.
#pragma once

#include <cstdint>

#include "common/text.h"
#include "db/database.h"
#include "db/outcome.h"

namespace kelm {

// Each gives the row's id, or the step's failure outcome: kSourceFailed,
// kTypeFailed, kEventFailed, kParamFailed.
// The id of the Sources row for the number, added when missing.
DbId RegisterSource(EvtDatabase *db, int32_t source);
// The id of the Types row for (source, action), added when missing.
DbId GetTypeId(EvtDatabase *db, int32_t source, int32_t action);
// Adds an Events row. The date is seconds since 1970 UTC in 64 bits (the
// column is an integer of the engine, which holds any of them).
DbId InsertEvent(EvtDatabase *db, int32_t source, int32_t typeId, int32_t eventType,
                 int32_t messageId, int64_t eventDate);
// Adds a Params row.
DbId InsertParam(EvtDatabase *db, int32_t eventId, int32_t sortNumber, const WChar *value);

// Stores one event with the parameters of paramList ("A|B|": each value ends
// with '|'; null for none). With ownTransaction it begins and ends its own
// transaction; otherwise the caller's batch transaction decides. Without
// `report` no report file is made: a batch stored again after a rollback
// made the reports of its stored events already. When stored, *storedId
// (if given) receives the EventsId of the event. kOk, or the step that
// failed: kBeginFailed, kTypeFailed, kEventFailed, kParamFailed,
// kCommitFailed, or kNoMemory for the work of splitting the list.
Outcome StoreEvent(EvtDatabase *db, int32_t source, int32_t fennId, int32_t action,
                   int32_t eventType, int32_t messageId, int64_t eventDate,
                   const WChar *paramList, bool ownTransaction, bool report = true,
                   int32_t *storedId = nullptr);

}  // namespace kelm
