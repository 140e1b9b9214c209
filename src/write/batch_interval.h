// How long an asynchronous context's writer gathers queued events before it
// stores them as one batch. The tests and the bench time their steps by it.
#pragma once

#include <chrono>

namespace kelm {

constexpr std::chrono::milliseconds kBatchInterval{2000};

}  // namespace kelm
