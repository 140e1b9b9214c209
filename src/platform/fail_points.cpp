/*
 * Keeps one atomic counter and trigger per kind, which arming resets and each armed call advances.
 */
#include "platform/fail_points.h"

#include <atomic>

namespace kelm::platform {
namespace {

struct Point {
  std::atomic<int> calls{0};
  std::atomic<int> failAt{0};  // 0: never
  std::atomic<bool> sticky{false};
};

Point points[static_cast<int>(FailPoint::kCount)];

}  // namespace

bool ShouldFail(FailPoint kind) {
  Point &p = points[static_cast<int>(kind)];
  int failAt = p.failAt.load(std::memory_order_relaxed);
  // Unarmed calls leave here uncounted.
  if (failAt == 0) return false;
  int call = p.calls.fetch_add(1) + 1;
  // Armed with 3, calls 1 and 2 pass and 3 fails; 4 onwards fail only if sticky.
  return call == failAt || (p.sticky.load() && call > failAt);
}

void ArmFailPoint(FailPoint kind, int nth, bool sticky) {
  Point &p = points[static_cast<int>(kind)];
  // Disarmed first, so calls arriving mid-reset don't meet half-set state.
  p.failAt.store(0);
  p.calls.store(0);
  p.sticky.store(sticky);
  p.failAt.store(nth < 0 ? 0 : nth);
}

int FailPointCalls(FailPoint kind) { return points[static_cast<int>(kind)].calls.load(); }

}  // namespace kelm::platform
