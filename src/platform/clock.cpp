#include "platform/clock.h"

#include <atomic>

namespace kelm::platform {
namespace {

// The time a test has set, while `clockSet` is true.
std::atomic<bool> clockSet{false};
std::atomic<int64_t> setTime{0};

}  // namespace

int64_t CurrentTimeSeconds() {
  if (clockSet.load(std::memory_order_acquire)) return setTime.load(std::memory_order_relaxed);
  return SystemTimeSeconds();
}

void SetClock(int64_t seconds) {
  setTime.store(seconds, std::memory_order_relaxed);
  clockSet.store(true, std::memory_order_release);
}

void ReleaseClock() { clockSet.store(false, std::memory_order_release); }

}  // namespace kelm::platform
