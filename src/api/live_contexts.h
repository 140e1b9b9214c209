// The contexts alive in this process. A handle is only an address: every
// export looks it up here before it reads anything through it, so that a
// released handle, or the address of the caller's handle variable given in
// its place, is answered with EDBERR_NOTINITED without touching memory.
//
// Lookups take no lock (every submitting thread makes one per write): adding
// and removing contexts, and the start of a close, are the only changes, and
// only they take the registry's lock. A write holds a use of its context for
// the whole call; a close first refuses new uses and waits for those in
// flight, so that a write that overlaps the close of its context never runs
// into a released writer or a freed record.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/guard.h"

struct EvtLogContext;

namespace kelm {

// Adds a context that KelmEvtLog_Init made; false when memory is lacking.
[[nodiscard]] bool AddLiveContext(const EvtLogContext *context);
// Whether the address is a context that is alive; null never is. Compares
// addresses only.
[[nodiscard]] bool IsLiveContext(const void *address);

namespace live_detail {
struct Slot;
}

// One call's use of a live context: while it is held the context is neither
// closed nor released. Empty (false) when the address is no live context or
// its close has begun.
class LiveContextUse {
 public:
  explicit LiveContextUse(const void *address);
  ~LiveContextUse();
  LiveContextUse(const LiveContextUse &) = delete;
  LiveContextUse &operator=(const LiveContextUse &) = delete;
  explicit operator bool() const { return slot_ != nullptr; }

 private:
  live_detail::Slot *slot_ = nullptr;
};

// The close of a live context: from its start no new use is given, and it
// waits until the uses in flight have ended. Uses are given again when it
// ends (also when a fault ends the guard around it), unless it removed the
// context.
class ContextClosing {
 public:
  enum class Start { kStarted, kNotLive, kAlreadyClosing };
  explicit ContextClosing(const EvtLogContext *context);
  ~ContextClosing();
  ContextClosing(const ContextClosing &) = delete;
  ContextClosing &operator=(const ContextClosing &) = delete;
  Start start() const { return start_; }
  // Forgets the context (a started close only), before its record is
  // released.
  void RemoveContext();

 private:
  live_detail::Slot *slot_ = nullptr;  // while the close is on
  Start start_ = Start::kNotLive;
  platform::GuardCleanup cleanup_;  // ends the close where a fault skips the destructor

};

}  // namespace kelm
