#include "api/live_contexts.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <thread>

#include "platform/fail_points.h"

namespace kelm {
namespace live_detail {

// One context's entry: its address, and the state of its uses. Each entry
// has a cache line of its own, so that threads writing through different
// contexts do not take turns at one line.
struct alignas(64) Slot {
  std::atomic<uintptr_t> address{0};  // 0: never used; kRemoved: free again
  std::atomic<uint32_t> state{0};     // kClosing, and the uses in flight
};

}  // namespace live_detail

namespace {

using live_detail::Slot;

constexpr uintptr_t kRemoved = 1;  // no context has an odd address
constexpr uint32_t kClosing = 0x80000000u;
constexpr uint32_t kUses = ~kClosing;

// An open-addressed table of entries. An address lives in the first free
// entry of the kWindow entries from its hash, else in a later table of the
// chain. An entry once used never becomes 0 again, so a lookup ends at the
// first 0 of a window. Tables are only ever added (at the end of the chain)
// and released with the library, so a lookup never reads freed memory.
constexpr size_t kTableSlots = 256;
constexpr size_t kWindow = 16;

struct Table {
  Slot slots[kTableSlots];
  std::atomic<Table *> next{nullptr};
};

size_t HashOf(uintptr_t address) {
  // Records are at least 8-aligned: the bits above that, mixed.
  const auto bits = static_cast<uint32_t>((address >> 3) ^ (address >> 19));
  return (bits * 2654435761u) >> 24;  // 8 bits: kTableSlots
}
static_assert(kTableSlots == 256, "HashOf gives 8 bits");

class Registry {
 public:
  Registry() = default;
  ~Registry() {
    Table *t = first_.next.exchange(nullptr);
    while (t) {
      Table *next = t->next.load();
      delete t;
      t = next;
    }
  }
  Registry(const Registry &) = delete;
  Registry &operator=(const Registry &) = delete;

  std::mutex &changes() { return changes_; }

  // The entry of address, or null (also for the marks 0 and kRemoved). No
  // lock.
  Slot *Find(uintptr_t address) {
    if (address <= kRemoved) return nullptr;
    const size_t home = HashOf(address);
    for (Table *t = &first_; t; t = t->next.load(std::memory_order_acquire)) {
      for (size_t k = 0; k < kWindow; ++k) {
        Slot &slot = t->slots[(home + k) % kTableSlots];
        const uintptr_t held = slot.address.load(std::memory_order_acquire);
        if (held == address) return &slot;
        if (held == 0) break;
      }
    }
    return nullptr;
  }

  // Under changes(): a free entry for address, a table added where every
  // window is taken; null without memory.
  Slot *FreeSlotFor(uintptr_t address) {
    const size_t home = HashOf(address);
    for (Table *t = &first_;; t = t->next.load(std::memory_order_relaxed)) {
      for (size_t k = 0; k < kWindow; ++k) {
        Slot &slot = t->slots[(home + k) % kTableSlots];
        const uintptr_t held = slot.address.load(std::memory_order_relaxed);
        if (held == 0 || held == kRemoved) return &slot;
      }
      if (!t->next.load(std::memory_order_relaxed)) {
        Table *added = platform::NewZeroed<Table>();
        if (!added) return nullptr;
        t->next.store(added, std::memory_order_release);
      }
    }
  }

 private:
  std::mutex changes_;
  Table first_;
};

Registry &Live() {
  static Registry live;
  return live;
}

uintptr_t AddressOf(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// Ends a close: uses are given again.
void EndClosing(void *slot) {
  if (slot) static_cast<Slot *>(slot)->state.fetch_and(kUses, std::memory_order_release);
}

// Until no use of the entry is in flight. A use lasts one write: mostly well
// under a microsecond, up to the second that a full queue makes it wait.
void WaitForUses(const Slot &slot) {
  for (int round = 0; (slot.state.load(std::memory_order_acquire) & kUses) != 0; ++round) {
    if (round < 64)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

bool AddLiveContext(const EvtLogContext *context) {
  Registry &live = Live();
  const uintptr_t address = AddressOf(context);
  std::lock_guard<std::mutex> hold(live.changes());
  if (live.Find(address)) return true;
  Slot *slot = live.FreeSlotFor(address);
  if (!slot) return false;
  slot->address.store(address, std::memory_order_release);
  return true;
}

bool IsLiveContext(const void *address) { return Live().Find(AddressOf(address)) != nullptr; }

LiveContextUse::LiveContextUse(const void *address) {
  const uintptr_t wanted = AddressOf(address);
  Slot *slot = Live().Find(wanted);
  if (!slot) return;
  // Counted first, then looked at: a close that starts after the count
  // waits for this use, and one that started before it is seen here. The
  // address is looked at again, as the entry may have been given to another
  // context since it was found.
  const uint32_t before = slot->state.fetch_add(1, std::memory_order_acq_rel);
  if ((before & kClosing) != 0 || slot->address.load(std::memory_order_acquire) != wanted) {
    slot->state.fetch_sub(1, std::memory_order_release);
    return;
  }
  slot_ = slot;
}

LiveContextUse::~LiveContextUse() {
  if (slot_) slot_->state.fetch_sub(1, std::memory_order_release);
}

ContextClosing::ContextClosing(const EvtLogContext *context) : cleanup_(EndClosing, nullptr) {
  Registry &live = Live();
  {
    std::lock_guard<std::mutex> hold(live.changes());
    Slot *slot = live.Find(AddressOf(context));
    if (!slot) return;
    if ((slot->state.fetch_or(kClosing, std::memory_order_acq_rel) & kClosing) != 0) {
      start_ = Start::kAlreadyClosing;
      return;
    }
    slot_ = slot;
    start_ = Start::kStarted;
    cleanup_.arg = slot;
  }
  WaitForUses(*slot_);
}

void ContextClosing::RemoveContext() {
  if (!slot_) return;
  Registry &live = Live();
  std::lock_guard<std::mutex> hold(live.changes());
  // The entry is free for another context, with no close of its own on.
  slot_->address.store(kRemoved, std::memory_order_release);
  EndClosing(slot_);
  slot_ = nullptr;
  cleanup_.arg = nullptr;
}

ContextClosing::~ContextClosing() {
  if (!slot_) return;
  Registry &live = Live();
  std::lock_guard<std::mutex> hold(live.changes());
  EndClosing(slot_);
}

}  // namespace kelm
