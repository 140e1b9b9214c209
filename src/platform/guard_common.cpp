/*
 * Keeps a per-thread stack of clean-ups, linked through the GuardCleanup objects themselves, which
 * can be taken off down to a mark and then run. The chain owns nothing: a link lives as long as
 * its object.
 */
#include "platform/guard_common.h"

namespace kelm::platform {
namespace detail {

GuardCleanup *&CleanupTop() {
  static thread_local GuardCleanup *top = nullptr;
  return top;
}

void TakeCleanupsDownTo(GuardCleanup *mark, PendingCleanups &out) {
  GuardCleanup *&top = CleanupTop();
  out.count = 0;
  for (GuardCleanup *c = top; c && c != mark; c = c->previous)
    if (out.count < static_cast<int>(sizeof out.items / sizeof out.items[0]))
      out.items[out.count++] = {c->fn, c->arg};
  top = mark;
}

void RunPending(const PendingCleanups &pending) {
  for (int i = 0; i < pending.count; ++i) pending.items[i].fn(pending.items[i].arg);
}

}  // namespace detail

GuardCleanup::GuardCleanup(void (*f)(void *), void *a) : fn(f), arg(a) {
  GuardCleanup *&top = detail::CleanupTop();
  previous = top;
  top = this;
}

GuardCleanup::~GuardCleanup() {
  GuardCleanup *&top = detail::CleanupTop();
  // Unlinks only from the top, so registrations on a thread must end newest first, as nested
  // scopes do.
  if (top == this) top = previous;
}

}  // namespace kelm::platform
