// The pairs of the measurement with writers in several processes (POSIX
// bench only).
#pragma once

#include <string>
#include <vector>

#include "pairs.h"

namespace kelm::bench {

// The numbers of writing processes.
inline const int kWriterProcesses[] = {1, 2, 4, 8};

// "processes.<n>.<who>": figures .eps (all processes' events per second)
// (of the events stored), .p99.ms and .max.ms (the 99th percentile and the
// longest of one write) and .failed (writes that failed, over the rounds).
std::string ProcessFigureName(int processes, const std::string &who);

void AddProcessRows(const Figures &f, std::vector<Row> &rows);

}  // namespace kelm::bench
