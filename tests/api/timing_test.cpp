// Measures one synchronous write and one asynchronous submission on this
// machine; prints the figures and asserts nothing about them. Disabled by
// default: run with --gtest_also_run_disabled_tests --gtest_filter=*Timing*.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "event_log.h"

namespace kelm::test {
namespace {

using Timing = EventLogTest;

template <class F>
double MicrosecondsEach(int count, F &&write) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) write(i);
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / count;
}

TEST_F(Timing, DISABLED_OneWriteAndOneSubmission) {
  struct Mode {
    const char *name;
    int limitMode;
  };
  for (const Mode &m : {Mode{"age limit (the default)", 1}, Mode{"count limit of 1000", 2}, Mode{"no limit", 0}}) {
    WriteLimits(m.limitMode, 1000, 30);
    EvtLogContext *sync = Open(100, 0);
    const double syncEach = MicrosecondsEach(500, [&](int i) {
      EXPECT_EQ(Write(sync, i, 1, 1, 901, u"C:\\Windows\\notepad.exe", u"7"), EDBERR_OK);
    });
    CloseEarly(sync);
    EvtLogContext *async = Open(100, 1);
    const double asyncEach = MicrosecondsEach(20000, [&](int i) {
      EXPECT_EQ(Write(async, i, 1, 1, 901, u"C:\\Windows\\notepad.exe", u"7"), EDBERR_OK);
    });
    CloseEarly(async);
    std::printf("%s: synchronous write %.0f us, asynchronous submission %.1f us\n", m.name, syncEach,
                asyncEach);
  }
}

}  // namespace
}  // namespace kelm::test
