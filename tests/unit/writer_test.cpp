// The writer's failures that cannot be made real: no memory for a queued
// event or for the writer's parts, and a thread that cannot start. The
// context is opened in this program on a scratch database (the sanitizer
// build checks that nothing is left behind).
#include "write/writer.h"

#include <gtest/gtest.h>

#include "api/context.h"
#include "db_fixture.h"
#include "platform/fail_points.h"
#include "scratch_folder.h"

namespace kelm {
namespace {

class WriterParts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.created());
    ASSERT_EQ(KelmEvtLog_Init(&ctx, 0, 1), EDBERR_OK);  // no text table here: the defaults
    WCopy(ctx->sqliteDllPath, kPathChars, test::StagedSqlite().c_str());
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
  void ExpectNoWriter() {
    EXPECT_EQ(ctx->writerThread, nullptr);
    EXPECT_EQ(ctx->stopEvent, nullptr);
    EXPECT_EQ(ctx->queueLock, nullptr);
  }

  test::ScratchFolder dir{u"writer"};
  EvtLogContext *ctx = nullptr;
};

TEST_F(WriterParts, ThreadThatCannotStartFailsTheOpenWith2AndUndoesIt) {
  platform::ArmFailPoint(platform::FailPoint::ThreadStart, 1);
  EXPECT_EQ(KelmEvtLog_Open4(ctx), EDBERR_UNSPECIFIED);
  platform::ArmFailPoint(platform::FailPoint::ThreadStart, 0);
  ExpectNoWriter();
  EXPECT_EQ(ctx->dbOpen, 0);
  // Back in its initialised state: it opens again.
  ASSERT_EQ(KelmEvtLog_Open4(ctx), EDBERR_OK);
  EXPECT_NE(ctx->writerThread, nullptr);
  EXPECT_EQ(ctx->dbOpen, 1);
}

TEST_F(WriterParts, NoMemoryForTheWritersPartsGives2) {
  for (int nth : {1, 2}) {  // the stop signal, the queue lock
    SCOPED_TRACE(nth);
    platform::ArmFailPoint(platform::FailPoint::Allocation, nth);
    EXPECT_EQ(StartWriter(ctx), EDBERR_UNSPECIFIED);
    platform::ArmFailPoint(platform::FailPoint::Allocation, 0);
    ExpectNoWriter();
  }
}

TEST_F(WriterParts, EnqueueResults) {
  ASSERT_EQ(KelmEvtLog_Open4(ctx), EDBERR_OK);
  ASSERT_NE(ctx->writerThread, nullptr);
  EXPECT_EQ(EnqueueEvent(nullptr, 0, 1, 1, 1, 0, u"a|"), EDBERR_NOTINITED);
  EXPECT_EQ(EnqueueEvent(ctx, 0, 1, 0, 1, 0, u"a|"), EDBERR_WRONG_PARAMS);
  EXPECT_EQ(EnqueueEvent(ctx, 0, 1, 1, 0, 0, u"a|"), EDBERR_WRONG_PARAMS);
  // No memory for the item, or for its copy of the list: nothing queued.
  for (int nth : {1, 2}) {
    SCOPED_TRACE(nth);
    platform::ArmFailPoint(platform::FailPoint::Allocation, nth);
    EXPECT_EQ(EnqueueEvent(ctx, 0, 1, 1, 1, 0, u"a|"), EDBERR_UNSPECIFIED);
    platform::ArmFailPoint(platform::FailPoint::Allocation, 0);
    std::lock_guard<std::mutex> hold(*ctx->queueLock);
    EXPECT_EQ(ctx->queueHead, nullptr);
  }
  // Queued items carry their own copy of the list; newest first.
  WChar list[] = u"first|";
  ASSERT_EQ(EnqueueEvent(ctx, 7, 2, 3, 4, 5, list), EDBERR_OK);
  list[0] = u'X';
  ASSERT_EQ(EnqueueEvent(ctx, 8, 2, 3, 4, 6, nullptr), EDBERR_OK);
  std::lock_guard<std::mutex> hold(*ctx->queueLock);
  const EvtQueueItem *newest = ctx->queueHead;
  if (!newest) return;  // the writer took them already: nothing more to see
  EXPECT_EQ(newest->fennId, 8);
  EXPECT_EQ(newest->paramList, nullptr);
  if (!newest->next) return;
  EXPECT_EQ(newest->next->fennId, 7);
  EXPECT_EQ(newest->next->eventDate, 5);
  EXPECT_EQ(std::u16string(newest->next->paramList), u"first|");
  EXPECT_EQ(newest->next->next, nullptr);
}

}  // namespace
}  // namespace kelm
