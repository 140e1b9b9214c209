// The write side of the chain of events: the chain's table beside the five
// tables, each stored event's link in the transaction that stores it, the
// records of the rules' removals, and the seals. Every operation needs a
// write transaction of the caller's; none of them fails a host's write for
// want of the system's hash: the record is then stored without its link.
#pragma once

#include <cstdint>
#include <vector>

#include "common/text.h"
#include "db/database.h"
#include "db/outcome.h"

namespace kelm {

// The chain's own table: one row per record, in the order of Seq.
inline constexpr WChar kCreateChainTable[] =
    u"create table if not exists EventChain(Seq integer primary key, Kind int, EventId int, LastId int, "
    u"Detail text, Digests text, Link text, Mac text);";

// Adds the event just stored (its rows as the engine holds them: the
// parameters of paramList after the storage's own changes) to the
// transaction's run of events. kOk, or kEventFailed when the chain could
// not be read.
Outcome LinkStoredEvent(EvtDatabase *db, int32_t eventId, int32_t source, int32_t eventType, int32_t action,
                        int32_t messageId, int64_t eventDate, const WChar *paramList);

// The ids of the events that a condition on Events selects, ascending;
// false when the statement fails.
[[nodiscard]] bool SelectEventIds(EvtDatabase *db, const WChar *which, std::vector<int64_t> &ids);

// Records that a rule of the library deleted these events (sorted ids):
// "age", "count", "remove". True when recorded (or nothing to record).
[[nodiscard]] bool RecordRemoval(EvtDatabase *db, const char *rule, const std::vector<int64_t> &ids);

// Stores the transaction's run of events as one record of the chain: right
// before the commit (and before any other record). False when it could not
// be stored: the transaction must not commit then, so that the events and
// their links exist together or not at all.
[[nodiscard]] bool FlushEventRun(EvtDatabase *db);

// Keeps the chain bounded: once a rule has removed kPruneCheckEvery events
// (in this object), the oldest records whose events are all gone are
// deleted, up to the last seal at most, under a prune record that keeps
// the link to go on from and the number of the last seal it took. Part of
// RecordRemoval; true when nothing was to be done.
[[nodiscard]] bool PruneChain(EvtDatabase *db);
inline constexpr int64_t kPruneCheckEvery = 1000;
inline constexpr int64_t kPruneScanRecords = 5000;

// Seals the head when a key file exists and a seal is due: 1,000 records
// or 10,000 events since the last seal (a writer's batches put many events
// in one record), or 5 minutes and anything new. Any failure leaves
// the transaction as it was, without a seal.
void SealIfDue(EvtDatabase *db);
// Seals now when anything is unsealed and a key file exists; true when a
// seal was added.
bool SealNow(EvtDatabase *db);

// The seal's intervals.
inline constexpr int64_t kSealEveryRecords = 1000;
inline constexpr int64_t kSealEveryEvents = 10000;
inline constexpr int64_t kSealEverySeconds = 300;

}  // namespace kelm
