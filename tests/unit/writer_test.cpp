// The writer's failures that cannot be made real: no memory for a queued
// event or for the writer, and a thread that cannot start; and what the queue
// holds. The context is opened in this program on a scratch database (the
// sanitizer build checks that nothing is left behind).
#include "write/writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "db_fixture.h"
#include "platform/clock.h"
#include "platform/fail_points.h"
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

TEST_F(WriterParts, KeptEventsBeyondTheBoundAreDroppedOldestFirstAndCounted) {
  ASSERT_EQ(KelmEvtLog_Open4(ctx), EDBERR_OK);
  Writer *writer = test::WriterOf(ctx);
  ASSERT_NE(writer, nullptr);
  constexpr int kExtra = 25;
  const int total = static_cast<int>(Writer::kMaxKeptEvents) + kExtra;
  // Dates of the last hours, within the default age limit; event i has the
  // date first + i.
  const int32_t first = static_cast<int32_t>(platform::CurrentTimeSeconds()) - total;
  {
    // Another program holds the file past every try of the writer.
    test::RawSqlite foreign(dir.File(u"kelmevent.db"));
    ASSERT_TRUE(foreign.Exec("BEGIN EXCLUSIVE;"));
    for (int i = 0; i < total; ++i) {
      const std::u16string list = Utf8ToUtf16(std::to_string(i)) + u"|";
      ASSERT_EQ(EnqueueEvent(writer, 0, 1, 1, 1, first + i, list.c_str()), EDBERR_OK);
    }
    // Once a failed batch holds them all, the oldest beyond the bound go.
    for (int i = 0; i < 600 && writer->DroppedEvents() < kExtra; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(writer->DroppedEvents(), static_cast<uint64_t>(kExtra));
    ASSERT_TRUE(foreign.Exec("ROLLBACK;"));
  }
  EXPECT_EQ(KelmEvtLog_Close2(ctx), EDBERR_OK);  // the last batch stores what was kept

  test::RawSqlite stored(dir.File(u"kelmevent.db"));
  const std::string kept = std::to_string(Writer::kMaxKeptEvents);
  EXPECT_EQ(stored.Query("select count(*), min(cast(Value as integer)), max(cast(Value as integer)) from Params;"),
            (test::RawSqlite::Rows{{kept, std::to_string(kExtra), std::to_string(total - 1)}}));
  // Each with the date of its submission, stored newest first.
  EXPECT_EQ(stored.Query("select count(*) from Events e join Params p on p.EventId = e.EventsId where e.Date = " +
                         std::to_string(first) + " + cast(p.Value as integer);"),
            (test::RawSqlite::Rows{{kept}}));
  EXPECT_EQ(stored.Query("select count(*) from (select Date, lag(Date) over (order by EventsId) as before "
                         "from Events) where before <= Date;"),
            (test::RawSqlite::Rows{{"0"}}));
}

// On a writer without a thread, which only queues: nothing takes the queue
// but the case.
TEST(WriterQueue, EnqueueResults) {
  Writer writer;
  EXPECT_EQ(EnqueueEvent(nullptr, 0, 1, 1, 1, 0, u"a|"), EDBERR_NOTINITED);
  EXPECT_EQ(EnqueueEvent(&writer, 0, 1, 0, 1, 0, u"a|"), EDBERR_WRONG_PARAMS);
  EXPECT_EQ(EnqueueEvent(&writer, 0, 1, 1, 0, 0, u"a|"), EDBERR_WRONG_PARAMS);
  // No memory for the item, or for its copy of the list: nothing queued.
  for (int nth : {1, 2}) {
    SCOPED_TRACE(nth);
    platform::ArmFailPoint(platform::FailPoint::Allocation, nth);
    EXPECT_EQ(EnqueueEvent(&writer, 0, 1, 1, 1, 0, u"a|"), EDBERR_UNSPECIFIED);
    platform::ArmFailPoint(platform::FailPoint::Allocation, 0);
    EXPECT_TRUE(writer.TakeQueue().empty());
  }
  // Queued items carry their own copy of the list; the newest is stored
  // first, from the back of the queue.
  WChar list[] = u"first|";
  ASSERT_EQ(EnqueueEvent(&writer, 7, 2, 3, 4, 5, list), EDBERR_OK);
  list[0] = u'X';
  ASSERT_EQ(EnqueueEvent(&writer, 8, 2, 3, 4, 6, nullptr), EDBERR_OK);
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
