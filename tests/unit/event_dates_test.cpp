// Event dates through the exported functions (linked here from the core),
// with the platform's clock set by the case: a clock set back a year, a
// burst of events within one second and the years 2038 and 2040, under the
// count and the age limit, written at once and through the writer. Every
// event that a write confirmed stays, with its date as the clock gave it.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "db_fixture.h"
#include "kelmevtlog.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/strings.h"
#include "scratch_folder.h"
#include "source_contexts.h"
#include "support/context_inspection.h"
#include "support/string_module.h"
#include "support/test_registry.h"

namespace kelm {
namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t k2038 = int64_t{1} << 31;  // 2038-01-19 03:14:08 UTC, beyond 32 signed bits
constexpr int64_t k2040 = 2208988800;        // 2040-01-01 00:00:00 UTC

const std::string kCountLimit3 = "[EVENTLOG]\r\nLimitEventLogDatabase=2\r\nMaxCountOfEventLogEntries=3\r\n";
const std::string kAgeLimit30 = "[EVENTLOG]\r\nLimitEventLogDatabase=1\r\nMaxAgeOfEventLogEntries=30\r\n";

const KELM_WCHAR *Api(const std::u16string &s) { return reinterpret_cast<const KELM_WCHAR *>(s.c_str()); }

// An event as stored: its id, its date and its first parameter.
struct Stored {
  int64_t id;
  int64_t date;
  std::string param;
  bool operator==(const Stored &o) const { return id == o.id && date == o.date && param == o.param; }
};

void PrintTo(const Stored &s, std::ostream *os) { *os << "{" << s.id << ", " << s.date << ", " << s.param << "}"; }

class EventDates : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.created());
    ASSERT_TRUE(platform::CreateFolder((folder_.path() + u"EVENTDB").c_str()));
  }
  void TearDown() override {
    platform::ReleaseClock();
    contexts_.CloseAll();
  }

  std::u16string DbPath() const { return folder_.path() + u"EVENTDB" + platform::PathSeparator() + u"kelmevent.db"; }

  // The limits of the case's contexts.
  void Limits(const std::string &ini) const { ASSERT_TRUE(folder_.Put(u"kelmwin.ini", ini)); }

  // An opened context of source 100 (901 is "%1|%2|") on the case's
  // database.
  EvtLogContext *Open(int32_t asyncMode) { return contexts_.Open(asyncMode); }
  void Close(EvtLogContext *c) { contexts_.Close(c); }

  static int32_t WriteArgs(EvtLogContext *c, int32_t messageId, ...) {
    va_list args;
    va_start(args, messageId);
    const int32_t r = KelmEvtLog_WriteEvent2(c, 0, 1, 1, messageId, args);
    va_end(args);
    return r;
  }
  static int32_t Write(EvtLogContext *c, const std::u16string &param) {
    return WriteArgs(c, 901, Api(param), Api(u"x"));
  }

  // The events in id order, read with a connection of the case's own.
  std::vector<Stored> Events() const {
    test::RawSqlite file(DbPath());
    std::vector<Stored> events;
    for (const auto &row : file.Query("select e.EventsId, e.Date, p.Value from Events e join Params p "
                                      "on p.EventId = e.EventsId and p.SortNumber = 0 order by e.EventsId;"))
      events.push_back({std::stoll(row[0]), std::stoll(row[1]), row[2]});
    return events;
  }
  void Empty() const {
    test::RawSqlite file(DbPath());
    ASSERT_TRUE(file.Exec("delete from Params; delete from Events;"));
  }

  test::ScratchFolder folder_{u"event-dates"};
  test::TestRegistry registry_;
  test::SourceContexts contexts_{DbPath(), folder_.File(u"kelmwin.ini")};
};

