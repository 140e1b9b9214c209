// Closing a context while other threads still write through it, or close it
// too: each write either ends before the close takes the context apart or is
// refused, nothing that a write was told was queued is lost, and nothing
// released is used (under the sanitizers a single access would end the
// program).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "event_log.h"

namespace kelm::test {
namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 8;
// A writer stops after this many refusals: it has then seen the close.
constexpr int kRefusalsSeen = 50;
constexpr int kMostWrites = 20000;

class ClosingRace : public EventLogTest {
 protected:
  // What a write through a context that is being closed, closed or released
  // may answer besides EDBERR_OK: refused while the close runs and after the
  // release, no templates once the message module is gone.
  static bool Expected(int32_t r) {
    return r == EDBERR_OK || r == EDBERR_NOTINITED || r == EDBERR_LOADSTRINGFAILED;
  }

  // Writes through c until it has been refused kRefusalsSeen times; the
  // writes that were queued, or -1 for an answer that no close explains.
  int WriteUntilRefused(EvtLogContext *c, std::atomic<int> &started) {
    int queued = 0, refused = 0;
    for (int i = 0; i < kMostWrites && refused < kRefusalsSeen; ++i) {
      const int32_t r = Write(c, 0, 1, 1, 901, u"C:\\race.exe", u"1");
      if (!Expected(r)) return -1;
      if (r == EDBERR_OK) ++queued; else ++refused;
      if (i == 10) started.fetch_add(1);
    }
    return queued;
  }
};

TEST_F(ClosingRace, WritesOverlappingTheCloseAreStoredOrRefused) {
  long long queuedInAll = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    std::vector<EvtLogContext *> contexts(kThreads, nullptr);
    for (EvtLogContext *&c : contexts) ASSERT_EQ(api.open3(&c, 100, 1), EDBERR_OK);
    std::atomic<int> started{0};
    std::vector<int> queued(kThreads, 0);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
      writers.emplace_back([&, t] { queued[t] = WriteUntilRefused(contexts[t], started); });
    // Each context closed by a thread of its own once its writer runs, half
    // in two steps and half in one; the writers' own copies of the handles
    // go on being used.
    std::vector<std::thread> closers;
    for (int t = 0; t < kThreads; ++t)
      closers.emplace_back([&, t] {
        while (started.load() < kThreads) std::this_thread::yield();
        EvtLogContext *handle = contexts[t];
        if ((t + round) % 2 == 0) {
          EXPECT_EQ(api.close2(handle), EDBERR_OK);
          EXPECT_EQ(api.done(&handle), EDBERR_OK);
        } else {
          EXPECT_EQ(api.close(&handle), EDBERR_OK);
        }
        EXPECT_EQ(handle, nullptr);
      });
    for (std::thread &c : closers) c.join();
    for (std::thread &w : writers) w.join();
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_GE(queued[t], 0) << "thread " << t << " met an answer that no close explains";
      queuedInAll += queued[t];
    }
  }
  EvtLogContext *reader = Open(100);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(Count(reader, u"Events"), queuedInAll);
}

TEST_F(ClosingRace, OneOfTwoClosersClosesTheContext) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    EvtLogContext *context = nullptr;
    ASSERT_EQ(api.open3(&context, 100, 1), EDBERR_OK);
    ASSERT_EQ(Write(context, 0, 1, 1, 901, u"C:\\race.exe", u"1"), EDBERR_OK);
    int32_t results[2] = {};
    std::atomic<int> ready{0};
    std::vector<std::thread> closers;
    for (int i = 0; i < 2; ++i)
      closers.emplace_back([&, i] {
        EvtLogContext *handle = context;
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        results[i] = api.close(&handle);
      });
    for (std::thread &c : closers) c.join();
    // The other one found it being closed, or already released.
    const int closedIt = (results[0] == EDBERR_OK) + (results[1] == EDBERR_OK);
    EXPECT_EQ(closedIt, 1);
    for (int32_t r : results) EXPECT_TRUE(r == EDBERR_OK || r == EDBERR_FAILED || r == EDBERR_NOTINITED) << r;
  }
  EvtLogContext *reader = Open(100);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(Count(reader, u"Events"), 20);
}

}  // namespace
}  // namespace kelm::test
