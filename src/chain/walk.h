// The walk of the verifier: the chain's records in the order of their
// sequence numbers, each run of events with its events and their
// parameters beside it, as rows of the columns below: one row per
// parameter, one for an event without any, one for a record without an
// event present. The records are read in pages, and the members of a
// page's runs by a second statement, so that a record's own columns (the
// digests of a long run) come once and not once for each of its rows.
#pragma once

#include <cstdint>

#include "chain/verify.h"

namespace kelm::chain {

enum WalkColumn {
  kSeq, kKind, kFirst, kLast, kDetail, kDigests, kLink, kMac,
  kId, kDate, kSource, kType, kAction, kMsg, kSort, kValue
};
constexpr int32_t kColumns = 16;

// Hands every row of the walk to `row`; false when a statement failed.
[[nodiscard]] bool WalkChain(const ChainReader &reader, ChainRowCallback row, void *data);

}  // namespace kelm::chain
