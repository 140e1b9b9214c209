// Bookkeeping shared by both guard implementations: the per-thread chain of
// registered clean-ups.
#pragma once

#include "platform/guard.h"

namespace kelm::platform::detail {

// The clean-ups registered on this thread, newest first.
GuardCleanup *&CleanupTop();

// Clean-ups taken off the chain at a fault. They are copied out while the
// faulting frames, which hold the registrations, still exist.
struct PendingCleanups {
  struct Item {
    void (*fn)(void *);
    void *arg;
  } items[16];
  int count = 0;
};

// Moves every clean-up newer than `mark` into `out`, newest first.
void TakeCleanupsDownTo(GuardCleanup *mark, PendingCleanups &out);
void RunPending(const PendingCleanups &pending);

}  // namespace kelm::platform::detail