// The new event is the oldest by date: the count limit takes the oldest of
// the others instead, and the write answers 0.
TEST_F(EventDates, ClockSetBackAYearUnderTheCountLimitKeepsTheNewEvent) {
  const int64_t now = platform::SystemTimeSeconds();
  Limits(kCountLimit3);
  EvtLogContext *c = Open(0);
  ASSERT_NE(c, nullptr);
  platform::SetClock(now);
  for (const char16_t *p : {u"a", u"b", u"c"}) ASSERT_EQ(Write(c, p), EDBERR_OK);
  platform::SetClock(now - 365 * kDay);
  EXPECT_EQ(Write(c, u"back"), EDBERR_OK);
  EXPECT_EQ(Events(), (std::vector<Stored>{{2, now, "b"}, {3, now, "c"}, {4, now - 365 * kDay, "back"}}));
}

// Synchronous writes in one second under a limit of 3: the newest three by
// id stay, each write's own event among them.
TEST_F(EventDates, ABurstWithinOneSecondKeepsTheLimit) {
  struct Case {
    int writes;
    std::vector<int64_t> staying;
  };
  const Case cases[] = {{5, {3, 4, 5}}, {4, {2, 3, 4}}, {3, {1, 2, 3}}, {2, {1, 2}}};
  const int64_t now = platform::SystemTimeSeconds();
  Limits(kCountLimit3);
  EvtLogContext *c = Open(0);
  ASSERT_NE(c, nullptr);
  platform::SetClock(now);
  for (const Case &k : cases) {
    SCOPED_TRACE(k.writes);
    Empty();
    for (int i = 1; i <= k.writes; ++i) ASSERT_EQ(Write(c, Utf8ToUtf16(std::to_string(i))), EDBERR_OK);
    std::vector<Stored> expected;
    for (int64_t id : k.staying) expected.push_back({id, now, std::to_string(id)});
    EXPECT_EQ(Events(), expected);
  }
}

// Past 2038-01-19 03:14:07 a date needs more than 31 bits: stored as it is,
// it is young under the age limit; an event two years older goes.
TEST_F(EventDates, Year2038AndAfterUnderTheAgeLimit) {
  Limits(kAgeLimit30);
  EvtLogContext *c = Open(0);
  ASSERT_NE(c, nullptr);
  platform::SetClock(k2038);
  EXPECT_EQ(Write(c, u"2038"), EDBERR_OK);
  platform::SetClock(k2038 + 1);
  EXPECT_EQ(Write(c, u"2038+1"), EDBERR_OK);
  EXPECT_EQ(Events(), (std::vector<Stored>{{1, k2038, "2038"}, {2, k2038 + 1, "2038+1"}}));
  platform::SetClock(k2040);
  EXPECT_EQ(Write(c, u"2040"), EDBERR_OK);
  EXPECT_EQ(Events(), (std::vector<Stored>{{3, k2040, "2040"}}));
}

// Through the writer: the date of the submission, in 64 bits, and a batch
// keeps its own events under the count limit even beyond it; the next
// batch's check takes the oldest of them.
TEST_F(EventDates, WriterBatchKeepsItsEventsAndTheirDates) {
  Limits(kCountLimit3);
  EvtLogContext *c = Open(1);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(test::WriterOf(c), nullptr);
  platform::SetClock(k2040);
  for (const char16_t *p : {u"1", u"2", u"3", u"4", u"5"}) ASSERT_EQ(Write(c, p), EDBERR_OK);
  Close(c);  // the last batch: newest first
  EXPECT_EQ(Events(), (std::vector<Stored>{
                          {1, k2040, "5"}, {2, k2040, "4"}, {3, k2040, "3"}, {4, k2040, "2"}, {5, k2040, "1"}}));

  c = Open(1);
  ASSERT_NE(c, nullptr);
  platform::SetClock(k2040 + 1);
  ASSERT_EQ(Write(c, u"6"), EDBERR_OK);
  Close(c);
  EXPECT_EQ(Events(), (std::vector<Stored>{{4, k2040, "2"}, {5, k2040, "1"}, {6, k2040 + 1, "6"}}));
}

}  // namespace
}  // namespace kelm
