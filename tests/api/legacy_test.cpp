// The older single-context interface through the staged library: the shared
// context that the first write opens, reads on it, and EvtDB_CloseW, which
// closes and releases it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "event_log.h"
#include "host_programs.h"
#include "support/host_process.h"

namespace kelm::test {
namespace {

class Legacy : public EventLogTest {
 public:
  void TearDown() override {
    EXPECT_EQ(api.dbClose(), EDBERR_OK);  // the shared context goes with the case
    EventLogTest::TearDown();
  }
  int32_t Read(const std::u16string &sql, RowSink *sink = nullptr) {
    return api.dbRead(Api(sql), sink ? CollectRow : nullptr, sink);
  }
  std::vector<Row> Sources() {
    RowSink sink;
    EXPECT_EQ(Read(u"select SourceId from Events order by EventsId;", &sink), EDBERR_OK);
    return sink.rows;
  }
};

TEST_F(Legacy, ReadWithoutContextGivesNotInited) {
  EXPECT_EQ(Read(u"select 1;"), EDBERR_NOTINITED);
  EXPECT_EQ(api.dbOpen(), EDBERR_OK);  // opens nothing
  EXPECT_EQ(Read(u"select 1;"), EDBERR_NOTINITED);
  EXPECT_EQ(api.dbClose(), EDBERR_OK);  // nothing to close
}

TEST_F(Legacy, FirstWriteOpensTheSharedContext) {
  // 246 selects source 2; a later code only has to be valid.
  ASSERT_EQ(LegacyWrite(246, 2, u"admin"), EDBERR_OK);
  ASSERT_EQ(LegacyWrite(248, 2, u"root"), EDBERR_OK);
  EXPECT_EQ(Sources(), (std::vector<Row>{{u"2"}, {u"2"}}));
  // 251 is no source code: 2, nothing stored, the context stays.
  EXPECT_EQ(LegacyWrite(251, 2, u"nobody"), EDBERR_UNSPECIFIED);
  EXPECT_EQ(LegacyWrite(244, 2, u"nobody"), EDBERR_UNSPECIFIED);
  EXPECT_EQ(Sources().size(), 2u);
  // The write's own results pass through.
  EXPECT_EQ(LegacyWrite(246, 5000), EDBERR_LOADSTRINGFAILED);
  EXPECT_EQ(LegacyWrite(246, 0), EDBERR_WRONG_PARAMS);

  // After EvtDB_CloseW a read has no context, and the next write opens a new
  // one with the source of its own code.
  EXPECT_EQ(api.dbClose(), EDBERR_OK);
  EXPECT_EQ(Read(u"select 1;"), EDBERR_NOTINITED);
  ASSERT_EQ(LegacyWrite(245, 1, u"C:\\"), EDBERR_OK);
  EXPECT_EQ(Sources(), (std::vector<Row>{{u"2"}, {u"2"}, {u"1"}}));
}

TEST_F(Legacy, FailedOpenLeavesNoContext) {
  EXPECT_EQ(LegacyWrite(251, 1, u"x"), EDBERR_UNSPECIFIED);
  EXPECT_EQ(Read(u"select 1;"), EDBERR_NOTINITED);
}

struct CloseInside {
  EventLogApi *api;
  std::vector<int32_t> results;
};

int32_t KELM_CALL CloseFromCallback(int32_t, KELM_WCHAR **, void *data) {
  auto *c = static_cast<CloseInside *>(data);
  c->results.push_back(c->api->dbClose());
  return 0;
}

TEST_F(Legacy, CloseFromInsideAReadIsRefused) {
  ASSERT_EQ(LegacyWrite(245, 1, u"C:\\"), EDBERR_OK);
  CloseInside inside{&api, {}};
  EXPECT_EQ(api.dbRead(Api(u"select * from Events;"), CloseFromCallback, &inside), EDBERR_OK);
  EXPECT_EQ(inside.results, (std::vector<int32_t>{3}));
  EXPECT_EQ(Read(u"select 1;"), EDBERR_OK);  // still there
}

// Rounds of write and close in this process (synchronous) and in a scanner
// host (asynchronous: a writer thread per round): no thread stays, and the
// sanitizer build finds no memory left behind when the processes end.
int Rounds() { return OnWindowsBuild() ? 250 : 1000; }

TEST_F(Legacy, WriteAndCloseRoundsLeaveNoThreadBehind) {
  ASSERT_EQ(LegacyWrite(245, 1, u"warm-up"), EDBERR_OK);
  ASSERT_EQ(api.dbClose(), EDBERR_OK);
  const size_t threads = ThreadCount();
  for (int i = 0; i < Rounds(); ++i) {
    ASSERT_EQ(LegacyWrite(245, 1, u"round"), EDBERR_OK) << i;
    ASSERT_EQ(api.dbClose(), EDBERR_OK);
  }
  EXPECT_LE(ThreadCount(), threads);
  EXPECT_EQ(Count(Open(100), u"Events"), Rounds() + 1);
}

TEST_F(Legacy, AsynchronousRoundsInAScannerLeaveNoThreadBehind) {
  const std::u16string host = StageHost(folder, u"kelmscan.exe");
  EXPECT_EQ(RunProgram(host, {"rounds", std::to_string(Rounds())}), 0);
  // Each round's writer stored its event before it ended.
  EXPECT_EQ(Count(Open(100), u"Events"), Rounds() + 1);
}

}  // namespace
}  // namespace kelm::test
