// Opening and closing through the staged library: the source codes, the
// functions that create the context, and the failures of opening, each of
// which leaves the context as it was before.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "event_log.h"

namespace kelm::test {
namespace {

namespace fs = std::filesystem;

using Opening = EventLogTest;

TEST_F(Opening, SourceCodes) {
  const std::pair<int32_t, int32_t> table[] = {{245, 1}, {246, 2}, {247, 4}, {248, 5}, {249, 3}, {250, 6}};
  for (const auto &[code, source] : table) {
    SCOPED_TRACE(code);
    EvtLogContext *ctx = nullptr;
    ASSERT_EQ(api.open(&ctx, 1, 2, code), EDBERR_OK);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(SourceOf(ctx), source);
    EXPECT_EQ(WriterOf(ctx), nullptr);  // this test program is no scanner
    EXPECT_EQ(api.close(&ctx), EDBERR_OK);
    EXPECT_EQ(ctx, nullptr);
  }
  for (int32_t code : {244, 251, 0, -245}) {
    EvtLogContext *ctx = nullptr;
    EXPECT_EQ(api.open(&ctx, 0, 0, code), EDBERR_UNSPECIFIED) << code;
    EXPECT_EQ(ctx, nullptr);
  }
  EvtLogContext *reader = Open(100);
  EXPECT_EQ(Select(reader, u"select Source from Sources order by Source;"),
            (std::vector<Row>{{u"1"}, {u"2"}, {u"3"}, {u"4"}, {u"5"}, {u"6"}, {u"100"}}));
}

TEST_F(Opening, SourceZeroIsNeverRegistered) {
  EvtLogContext *ctx = Open(0);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(Count(ctx, u"Sources"), 0);
  ASSERT_EQ(Write(ctx, 0, 1, 1, 1, u"me"), EDBERR_OK);
  EXPECT_EQ(Events(ctx).at(0).source, 0);
}

TEST_F(Opening, CreatingFunctions) {
  EvtLogContext *ctx = nullptr;
  ASSERT_EQ(api.open2(&ctx, 2), EDBERR_OK);
  EXPECT_EQ(AsyncModeOf(ctx), 0);
  EvtLogContext *held = ctx;
  EXPECT_EQ(api.open2(&ctx, 2), EDBERR_ALREADYINITED);  // the variable holds a context
  EXPECT_EQ(api.open3(&ctx, 2, 1), EDBERR_ALREADYINITED);
  EXPECT_EQ(ctx, held);
  EXPECT_EQ(api.close(&ctx), EDBERR_OK);

  ASSERT_EQ(api.open3(&ctx, 1, 1), EDBERR_OK);
  EXPECT_EQ(AsyncModeOf(ctx), 1);
  EXPECT_NE(WriterOf(ctx), nullptr);
  EXPECT_EQ(api.close(&ctx), EDBERR_OK);

  // Init fails: nothing is created.
  EXPECT_EQ(api.open3(&ctx, 77, 0), EDBERR_LOADDATAFROMTXTRES);
  EXPECT_EQ(ctx, nullptr);

  // Close without a context, and without a handle variable.
  EXPECT_EQ(api.close(&ctx), EDBERR_NOTINITED);
  EXPECT_EQ(api.close(nullptr), EDBERR_NOTINITED);
  EXPECT_EQ(api.close2(nullptr), EDBERR_NOTINITED);
  EXPECT_EQ(api.open4(nullptr), EDBERR_NOTINITED);
}

TEST_F(Opening, FailuresUndoTheOpen) {
  // A source whose row cannot be added: 5.
  EvtLogContext *reader = Open(100);
  Install(reader, u"create trigger refuse before insert on Sources begin select raise(abort, 'no'); end;");
  EvtLogContext *ctx = nullptr;
  EXPECT_EQ(api.open3(&ctx, 3, 0), EDBERR_GETSOURCEID_FAILED);
  EXPECT_EQ(ctx, nullptr);
  // The same through Open4: the context is back in its initialised state.
  ASSERT_EQ(api.init(&ctx, 3, 1), EDBERR_OK);
  EXPECT_EQ(api.open4(ctx), EDBERR_GETSOURCEID_FAILED);
  EXPECT_FALSE(DatabaseOpen(ctx));
  EXPECT_EQ(WriterOf(ctx), nullptr);
  Install(reader, u"drop trigger refuse;");
  EXPECT_EQ(api.open4(ctx), EDBERR_OK);  // and opens again
  EXPECT_NE(WriterOf(ctx), nullptr);
  EXPECT_EQ(api.close(&ctx), EDBERR_OK);
  CloseEarly(reader);

  // A database file that exists but cannot be written: 21.
  ASSERT_TRUE(platform::SetReadOnly(DbPath().c_str()));
  EXPECT_EQ(api.open3(&ctx, 100, 0), EDBERR_NOWRITEACCESSTODB);
  EXPECT_EQ(ctx, nullptr);
  ASSERT_TRUE(platform::ClearReadOnly(DbPath().c_str()));

  // No SQLite library beside the library: 14.
  fs::remove(fs::path(folder.File(platform::SqliteLibraryFileName())));
  ASSERT_EQ(api.init(&ctx, 100, 0), EDBERR_OK);
  EXPECT_EQ(api.open4(ctx), EDBERR_DBLIBNOTFOUND);
  EXPECT_FALSE(DatabaseOpen(ctx));
  EXPECT_EQ(api.close(&ctx), EDBERR_OK);
}

// Done on a context that is still open: the writer is stopped with what it
// has queued stored, instead of running on in freed memory.
TEST_F(Opening, DoneOnAnOpenContextClosesItFirst) {
  EvtLogContext *ctx = nullptr;
  ASSERT_EQ(api.open3(&ctx, 100, 1), EDBERR_OK);
  ASSERT_NE(WriterOf(ctx), nullptr);
  ASSERT_EQ(Write(ctx, 0, 1, 1, 901, u"C:\\", u"7"), EDBERR_OK);
  EXPECT_EQ(api.done(&ctx), EDBERR_OK);
  EXPECT_EQ(ctx, nullptr);
  EvtLogContext *reader = Open(100);
  EXPECT_EQ(Count(reader, u"Events"), 1);
}

TEST_F(Opening, MissingDatabaseIsCreated) {
  ASSERT_FALSE(platform::FileExists(DbPath().c_str()));
  EvtLogContext *ctx = Open(100);
  ASSERT_NE(ctx, nullptr);
  EXPECT_TRUE(platform::FileExists(DbPath().c_str()));
  EXPECT_EQ(Count(ctx, u"Events"), 0);
}

}  // namespace
}  // namespace kelm::test
