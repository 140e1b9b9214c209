// The writer's failures that cannot be made real: no memory for a queued
// event or for the writer, and a thread that cannot start; and what the queue
// holds. The context is opened in this program on a scratch database (the
// sanitizer build checks that nothing is left behind).
#include "write/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "db_fixture.h"
#include "platform/clock.h"
#include "platform/fail_points.h"
#include "platform/files.h"
#include "scratch_folder.h"
#include "support/context_inspection.h"

namespace kelm {
namespace {

class WriterParts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.created());
    ASSERT_EQ(KelmEvtLog_Init(&ctx, 0, 1), EDBERR_OK);  // no text table here: the defaults
    WCopy(test::SettingsOf(ctx).sqliteDllPath, kPathChars, test::StagedSqlite().c_str());
    // Both paths set: the refresh makes no folder beside the program.
    const std::u16string db = u"set eventdb:" + dir.File(u"kelmevent.db");
    const std::u16string ini = u"set kelmwinini:" + dir.File(u"kelmwin.ini");
    ASSERT_EQ(KelmEvtLog_SetConfig(ctx, reinterpret_cast<const KELM_WCHAR *>(db.c_str())), EDBERR_OK);
    ASSERT_EQ(KelmEvtLog_SetConfig(ctx, reinterpret_cast<const KELM_WCHAR *>(ini.c_str())), EDBERR_OK);
  }
  void TearDown() override {
    platform::ArmFailPoint(platform::FailPoint::Allocation, 0);
    platform::ArmFailPoint(platform::FailPoint::ThreadStart, 0);
    if (!ctx) return;
    EXPECT_EQ(KelmEvtLog_Close2(ctx), EDBERR_OK);
    EXPECT_EQ(KelmEvtLog_Done(&ctx), EDBERR_OK);
  }
  // No writer: no thread, stop signal, queue or queue lock.
  void ExpectNoWriter() { EXPECT_EQ(test::WriterOf(ctx), nullptr); }

  test::ScratchFolder dir{u"writer"};
  EvtLogContext *ctx = nullptr;
};

TEST_F(WriterParts, ThreadThatCannotStartFailsTheOpenWith2AndUndoesIt) {
  platform::ArmFailPoint(platform::FailPoint::ThreadStart, 1);
  EXPECT_EQ(KelmEvtLog_Open4(ctx), EDBERR_UNSPECIFIED);
  platform::ArmFailPoint(platform::FailPoint::ThreadStart, 0);
  ExpectNoWriter();
  EXPECT_FALSE(test::DatabaseOpen(ctx));
  // Back in its initialised state: it opens again.
  ASSERT_EQ(KelmEvtLog_Open4(ctx), EDBERR_OK);
  EXPECT_NE(test::WriterOf(ctx), nullptr);
  EXPECT_TRUE(test::DatabaseOpen(ctx));
}

TEST_F(WriterParts, NoMemoryForTheWriterStartsNone) {
  // Each allocation of a start in turn, until a start gets all it needs.
  int failed = 0;
  for (int nth = 1; nth < 100; ++nth) {
    SCOPED_TRACE(nth);
    platform::ArmFailPoint(platform::FailPoint::Allocation, nth);
    std::unique_ptr<Writer> writer = Writer::Start(EventStoreOf(ctx));
    platform::ArmFailPoint(platform::FailPoint::Allocation, 0);
    if (writer) break;
    ++failed;
  }
  EXPECT_GT(failed, 0);
  ExpectNoWriter();
}

// The bound of what a writer holds, in events or in bytes, set in the INI
// file; parameter lists of `listChars` characters.
struct HeldBound {
  const char *what;
  const char *ini;
  size_t listChars;
};

const HeldBound kHeldBounds[] = {
    {"events", "[EVENTLOG]\r\nMaxQueuedEvents=300\r\n", 4},
    {"bytes", "[EVENTLOG]\r\nMaxQueuedBytes=1048576\r\n", 20000},
};

