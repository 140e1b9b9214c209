// Keeping the database within its count or age limit, removing events by id,
// and compacting the file. Every operation needs the database entered.
#pragma once

#include <cstdint>

#include "common/text.h"
#include "config/settings.h"
#include "db/database.h"

namespace kelm {

// The events that the calling write stored: those with an EventsId from
// firstOwnId on (a new row's id is above every id present). kNoOwnEvents:
// the caller stored none, as the "check limits" command.
constexpr int64_t kNoOwnEvents = INT64_MAX;

// Applies the limit of the settings: mode 1 by age, 2 by count, any other
// mode none. These and the deletions below are true for success.
[[nodiscard]] bool CheckLimits(EvtDatabase *db, const RetentionSettings &settings,
                               int64_t firstOwnId);

// The limit check inside the write transaction that stored the events, so
// that the write and the deletion it causes commit together (one sync):
//   BeginLimitedTransaction, the stores, CheckLimitsBeforeCommit,
//   CommitLimitedTransaction.
// Under the count limit the number of events is counted once and then kept
// from commit to commit (across entries): it is trusted while the file is
// the one it was kept for and its header's change counter shows that nobody
// else wrote to it since this library's last commit; it is counted again
// otherwise.
enum class LimitCheck {
  kPassed,
  kFailed,           // nothing of the check stays; what was stored before it does
  kTransactionLost,  // the engine ended the whole transaction: nothing of it stays
};
// BEGIN IMMEDIATE; under the count limit, also what tells whether the kept
// count still holds. False when the transaction was not begun.
[[nodiscard]] bool BeginLimitedTransaction(EvtDatabase *db, const RetentionSettings &settings);
// The check of CheckLimits, its deletion as a savepoint of the transaction:
// a failed deletion is undone alone.
[[nodiscard]] LimitCheck CheckLimitsBeforeCommit(EvtDatabase *db, const RetentionSettings &settings,
                                                 int64_t firstOwnId);
// COMMIT; then the count the check left is kept, and the file compacted
// when the check deleted. storedEvents: the transaction stored events.
// False when the commit failed.
[[nodiscard]] bool CommitLimitedTransaction(EvtDatabase *db, bool storedEvents);
// Keeps at most maxCount events: of the events older than the caller's own
// (ids below firstOwnId), the N - maxCount first in the order (Date,
// EventsId) go, all of them when there are fewer; the caller's own events
// always stay.
[[nodiscard]] bool ApplyCountLimit(EvtDatabase *db, int32_t maxCount, int64_t firstOwnId);
// Deletes the events dated at or before now - maxAgeDays days (in 64 bits).
[[nodiscard]] bool ApplyAgeLimit(EvtDatabase *db, int32_t maxAgeDays);
// Rows of a table, or -1 when the statement fails.
int32_t CountRows(EvtDatabase *db, const WChar *table);
// Deletes every event dated up to `date` with its parameters, then compacts
// the file: with the named statements where the engine takes them, else with
// a plain VACUUM once a quarter of the file's pages are free.
[[nodiscard]] bool DeleteEventsUpTo(EvtDatabase *db, int64_t date);
// Deletes the events of "12;15;20;" and every parameter without an event.
[[nodiscard]] bool RemoveEvents(EvtDatabase *db, const WChar *idList);
// Compacts the whole file: "VACUUM[Events]" then "VACUUM[Params]" where the
// engine takes them, else a plain "VACUUM;".
[[nodiscard]] bool VacuumDatabase(EvtDatabase *db);

}  // namespace kelm
