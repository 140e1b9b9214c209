// kelmlog's commands that look after the database: check-limits, remove
// and stats. Each returns the exit status; failures are thrown as
// Failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kelmlog/host/host.h"

namespace kelmlog {

int RunCheckLimits(const GlobalOptions &global);
int RunRemove(const GlobalOptions &global, const std::vector<int64_t> &ids);
// Removes every event dated before WHEN, in lists of a bounded size.
int RunRemoveBefore(const GlobalOptions &global, const std::string &when);
int RunStats(const GlobalOptions &global);

}  // namespace kelmlog
