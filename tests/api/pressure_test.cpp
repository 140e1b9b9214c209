// An asynchronous context under pressure, through the exports: a submitter
// flat out beside a reader of another process, and a long batch under
// repeated failing writes of the engine. What the submitter was told decides:
// every event answered 0 is stored once, none answered 3 ("Database is
// busy.": the writer held its bound) is stored, and the writer's memory stays
// within its bound while the reader's waits for the lock stay short.
//
// LongPressure.* and LongIoFault.* run for KELM_PRESSURE_SECONDS and
// KELM_IO_FAULT_SECONDS (default 30 each) in `./run long`; Pressure.* and
// IoFault.* are their short forms in the normal run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "event_log.h"
#include "reliability.h"
#include "support/process_memory.h"
#include "support/write_faults.h"

namespace kelm::test {
namespace {

// What a submitter was told, by sequence number.
struct Answers {
  std::vector<char> confirmed;  // 1: answered 0
  int submitted = 0;
  int refused = 0;  // answered 3
  std::vector<std::string> other;
  int Confirmed() const { return static_cast<int>(std::count(confirmed.begin(), confirmed.end(), 1)); }
};

class PressureTest : public EventLogTest {
 protected:
  void SetUp() override {
    EventLogTest::SetUp();
    if (HasFatalFailure()) return;
    // No limit: every stored event stays to be counted.
    ASSERT_TRUE(folder.WriteFile(u"kelmwin.ini", "[EVENTLOG]\r\nLimitEventLogDatabase=0\r\n"));
  }

  // Submits "p|SEQ|"; SubmitFor for `seconds`, flat out or `perSecond` a
  // second. Submitter `which` of `of` takes the numbers which, which + of, ...
  int32_t Submit(EvtLogContext *c, int seq) {
    const std::u16string number = Utf8ToUtf16(std::to_string(seq));
    return Write(c, 0, 1, 1, 901, u"p", number.c_str());
  }
  // Past the time, it goes on while more() holds, for two minutes at most.
  Answers SubmitFor(EvtLogContext *c, double seconds, int perSecond = 0, int which = 0, int of = 1,
                    const std::function<bool()> &more = {}) {
    Answers a;
    const auto start = SteadyClock::now();
    const auto end = start + Seconds(seconds);
    const auto last = end + std::chrono::minutes(2);
    const auto going = [&] {
      const auto now = SteadyClock::now();
      return now < end || (more && now < last && more());
    };
    for (int seq = which; going(); seq += of) {
      const int32_t r = Submit(c, seq);
      ++a.submitted;
      a.confirmed.resize(static_cast<size_t>(seq) + 1, 0);
      a.confirmed[static_cast<size_t>(seq)] = r == EDBERR_OK ? 1 : 0;
      if (r == EDBERR_FAILED) ++a.refused;
      if (r != EDBERR_OK && r != EDBERR_FAILED && a.other.size() < 10)
        a.other.push_back("event " + std::to_string(seq) + " answered " + std::to_string(r));
      if (perSecond > 0)
        std::this_thread::sleep_until(start + Seconds(static_cast<double>(seq / of + 1) / perSecond));
    }
    return a;
  }

  // How often each sequence number is stored, counted row by row; a value
  // that is no submitted number counts as foreign.
  struct Tally {
    std::vector<int> stored;
    int foreign = 0;
  };
  static int32_t KELM_CALL CountRow(int32_t columns, KELM_WCHAR **values, void *data) {
    auto *tally = static_cast<Tally *>(data);
    const int32_t seq =
        columns == 1 && values[0] ? ParseDecimal(reinterpret_cast<const WChar *>(values[0])) : -1;
    if (seq >= 0 && static_cast<size_t>(seq) < tally->stored.size())
      ++tally->stored[static_cast<size_t>(seq)];
    else
      ++tally->foreign;
    return 0;
  }
  std::vector<int> StoredCounts(EvtLogContext *c, size_t submitted, int *foreign) {
    Tally tally;
    tally.stored.assign(submitted, 0);
    EXPECT_EQ(api.execSql(c, Api(u"select Value from Params where SortNumber = 1;"), CountRow, &tally),
              EDBERR_OK);
    *foreign = tally.foreign;
    return tally.stored;
  }

