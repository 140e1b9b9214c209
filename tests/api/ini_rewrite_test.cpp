// The INI file rewritten in place by another program (truncated, then
// written; "no limit" in both versions) in a tight loop, while synchronous
// writes and asynchronous batches run on a database that holds events older
// than 30 days. A write or batch that reads the file between the truncation
// and the write must not take the defaults (an age limit of 30 days) and
// delete the old events.
//
// The short case runs with the API tests. LongIniRewrite runs the same for
// KELM_INI_REWRITE_SECONDS (default 60) beside a foreign reader of the
// database (another program's connection that holds read transactions).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "reliability.h"

namespace kelm::test {
namespace {

class IniRewrite : public EventLogTest {
 protected:
  static constexpr int kOldEvents = 20;

  struct Figures {
    int rewrites = 0;
    int syncWrites = 0, asyncWrites = 0;  // answered EDBERR_OK
    int busy = 0;                         // answered EDBERR_FAILED: told, nothing stored
    int failed = 0;                       // any other answer
    int oldKept = 0, newStored = 0;
  };

  // Two versions of the file, both without a limit, of different sizes.
  static std::string Version(int i) {
    const std::string section = "[EVENTLOG]\r\nLimitEventLogDatabase=0\r\nMaxAgeOfEventLogEntries=30\r\n";
    return i % 2 ? "[General]\r\nRewrite=" + std::to_string(i) + "\r\n" + section : section;
  }

  static void Count(int32_t result, int &ok, Figures &f) {
    if (result == EDBERR_OK) {
      ++ok;
    } else if (result == EDBERR_FAILED) {
      ++f.busy;
    } else {
      ++f.failed;
    }
  }

  Figures Run(double seconds, bool foreignReader) {
    Figures f;
    EXPECT_TRUE(folder.WriteFile(u"kelmwin.ini", Version(0)));
    EvtLogContext *sync = Open(100);
    EvtLogContext *async = Open(100, 1);
    if (!sync || !async) return f;
    const int64_t fortyDaysAgo = platform::CurrentTimeSeconds() - 40 * 86400;
    std::u16string planted;
    for (int i = 0; i < kOldEvents; ++i)
      planted += u"insert into Events (SourceId, TypeId, Type, Date, Msg) values (1, 1, 1, " +
                 Utf8ToUtf16(std::to_string(fortyDaysAgo + i)) + u", 901);";
    Install(sync, planted);

    std::unique_ptr<Worker> reader;
    if (foreignReader) {
      const std::u16string log = folder.File(u"log-foreign.txt");
      reader = std::make_unique<Worker>(
          "foreign", 1, log,
          std::vector<std::string>{"foreign", Utf16ToUtf8(folder.Dir()), "1", std::to_string(seconds), Utf16ToUtf8(log)});
      EXPECT_TRUE(reader->started());
    }

    std::atomic<bool> stop{false};
    std::atomic<int> rewrites{0};
    std::thread rewriter([&] {
      for (int i = 1; !stop; ++i, ++rewrites) static_cast<void>(folder.WriteFile(u"kelmwin.ini", Version(i)));
    });
    // Asynchronous contexts opened, written and closed in turn: each open and
    // each close's last batch refreshes the settings, as the long-lived
    // writer does before every batch.
    Figures cycled;
    std::thread cycler([&] {
      while (!stop) {
        EvtLogContext *c = nullptr;
        const int32_t opened = api.open3(&c, 100, 1);
        if (opened != EDBERR_OK) {
          Count(opened, cycled.asyncWrites, cycled);
          continue;
        }
        for (int i = 0; i < 20; ++i) Count(Write(c, 0, 1, 1, 901, u"cycled", u"1"), cycled.asyncWrites, cycled);
        if (api.close(&c) != EDBERR_OK) ++cycled.failed;
      }
    });

    const auto end = SteadyClock::now() + Seconds(seconds);
    while (SteadyClock::now() < end) {
      Count(Write(sync, 0, 1, 1, 901, u"sync", u"1"), f.syncWrites, f);
      Count(Write(async, 0, 1, 1, 901, u"async", u"1"), f.asyncWrites, f);
    }
    stop = true;
    rewriter.join();
    cycler.join();
    CloseEarly(async);
    std::string beside;
    if (reader) {
      EXPECT_EQ(reader->process().Wait(), 0) << "the foreign reader";
      for (const std::string &line : reader->Lines())
        if (line.rfind("held ", 0) == 0) beside = "; the foreign reader " + line;
    }

    f.rewrites = rewrites;
    f.asyncWrites += cycled.asyncWrites;
    f.busy += cycled.busy;
    f.failed += cycled.failed;
    const std::u16string oldest = Utf8ToUtf16(std::to_string(fortyDaysAgo + kOldEvents));
    f.oldKept = Number(Select(sync, u"select count(*) from Events where Date < " + oldest + u";")[0][0]);
    f.newStored = Number(Select(sync, u"select count(*) from Events where Date >= " + oldest + u";")[0][0]);
    std::printf("[ FIGURES  ] %.0f s: %d rewrites of the INI file; writes confirmed: %d synchronous, %d asynchronous "
                "(%d answered busy); old events kept: %d of %d; new events stored: %d%s\n",
                seconds, f.rewrites, f.syncWrites, f.asyncWrites, f.busy, f.oldKept, kOldEvents, f.newStored,
                beside.c_str());
    return f;
  }

  void Check(const Figures &f) {
    EXPECT_GT(f.rewrites, 0);
    EXPECT_GT(f.syncWrites, 0);
    EXPECT_GT(f.asyncWrites, 0);
    EXPECT_EQ(f.failed, 0);
    EXPECT_EQ(f.oldKept, kOldEvents) << "old events deleted by settings read from a file mid-rewrite";
    EXPECT_EQ(f.newStored, f.syncWrites + f.asyncWrites) << "confirmed events are stored";
  }
};

using LongIniRewrite = IniRewrite;

TEST_F(IniRewrite, OldEventsStayWhileTheFileIsRewrittenInPlace) { Check(Run(3, false)); }

TEST_F(LongIniRewrite, OldEventsStayWhileTheFileIsRewrittenInPlaceBesideAForeignReader) {
  Check(Run(Setting("KELM_INI_REWRITE_SECONDS", 60), true));
}

}  // namespace
}  // namespace kelm::test
