// A change of the INI file is seen by the next synchronous write, whichever
// way another program makes it: the library looks at the file before every
// write and reads it again when its stamp (size, time of the last write,
// identity) changed since a reading that stands for it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "event_log.h"
#include "support/file_changes.h"

namespace kelm::test {
namespace {

// No limit, and the count limit of one event: the same size.
constexpr char kNoLimit[] = "[EVENTLOG]\r\nLimitEventLogDatabase=0\r\nMaxCountOfEventLogEntries=1\r\n";
constexpr char kCountOfOne[] = "[EVENTLOG]\r\nLimitEventLogDatabase=2\r\nMaxCountOfEventLogEntries=1\r\n";

class IniChange : public EventLogTest {
 protected:
  std::filesystem::path Ini() const { return std::filesystem::path(folder.File(u"kelmwin.ini")); }
  void WriteEvents(EvtLogContext *ctx, int count) {
    for (int i = 0; i < count; ++i) ASSERT_EQ(Write(ctx, 0, 1, 1, 903, u"A", u"B", u"C"), EDBERR_OK);
  }
};

TEST_F(IniChange, EachWayOfChangingTheFileIsSeenByTheNextWrite) {
  ASSERT_TRUE(WriteOldFile(Ini(), kNoLimit));
  EvtLogContext *ctx = Open();
  ASSERT_NE(ctx, nullptr);
  // Each round's file is dated further back than the last change left it:
  // a rewrite in place that gave the file back the very size and time of a
  // reading (where times are set to the second) could not be told.
  std::chrono::seconds age = std::chrono::hours(2);
  for (const FileChange &c : SameSizeChanges()) {
    SCOPED_TRACE(c.what);
    if (!c.toldOnWindows && Sep() == u"\\") {
      std::printf("[ SKIPPED  ] %s: Windows' quick look cannot tell it\n", c.what);
      continue;
    }
    age += std::chrono::minutes(1);
    ASSERT_TRUE(WriteOldFile(Ini(), kNoLimit, age));
    WriteEvents(ctx, 3);  // all kept
    EXPECT_GE(Count(ctx, u"Events"), 3);
    ASSERT_TRUE(c.change(Ini(), kCountOfOne));
    WriteEvents(ctx, 1);
    EXPECT_EQ(Count(ctx, u"Events"), 1);
  }
  // Deleted: the defaults (an age limit of 30 days) keep every new event.
  ASSERT_TRUE(platform::DeleteFileAt(folder.File(u"kelmwin.ini").c_str()));
  WriteEvents(ctx, 2);
  EXPECT_EQ(Count(ctx, u"Events"), 3);
}

// Rewritten within the file systems' time step with the same size, and
// given the very time it had: the reading of a file written a moment ago
// did not stand, so the next write reads it.
TEST_F(IniChange, ARewriteInTheSameTimeStepIsSeenByTheNextWrite) {
  ASSERT_TRUE(WriteBytes(Ini(), kNoLimit));
  EvtLogContext *ctx = Open();
  ASSERT_NE(ctx, nullptr);
  WriteEvents(ctx, 3);
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(Ini(), ec);
  ASSERT_FALSE(ec);
  ASSERT_TRUE(WriteBytes(Ini(), kCountOfOne));
  ASSERT_TRUE(SetWriteTime(Ini(), written));
  WriteEvents(ctx, 1);
  EXPECT_EQ(Count(ctx, u"Events"), 1);
}

}  // namespace
}  // namespace kelm::test