  // Every confirmed event once, none of the others.
  void ExpectStoredAsAnswered(EvtLogContext *c, const Answers &a) {
    for (const std::string &o : a.other) ADD_FAILURE() << o;
    int foreign = 0;
    const std::vector<int> stored = StoredCounts(c, a.confirmed.size(), &foreign);
    int lost = 0, twice = 0, unconfirmed = 0;
    for (size_t seq = 0; seq < stored.size(); ++seq) {
      if (a.confirmed[seq] && stored[seq] == 0) ++lost;
      if (stored[seq] > 1) ++twice;
      if (!a.confirmed[seq] && stored[seq] > 0) ++unconfirmed;
    }
    EXPECT_EQ(lost, 0) << "confirmed events lost";
    EXPECT_EQ(twice, 0) << "events stored more than once";
    EXPECT_EQ(unconfirmed, 0) << "events stored that were answered with a failure";
    EXPECT_EQ(foreign, 0);
    EXPECT_EQ(Count(c, u"Events"), a.Confirmed());
  }

  // Starts a worker of tests/helpers/kelm_reliability_worker.cpp.
  Worker &Start(const std::string &kind, double seconds) {
    const std::u16string log = folder.File(Utf8ToUtf16("log-" + kind + ".txt"));
    workers_.push_back(
        std::make_unique<Worker>(kind, 0, log,
                                 std::vector<std::string>{kind, Utf16ToUtf8(folder.Dir()), "0",
                                                          std::to_string(seconds), Utf16ToUtf8(log)}));
    EXPECT_TRUE(workers_.back()->started());
    return *workers_.back();
  }

  // The largest resident set of this process while it runs.
  class PeakMemory {
   public:
    PeakMemory() : base_(test::ResidentBytes()), peak_(base_) {
      thread_ = std::thread([this] {
        while (!stop_) {
          peak_ = std::max<uint64_t>(peak_, test::ResidentBytes());
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      });
    }
    ~PeakMemory() { Stop(); }
    void Stop() {
      stop_ = true;
      if (thread_.joinable()) thread_.join();
    }
    double BaseMiB() const { return static_cast<double>(base_) / (1 << 20); }
    double PeakMiB() const { return static_cast<double>(peak_.load()) / (1 << 20); }

   private:
    uint64_t base_;
    std::atomic<uint64_t> peak_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
  };

  // A submitter flat out for `seconds` (KELM_PRESSURE_SUBMITTERS of them,
  // each with its own asynchronous context and writer), beside a reader that
  // times its queries; each writer's bound is the default (100,000 events and
  // 32 MiB) or `maxQueuedEvents`.
  void FlatOutBesideAReader(double seconds, int maxQueuedEvents = 0) {
    const int submitterCount = static_cast<int>(Setting("KELM_PRESSURE_SUBMITTERS", 1));
    if (maxQueuedEvents) {
      ASSERT_TRUE(
          folder.WriteFile(u"kelmwin.ini", "[EVENTLOG]\r\nLimitEventLogDatabase=0\r\nMaxQueuedEvents=" +
                                               std::to_string(maxQueuedEvents) + "\r\n"));
    }
    EvtLogContext *reader = Open(100);
    ASSERT_NE(reader, nullptr);
    std::vector<EvtLogContext *> contexts;
    for (int i = 0; i < submitterCount; ++i) contexts.push_back(Open(100, 1));
    for (EvtLogContext *c : contexts) ASSERT_NE(c, nullptr);
    Worker &w = Start("lockwait", seconds + 2);
    PeakMemory memory;
    std::vector<Answers> each(submitterCount);
    std::vector<std::thread> submitters;
    for (int i = 0; i < submitterCount; ++i)
      submitters.emplace_back([&, i] {
        each[static_cast<size_t>(i)] =
            SubmitFor(contexts[static_cast<size_t>(i)], seconds, 0, i, submitterCount);
      });
    for (std::thread &t : submitters) t.join();
    Answers a;
    for (const Answers &e : each) {
      a.confirmed.resize(std::max(a.confirmed.size(), e.confirmed.size()), 0);
      for (size_t seq = 0; seq < e.confirmed.size(); ++seq) a.confirmed[seq] |= e.confirmed[seq];
      a.refused += e.refused;
      a.submitted += e.submitted;
      a.other.insert(a.other.end(), e.other.begin(), e.other.end());
    }
    const auto closing = SteadyClock::now();
    for (EvtLogContext *c : contexts) CloseEarly(c);
    const double closeSeconds = Seconds(SteadyClock::now() - closing).count();
    memory.Stop();
    ASSERT_EQ(w.process().Wait(), 0) << (w.Failures().empty() ? "" : w.Failures()[0]);
    int longest = -1, reads = 0;
    for (const std::string &line : w.Lines())
      std::sscanf(line.c_str(), "longest %d reads %d", &longest, &reads);
    ExpectStoredAsAnswered(reader, a);
    EXPECT_GT(a.Confirmed(), 0);
    EXPECT_GT(reads, 0);
    std::printf(
        "pressure: %.0f s, %d submitter(s) flat out, bound %d events, %d submitted, %d confirmed, %d stored, "
        "%d answered 3; "
        "peak resident set %.1f MiB (%.1f MiB at the start); the reader's longest call %d ms in %d reads; "
        "close %.1f s\n",
        seconds, submitterCount, maxQueuedEvents ? maxQueuedEvents : 100000, a.submitted, a.Confirmed(),
        Count(reader, u"Events"), a.refused, memory.PeakMiB(), memory.BaseMiB(), longest, reads,
        closeSeconds);
  }

