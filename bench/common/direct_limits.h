// The limit check done directly with SQLite, with the statements the library
// runs on its indexes, as the reference of the retention pairs: the age
// limit's probe and, when something is due, the deletion; or the count and
// the deletion of the oldest events beyond the limit. The deletion is one transaction (parameters by
// the ids of their events, the events, the parameters outside the event ids),
// then the free pages are read and the file compacted when a quarter is free.
#pragma once

#include <cstdint>
#include <filesystem>

#include "installation.h"
#include "sqlite_api.h"

namespace kelm::bench {

// On an open connection; true when the check ran through.
bool CheckLimitDirect(SqliteConnection &db, const Retention &limit);

// Open, the check, close.
bool CheckLimitOwnConnection(const SqliteApi &api, const std::filesystem::path &path,
                             const Retention &limit);

// A synchronous write (count 1) or a batch done directly with its check:
// open, BEGIN, the events as text, COMMIT, the check, close.
bool StoreAndCheckOwnConnection(const SqliteApi &api, const std::filesystem::path &path,
                                int32_t count, const Retention &limit);

// Fills a database that has the library's tables with `count` events of the
// bench's source, action and three parameter values, dated firstDate,
// firstDate + 1, ...: a few statements in one transaction.
bool FillEvents(const SqliteApi &api, const std::filesystem::path &path, int32_t count,
                int32_t firstDate);

}  // namespace kelm::bench
