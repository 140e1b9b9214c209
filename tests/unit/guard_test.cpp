// The fault guard: exceptions and processor faults become
// EDBERR_EXCEPTION_OCCURED, the clean-ups run, and the process goes on.
#include "platform/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace kelm {
namespace {

int32_t FaultByBadAddress() {
  volatile uintptr_t address = 16;
  *reinterpret_cast<volatile int *>(address) = 1;
  return 0;
}

TEST(Guard, ReturnsTheBodysResult) {
  EXPECT_EQ(Guarded([] { return 7; }), 7);
}

TEST(Guard, TurnsAnExceptionIntoExceptionOccured) {
  EXPECT_EQ(Guarded([]() -> int32_t { throw std::runtime_error("boom"); }), EDBERR_EXCEPTION_OCCURED);
  EXPECT_EQ(Guarded([]() -> int32_t { throw 5; }), EDBERR_EXCEPTION_OCCURED);
}

TEST(Guard, TurnsAFaultIntoExceptionOccuredAgainAndAgain) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Guarded([] { return FaultByBadAddress(); }), EDBERR_EXCEPTION_OCCURED);
  EXPECT_EQ(Guarded([] { return 0; }), 0);
}

TEST(Guard, RunsTheCleanupsOfTheFaultingGuardOnly) {
  int outerRuns = 0, innerRuns = 0;
  auto count = [](void *p) { ++*static_cast<int *>(p); };
  int32_t outer = Guarded([&] {
    platform::GuardCleanup keep(count, &outerRuns);
    int32_t inner = Guarded([&] {
      platform::GuardCleanup c(count, &innerRuns);
      return FaultByBadAddress();
    });
    return inner == EDBERR_EXCEPTION_OCCURED ? 3 : 4;
  });
  EXPECT_EQ(outer, 3);
  EXPECT_EQ(innerRuns, 1);
  EXPECT_EQ(outerRuns, 0);  // its guard ended normally, the destructor unregistered it
}

TEST(Guard, ACleanupIsNotRunWhenTheBodyEndsNormally) {
  int runs = 0;
  Guarded([&] {
    platform::GuardCleanup c([](void *p) { ++*static_cast<int *>(p); }, &runs);
    return 0;
  });
  EXPECT_EQ(runs, 0);
}

TEST(Guard, WorksOnAnotherThread) {
  int32_t result = 0;
  std::thread t([&] { result = Guarded([] { return FaultByBadAddress(); }); });
  t.join();
  EXPECT_EQ(result, EDBERR_EXCEPTION_OCCURED);
}

// A fault outside any guard still reaches the host: the process dies of it.
TEST(GuardDeathTest, LeavesFaultsOutsideAGuardToTheHost) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Guarded([] { return 0; });  // the handler is installed
  EXPECT_DEATH(FaultByBadAddress(), "");
}

}  // namespace
}  // namespace kelm
