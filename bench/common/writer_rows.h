// The rows of the writer under load: a batch of 100,000 events against the
// same inserts prepared once and bound per row, and a sustained submission
// with its stored rate, its lag, its heap and the waits of a reader beside it.
#pragma once

#include <vector>

#include "pairs.h"
#include "results.h"

namespace kelm::bench {

// The sustained submission's offered rate and length.
constexpr int32_t kSustainedRate = 100000;  // events a second
constexpr int kSustainedSeconds = 30;
// The writer's defaults that bound what it holds (MaxQueuedEvents,
// MaxQueuedBytes) and the hold of one chunk of a batch.
constexpr double kQueueBoundEvents = 100000;
constexpr double kQueueBoundBytes = 32.0 * 1024 * 1024;
constexpr double kChunkHoldMs = 200;

// A pair whose figures are missing is left out.
void AddWriterLoadRows(const Figures &f, std::vector<Row> &rows);

}  // namespace kelm::bench
