// A database file that another program's connection holds: a read
// transaction, a write transaction or an exclusive lock, as the sqlite3 shell
// or a viewer takes them. The library waits for it up to its busy time-out
// (2 s): a holder that lets go within it is outlasted; one that holds on
// makes a synchronous write or an open answer EDBERR_FAILED ("Database is
// busy.") and store nothing, and an asynchronous context keeps its batch and
// stores it later, in the order and with the dates of submission.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "event_log.h"
#include "platform/clock.h"
#include "support/direct_sqlite.h"

namespace kelm::test {
namespace {

using Ms = std::chrono::milliseconds;

// What another program does to the file.
struct Holder {
  const char *what;
  const char *sql;
};

const Holder kHolders[] = {
    {"read transaction", "BEGIN; SELECT count(*) FROM Events;"},
    {"write transaction", "BEGIN IMMEDIATE; INSERT INTO General (Key, Value) VALUES ('foreign', 'x');"},
    {"exclusive lock", "BEGIN EXCLUSIVE;"},
};

class BusyDatabase : public EventLogTest {
 protected:
  // Another program's connection to the database file. It loads the
  // library file that the library under test loads, so both share one
  // engine in this process.
  std::unique_ptr<DirectSqlite> Foreign() {
    auto sqlite = std::make_unique<DirectSqlite>(folder.Dir() + platform::SqliteLibraryFileName(), DbPath());
    EXPECT_TRUE(sqlite->ok());
    return sqlite;
  }
  // Takes the hold; Let() ends it now, LetAfter() from another thread later.
  void Hold(DirectSqlite &sqlite, const Holder &h) { ASSERT_TRUE(sqlite.Run(h.sql)) << sqlite.error(); }
  static void Let(DirectSqlite &sqlite) { EXPECT_TRUE(sqlite.Run("ROLLBACK;")) << sqlite.error(); }
  void LetAfter(DirectSqlite &sqlite, Ms delay) {
    releaser_ = std::thread([&sqlite, delay] {
      std::this_thread::sleep_for(delay);
      Let(sqlite);
    });
  }
  void TearDown() override {
    if (releaser_.joinable()) releaser_.join();
    EventLogTest::TearDown();
  }
  void JoinReleaser() { releaser_.join(); }

  std::thread releaser_;
};

TEST_F(BusyDatabase, SynchronousWriteOutlastsAHolderOfOneSecondAndAnswersBusyPastTheTimeOut) {
  EvtLogContext *ctx = Open(100);
  ASSERT_NE(ctx, nullptr);
  int expected = 0;
  for (const Holder &h : kHolders) {
    SCOPED_TRACE(h.what);
    auto foreign = Foreign();
    Hold(*foreign, h);
    LetAfter(*foreign, Ms(1000));
    EXPECT_EQ(Write(ctx, 0, 1, 1, 901, u"waited", u"x"), EDBERR_OK);
    ++expected;
    JoinReleaser();

    Hold(*foreign, h);
    EXPECT_EQ(Write(ctx, 0, 1, 1, 901, u"refused", u"x"), EDBERR_FAILED);
    Let(*foreign);
    EXPECT_EQ(Write(ctx, 0, 1, 1, 901, u"after", u"x"), EDBERR_OK);
    ++expected;
  }
  const auto events = Events(ctx);
  ASSERT_EQ(static_cast<int>(events.size()), expected);
  for (const StoredEvent &e : events) EXPECT_NE(e.params[0], u"refused");
  EXPECT_EQ(Count(ctx, u"Params"), 2 * expected);
}

TEST_F(BusyDatabase, OpeningOutlastsAnExclusiveHolderOfOneSecondAndAnswersBusyPastTheTimeOut) {
  EvtLogContext *first = Open(100);
  ASSERT_EQ(Write(first, 0, 1, 1, 901, u"kept", u"x"), EDBERR_OK);
  auto foreign = Foreign();
  Hold(*foreign, kHolders[2]);
  LetAfter(*foreign, Ms(1000));
  EXPECT_NE(Open(2), nullptr);  // a new source: the open writes too
  JoinReleaser();

  Hold(*foreign, kHolders[2]);
  EvtLogContext *refused = nullptr;
  EXPECT_EQ(api.open3(&refused, 3, 0), EDBERR_FAILED);
  EXPECT_EQ(refused, nullptr);
  Let(*foreign);
  // The file was left as it was.
  const auto events = Events(first);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].params[0], u"kept");
  EXPECT_FALSE(platform::FileExists((DbPath() + u".0").c_str()));
}

