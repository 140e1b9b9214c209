// The limit check done directly with SQLite, with the statements the library
// runs on its indexes, as the reference of the retention pairs. As the
// library does, the check runs inside the write transaction whose events put
// the file over its limit, the deletion as a savepoint of it: the age
// limit's probe and, when something is due, the deletion; or the number of
// events and the deletion of the oldest beyond the limit. The number is
// counted once and then kept from commit to commit, as the library keeps it
// (the direct side being the only writer of its file): the rows above the
// highest id kept are added, those deleted taken off. The deletion deletes
// the parameters by the ids of their events, the events, the parameters
// outside the event ids; after the commit the free pages are read and the
// file compacted when a quarter is free.
#pragma once

#include <cstdint>
#include <filesystem>

#include "installation.h"
#include "sqlite_api.h"

namespace kelm::bench {

// What the direct side keeps of its file between checks; unknown at first.
struct DirectCount {
  int64_t events = -1;
  int64_t maxId = 0;
};

// Open, BEGIN IMMEDIATE, the check, COMMIT, the compaction, close; true when
// the check ran through. Without `kept`, the events are counted.
bool CheckLimitOwnConnection(const SqliteApi &api, const std::filesystem::path &path,
                             const Retention &limit, DirectCount *kept = nullptr);

// A synchronous write (count 1) or a batch done directly with its check:
// open, BEGIN IMMEDIATE, the events as text, the check, COMMIT, the
// compaction, close.
bool StoreAndCheckOwnConnection(const SqliteApi &api, const std::filesystem::path &path,
                                int32_t count, const Retention &limit, DirectCount *kept = nullptr);

// Fills a database that has the library's tables with `count` events of the
// bench's source, action and three parameter values, dated firstDate,
// firstDate + 1, ...: a few statements in one transaction.
bool FillEvents(const SqliteApi &api, const std::filesystem::path &path, int32_t count,
                int32_t firstDate);

}  // namespace kelm::bench
