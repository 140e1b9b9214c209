// The number of events that the count limit last left in a database file,
// kept in this process from commit to commit: one for each file, shared by
// every context of the process that writes to it, so that a write of one
// context does not make another count again.
#pragma once

#include "db/database.h"

namespace kelm {

// The kept count of the file of `kept.identity` and `kept.created` (both
// set); false when there is none.
bool FindKeptCount(uint64_t identity, int64_t created, KeptEventCount *kept);
// Keeps the count for its file, in place of what was kept for it before.
void KeepCount(const KeptEventCount &kept);
// Gives up what was kept for the file.
void ForgetKeptCount(uint64_t identity, int64_t created);

}  // namespace kelm