// The events of an asynchronous context, numbered in submission order, with
// the calendar seconds around each submission.
struct Submitted {
  int64_t before, after;
};

TEST_F(BusyDatabase, AsynchronousEventsQueuedBesideAReaderHoldingFiveSecondsAreAllStoredInOrder) {
  EvtLogContext *ctx = Open(100, 1);
  ASSERT_NE(ctx, nullptr);
  auto foreign = Foreign();
  Hold(*foreign, kHolders[0]);
  // The writer's batches meet the reader for longer than the busy time-out.
  LetAfter(*foreign, Ms(5000));
  std::vector<Submitted> submitted;
  for (int i = 0; i < 60; ++i) {
    const std::u16string n = Utf8ToUtf16(std::to_string(i));
    Submitted s{platform::CurrentTimeSeconds(), 0};
    ASSERT_EQ(Write(ctx, 0, 1, 1, 901, u"queued", n.c_str()), EDBERR_OK);
    s.after = platform::CurrentTimeSeconds();
    submitted.push_back(s);
    std::this_thread::sleep_for(Ms(100));
  }
  JoinReleaser();
  ASSERT_NE(WriterOf(ctx), nullptr);
  EXPECT_EQ(WriterOf(ctx)->DroppedEvents(), 0u);
  ASSERT_EQ(api.close2(ctx), EDBERR_OK);

  const auto events = Events(Open(100));
  ASSERT_EQ(events.size(), submitted.size());
  // Each batch is stored newest first, a kept batch together with what was
  // queued after it: the numbers fall along the rows of one batch, and a
  // batch holds only events newer than those of the batches before it.
  std::vector<int> times(submitted.size(), 0);
  int previous = static_cast<int>(submitted.size()), greatest = -1, earlier = -1;
  for (const StoredEvent &e : events) {
    const int n = std::stoi(Utf16ToUtf8(e.params[1]));
    ASSERT_GE(n, 0);
    ASSERT_LT(n, static_cast<int>(submitted.size()));
    ++times[n];
    EXPECT_GE(e.date, submitted[n].before) << n;
    EXPECT_LE(e.date, submitted[n].after) << n;
    if (n > previous) earlier = greatest;  // the next batch, from its newest
    EXPECT_GT(n, earlier);
    greatest = n > greatest ? n : greatest;
    previous = n;
  }
  for (size_t n = 0; n < times.size(); ++n) EXPECT_EQ(times[n], 1) << n;
}

TEST_F(BusyDatabase, TheLastBatchAtCloseIsTriedAgainUntilTheReaderLetsGo) {
  EvtLogContext *ctx = Open(100, 1);
  ASSERT_NE(ctx, nullptr);
  auto foreign = Foreign();
  Hold(*foreign, kHolders[0]);
  for (int i = 0; i < 5; ++i) {
    const std::u16string n = Utf8ToUtf16(std::to_string(i));
    ASSERT_EQ(Write(ctx, 0, 1, 1, 901, u"last", n.c_str()), EDBERR_OK);
  }
  // Longer than one try's busy time-out, well within the retries at the stop.
  LetAfter(*foreign, Ms(3500));
  ASSERT_EQ(api.close2(ctx), EDBERR_OK);
  JoinReleaser();
  EXPECT_EQ(Count(Open(100), u"Events"), 5);
}

}  // namespace
}  // namespace kelm::test