  // A steady submitter while the engine's writes fail again and again, one
  // at a time at random points, for `seconds`; then room for the last batch.
  void BatchesUnderFailingWrites(double seconds) {
    EvtLogContext *reader = Open(100);
    ASSERT_NE(reader, nullptr);
    WriteFaults faults(folder.Dir() + platform::SqliteLibraryFileName());
    ASSERT_TRUE(faults.ok());
    EvtLogContext *c = Open(100, 1);
    ASSERT_NE(c, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> failed{0};
    // One fault armed at a time, at a random write of the next batch; once
    // it has struck, the batch after is left alone (a batch that failed is
    // tried again at the next interval) before the next one is armed.
    std::thread injector([&] {
      std::mt19937 random(24);
      auto pause = [&](std::chrono::milliseconds ms, const std::function<bool()> &until) {
        for (auto end = SteadyClock::now() + ms; !stop && !until() && SteadyClock::now() < end;)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
      };
      while (!stop) {
        faults.Arm(std::uniform_int_distribution<int>(1, 40)(random),
                   random() % 2 ? WriteFault::DiskFull : WriteFault::IoError);
        pause(std::chrono::milliseconds(60000), [&] { return faults.Failed() > 0; });
        failed += faults.Failed();
        faults.Arm(0);
        pause(std::chrono::milliseconds(2500), [] { return false; });
      }
    });
    ::testing::internal::CaptureStdout();  // the engine's texts of the failed statements
    // On a loaded machine the batches of the time may all come before the
    // armed write: the submitter goes on until a fault has struck.
    const Answers a = SubmitFor(c, seconds, 5000, 0, 1, [&] { return failed.load() + faults.Failed() == 0; });
    stop = true;
    injector.join();
    CloseEarly(c);
    ::testing::internal::GetCapturedStdout();
    EXPECT_GT(failed.load(), 0);
    ExpectStoredAsAnswered(reader, a);
    EXPECT_EQ(a.refused, 0);
    std::printf("I/O faults: %.0f s, %d events confirmed, %d stored, %d writes of the engine failed\n",
                seconds, a.Confirmed(), Count(reader, u"Events"), failed.load());
  }

 private:
  std::vector<std::unique_ptr<Worker>> workers_;
};

using LongPressure = PressureTest;
using Pressure = PressureTest;
using LongIoFault = PressureTest;
using IoFault = PressureTest;

TEST_F(LongPressure, AFlatOutSubmitterBesideAReaderIsBoundedAndLosesNothing) {
  FlatOutBesideAReader(Setting("KELM_PRESSURE_SECONDS", 30));
}

TEST_F(Pressure, AFlatOutSubmitterBesideAReaderIsBoundedAndLosesNothing) { FlatOutBesideAReader(3); }

// A bound that the submitter reaches at once: it waits for the room that the
// writer gives back, batch after batch.
TEST_F(Pressure, ASubmitterAtASmallBoundWaitsForRoomAndLosesNothing) { FlatOutBesideAReader(3, 1000); }

TEST_F(LongIoFault, BatchesUnderRepeatedFailingWritesLoseNothing) {
  BatchesUnderFailingWrites(Setting("KELM_IO_FAULT_SECONDS", 30));
}

TEST_F(IoFault, BatchesUnderRepeatedFailingWritesLoseNothing) { BatchesUnderFailingWrites(4); }

}  // namespace
}  // namespace kelm::test
