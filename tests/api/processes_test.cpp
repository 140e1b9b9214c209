// Several processes writing into one database at once, and a fault in one
// process that must not keep the others out.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "chain_check.h"
#include "event_log.h"
#include "host_programs.h"
#include "support/host_process.h"

namespace kelm::test {
namespace {

using Processes = EventLogTest;

// Fewer events under Wine, whose process and file operations are slower.
int EventsPerProcess() { return OnWindowsBuild() ? 300 : 2000; }

// Each writer stores its tag as the first parameter and a running number as the second, so the
// rows read back show whose event is missing, doubled or incomplete.
TEST_F(Processes, FourWritersAtOnceStoreEveryEventOnce) {
  WriteLimits(0);  // no limit: every event stays
  EvtLogContext *reader = Open(100);
  ASSERT_NE(reader, nullptr);
  const std::u16string sync = StageHost(folder, u"kelmhost.exe");
  const std::u16string async = StageHost(folder, u"kelmscan.exe");
  // Without this check, a host running in the wrong mode would go unnoticed and the test would no
  // longer mix both kinds of writer.
  ASSERT_EQ(RunProgram(sync, {"mode"}), kHostSynchronous);
  ASSERT_EQ(RunProgram(async, {"mode"}), kHostAsynchronous);

  const int count = EventsPerProcess();
  const std::vector<std::pair<std::u16string, std::string>> writers = {
      {sync, "sync-a"}, {sync, "sync-b"}, {async, "async-a"}, {async, "async-b"}};
  // All four are started before the first Wait; waiting inside this loop would run them one after
  // another.
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (const auto &[program, tag] : writers)
    children.push_back(std::make_unique<ChildProcess>(program, std::vector<std::string>{
                                                                   "write", std::to_string(count), tag}));
  for (size_t i = 0; i < children.size(); ++i) {
    ASSERT_TRUE(children[i]->started());
    EXPECT_EQ(children[i]->Wait(), 0) << writers[i].second;
  }

  // Every event exactly once, with both of its parameters.
  RowSink sink;
  // The left join keeps an event without parameters as a row with count 0 and null values; an
  // inner join would hide it.
  ASSERT_EQ(Exec(reader,
                 u"select e.EventsId, count(p.ParamId), "
                 u"max(case when p.SortNumber = 0 then p.Value end), "
                 u"max(case when p.SortNumber = 1 then p.Value end) "
                 u"from Events e left join Params p on p.EventId = e.EventsId group by e.EventsId;",
                 &sink),
            EDBERR_OK);
  EXPECT_EQ(sink.rows.size(), writers.size() * static_cast<size_t>(count));
  std::map<std::string, std::set<int>> seen;
  int duplicates = 0, incomplete = 0;
  for (const Row &r : sink.rows) {
    // The count alone is not enough: two parameters that share a SortNumber also give 2, but leave
    // the other value null.
    if (Number(r[1]) != 2 || !r[2] || !r[3]) {
      ++incomplete;
      continue;
    }
    if (!seen[Utf16ToUtf8(*r[2])].insert(Number(r[3])).second) ++duplicates;
  }
  EXPECT_EQ(duplicates, 0);
  EXPECT_EQ(incomplete, 0);
  for (const auto &[program, tag] : writers) {
    SCOPED_TRACE(tag);
    // 300 distinct numbers with lowest 0 and highest 299 leave no gap. An assertion, because
    // begin() of an empty set must not be dereferenced.
    ASSERT_EQ(seen[tag].size(), static_cast<size_t>(count));
    EXPECT_EQ(*seen[tag].begin(), 0);
    EXPECT_EQ(*seen[tag].rbegin(), count - 1);
  }
  // Also catches parameter rows that belong to no event, which the join above cannot show.
  EXPECT_EQ(Count(reader, u"Params"), 2 * static_cast<int>(writers.size()) * count);
  EXPECT_EQ(Select(reader, u"PRAGMA integrity_check;"), (std::vector<Row>{{u"ok"}}));
  // The four processes took turns with the chain's head: it verifies intact.
  const chain::VerifyReport chained = VerifyChainOf(api, reader);
  EXPECT_EQ(ChainProblems(chained), std::vector<std::string>{});
  EXPECT_EQ(chained.chainedEvents, static_cast<int64_t>(writers.size()) * count);
}

TEST_F(Processes, FaultingWriteDoesNotKeepOtherProcessesOut) {
  EvtLogContext *ctx = Open(100);
  ASSERT_NE(ctx, nullptr);
  // Not null, yet no readable address: using it as a string faults inside the call.
  const auto *bad = reinterpret_cast<const char16_t *>(static_cast<uintptr_t>(16));
  EXPECT_EQ(Write(ctx, 0, 1, 1, 901, bad, u"x"), EDBERR_EXCEPTION_OCCURED);
  const std::u16string host = StageHost(folder, u"kelmhost.exe");
  // The context stays open here, so a lock kept by the failed write would still block this host.
  EXPECT_EQ(RunProgram(host, {"write", "3", "other"}), 0);
  // Three, not four: the faulting write left no event behind.
  EXPECT_EQ(Count(ctx, u"Events"), 3);
}

}  // namespace
}  // namespace kelm::test