// A database held past every try of the writer: it keeps all it took, the
// kept events count against its bound, and once it holds the bound a
// submission waits for room and then answers EDBERR_FAILED with nothing
// queued. At the end every event answered 0 is stored, in order, with the
// date of its submission, and none is dropped.
TEST_F(WriterParts, KeptEventsCountAgainstTheBoundAndEveryQueuedOneIsStored) {
  for (const HeldBound &bound : kHeldBounds) {
    SCOPED_TRACE(bound.what);
    platform::DeleteFileAt(dir.File(u"kelmevent.db").c_str());
    platform::DeleteFileAt(dir.File(u"kelmwin.ini").c_str());
    ASSERT_TRUE(dir.Put(u"kelmwin.ini", bound.ini));
    ASSERT_EQ(KelmEvtLog_Open4(ctx), EDBERR_OK);
    Writer *writer = test::WriterOf(ctx);
    ASSERT_NE(writer, nullptr);
    const QueueBounds limits = writer->Bounds();
    const int32_t first = static_cast<int32_t>(platform::CurrentTimeSeconds()) - 100000;
    int queued = 0, refused = 0;
    {
      // Another program holds the file past every try of the writer.
      test::RawSqlite foreign(dir.File(u"kelmevent.db"));
      ASSERT_TRUE(foreign.Exec("BEGIN EXCLUSIVE;"));
      while (refused < 2 && queued < 100000) {
        std::u16string list = Utf8ToUtf16(std::to_string(queued));
        list.resize(std::max(list.size(), bound.listChars), u'x');
        list += u"|";
        const Outcome r = EnqueueEvent(writer, 0, 1, 1, 1, first + queued, list.c_str());
        ASSERT_TRUE(r == Outcome::kOk || r == Outcome::kQueueFull) << static_cast<int>(r);
        if (r == Outcome::kOk) {
          ASSERT_EQ(refused, 0) << "room came back while the file was held";
          ++queued;
        } else {
          ++refused;
        }
      }
      const ItemCount held = writer->Held();
      EXPECT_EQ(held.events, static_cast<size_t>(queued));
      EXPECT_LE(held.events, static_cast<size_t>(limits.maxEvents));
      EXPECT_LE(held.bytes, static_cast<size_t>(limits.maxBytes));
      EXPECT_EQ(writer->DroppedEvents(), 0u);
      ASSERT_TRUE(foreign.Exec("ROLLBACK;"));
    }
    EXPECT_GT(queued, 10);
    EXPECT_EQ(KelmEvtLog_Close2(ctx), EDBERR_OK);  // the last batch stores what was kept

    test::RawSqlite stored(dir.File(u"kelmevent.db"));
    EXPECT_EQ(stored.Query("select count(*), min(cast(Value as integer)), max(cast(Value as integer)) from Params;"),
              (test::RawSqlite::Rows{{std::to_string(queued), "0", std::to_string(queued - 1)}}));
    // Each with the date of its submission, stored newest first within each
    // batch, and each batch after the older ones (a try that began while the
    // file was held may get it when it is let go, and store the events it
    // took then apart from the later ones).
    EXPECT_EQ(stored.Query("select count(*) from Events e join Params p on p.EventId = e.EventsId where e.Date = " +
                           std::to_string(first) + " + cast(p.Value as integer);"),
              (test::RawSqlite::Rows{{std::to_string(queued)}}));
    std::vector<int64_t> dates;
    for (const auto &row : stored.Query("select Date from Events order by EventsId;")) dates.push_back(std::stoll(row[0]));
    int64_t newestBefore = INT64_MIN, newestOfRun = INT64_MIN, runs = 0;
    for (size_t i = 0; i < dates.size(); ++i) {
      if (i == 0 || dates[i] >= dates[i - 1]) {  // a batch begins
        newestBefore = std::max(newestBefore, newestOfRun);
        newestOfRun = dates[i];
        ++runs;
      }
      EXPECT_GT(dates[i], newestBefore) << "event " << i << " is older than a batch stored before it";
    }
    EXPECT_LE(runs, 3);
  }
}

// On a writer without a thread, which only queues: nothing takes the queue
// but the case.
TEST(WriterQueue, EnqueueResults) {
  Writer writer;
  EXPECT_EQ(EnqueueEvent(nullptr, 0, 1, 1, 1, 0, u"a|"), Outcome::kNoWriter);
  EXPECT_EQ(EnqueueEvent(&writer, 0, 1, 0, 1, 0, u"a|"), Outcome::kWrongParams);
  EXPECT_EQ(EnqueueEvent(&writer, 0, 1, 1, 0, 0, u"a|"), Outcome::kWrongParams);
  // No memory for the item, or for its copy of the list: nothing queued.
  for (int nth : {1, 2}) {
    SCOPED_TRACE(nth);
    platform::ArmFailPoint(platform::FailPoint::Allocation, nth);
    EXPECT_EQ(EnqueueEvent(&writer, 0, 1, 1, 1, 0, u"a|"), Outcome::kNoMemory);
    platform::ArmFailPoint(platform::FailPoint::Allocation, 0);
    EXPECT_TRUE(writer.TakeQueue().empty());
  }
  // Queued items carry their own copy of the list; the newest is stored
  // first, from the back of the queue.
  WChar list[] = u"first|";
  ASSERT_EQ(EnqueueEvent(&writer, 7, 2, 3, 4, 5, list), Outcome::kOk);
  list[0] = u'X';
  ASSERT_EQ(EnqueueEvent(&writer, 8, 2, 3, 4, 6, nullptr), Outcome::kOk);
  const EvtQueue queued = writer.TakeQueue();
  ASSERT_EQ(queued.size(), 2u);
  const EvtQueueItem &newest = *queued[1];
  EXPECT_EQ(newest.fennId, 8);
  EXPECT_EQ(newest.paramList.get(), nullptr);
  const EvtQueueItem &older = *queued[0];
  EXPECT_EQ(older.fennId, 7);
  EXPECT_EQ(older.eventDate, 5);
  EXPECT_EQ(std::u16string(older.paramList.get()), u"first|");
  EXPECT_TRUE(writer.TakeQueue().empty()) << "the take empties the queue";
}

}  // namespace
}  // namespace kelm
