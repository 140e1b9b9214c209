#include "api/live_contexts.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

namespace kelm {
namespace {

// The addresses in ascending order: a lookup is a binary search over a few
// words under a lock held for nothing else. `removals` counts the contexts
// forgotten so far; it changes under the lock, before the record goes.
struct LiveSet {
  std::mutex lock;
  std::vector<uintptr_t> addresses;
  std::atomic<uint64_t> removals{0};
};

LiveSet &Live() {
  static LiveSet live;
  return live;
}

// The address this thread last found alive, with the removal count of then:
// while no context has been forgotten since, it is alive still, and the
// thread's next call on the same context needs no lock (threads writing on
// their contexts at once do not meet on it).
struct LastFound {
  uintptr_t address;
  uint64_t removals;
};
thread_local LastFound lastFound = {0, 0};

uintptr_t AddressOf(const void *p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace

bool AddLiveContext(const EvtLogContext *context) {
  LiveSet &live = Live();
  const uintptr_t address = AddressOf(context);
  std::lock_guard<std::mutex> hold(live.lock);
  auto at = std::lower_bound(live.addresses.begin(), live.addresses.end(), address);
  if (at != live.addresses.end() && *at == address) return true;
  try {
    live.addresses.insert(at, address);
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

void RemoveLiveContext(const EvtLogContext *context) {
  LiveSet &live = Live();
  const uintptr_t address = AddressOf(context);
  std::lock_guard<std::mutex> hold(live.lock);
  auto at = std::lower_bound(live.addresses.begin(), live.addresses.end(), address);
  if (at == live.addresses.end() || *at != address) return;
  live.addresses.erase(at);
  live.removals.fetch_add(1);
}

bool IsLiveContext(const void *address) {
  if (!address) return false;
  LiveSet &live = Live();
  const uintptr_t wanted = AddressOf(address);
  if (lastFound.address == wanted && lastFound.removals == live.removals.load()) return true;
  std::lock_guard<std::mutex> hold(live.lock);
  if (!std::binary_search(live.addresses.begin(), live.addresses.end(), wanted)) return false;
  lastFound = {wanted, live.removals.load()};
  return true;
}

}  // namespace kelm
