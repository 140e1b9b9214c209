#include "api/live_contexts.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

namespace kelm {
namespace {

// The addresses in ascending order: a lookup is a binary search over a few
// words under a lock held for nothing else. No per-thread cache of the last
// context found: the library's thread-local storage is static (the fault
// guard needs it so), and each loaded copy of the library takes its size from
// a small pool of the process.
struct LiveSet {
  std::mutex lock;
  std::vector<uintptr_t> addresses;
};

LiveSet &Live() {
  static LiveSet live;
  return live;
}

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
  if (at != live.addresses.end() && *at == address) live.addresses.erase(at);
}

bool IsLiveContext(const void *address) {
  if (!address) return false;
  LiveSet &live = Live();
  const uintptr_t wanted = AddressOf(address);
  std::lock_guard<std::mutex> hold(live.lock);
  return std::binary_search(live.addresses.begin(), live.addresses.end(), wanted);
}

}  // namespace kelm
