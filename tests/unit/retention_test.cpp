// Retention: the count limit's oldest events and the events of the write
// that checks it, the age limit in 64 bits, the limit modes of the
// settings, removal by id lists, and failures inside the deletion
// transactions rolling everything back.
#include "db/retention.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "event_db.h"
#include "platform/clock.h"
#include "platform/file_probe.h"
#include "support/database_header.h"

namespace kelm {
namespace {

using test::Printed;

constexpr int32_t kDay = 86400;

// Dates first, first + 10, ... in an order that is not the date order.
std::vector<int64_t> ShuffledDates(int count, int64_t first) {
  std::vector<int64_t> dates;
  for (int i = 0; i < count; ++i) dates.push_back(first + 10 * ((i * 7919) % count));
  return dates;
}

class Retention : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(file_.ready()); }

  // One limit check in an entry of its own; what it printed is added to
  // printed_.
  bool Check(int32_t mode, int32_t maxCount, int32_t maxAgeDays, int64_t firstOwnId = kNoOwnEvents) {
    return file_.CheckLimitsWith(mode, maxCount, maxAgeDays, &printed_, firstOwnId);
  }
  bool Remove(const std::u16string &ids) {
    return file_.Entered([&](EvtDatabase *db) { return RemoveEvents(db, ids.c_str()); });
  }
  std::vector<std::string> Column(const std::string &sql) const {
    std::vector<std::string> values;
    for (const auto &row : file_.Query(sql)) values.push_back(row[0]);
    return values;
  }
  std::vector<std::string> Ids() const { return Column("select EventsId from Events order by EventsId;"); }
  std::vector<std::string> ParamOwners() const {
    return Column("select distinct EventId from Params order by EventId;");
  }

  std::string printed_;
  test::EventDbFile file_{u"retention"};
};

TEST_F(Retention, CountsTheRowsOfATable) {
  file_.AddEvents(1, {5, 6, 7});
  file_.Entered([&](EvtDatabase *db) {
    EXPECT_EQ(CountRows(db, u"Events"), 3);
    EXPECT_EQ(CountRows(db, u"Params"), 6);
    EXPECT_EQ(CountRows(db, u"Sources"), 0);
    Printed([&] { EXPECT_EQ(CountRows(db, u"Missing"), -1); });
    return 0;
  });
}

TEST_F(Retention, CountLimitDropsTheOldestEvents) {
  std::vector<int64_t> dates = ShuffledDates(1003, 1000000);
  file_.AddEvents(1, dates);
  EXPECT_TRUE(Check(2, 1000, 0));
  EXPECT_EQ(file_.Count("Events"), 1000);
  EXPECT_EQ(file_.Number("select min(Date) from Events;"), 1000000 + 30);
  EXPECT_EQ(file_.Count("Params"), 2000);
  EXPECT_EQ(file_.OrphanParams(), 0);
}

// Of two events at the cut-off date the one stored first goes: exactly
// three go, and the limit is kept, never undercut.
TEST_F(Retention, CountLimitTakesTheEarlierIdOfTheCutOffDate) {
  std::vector<int64_t> dates = ShuffledDates(1003, 1000000);
  size_t third = 0, fourth = 0;
  for (size_t i = 0; i < dates.size(); ++i) {
    if (dates[i] == 1000000 + 20) third = i;
    if (dates[i] == 1000000 + 30) fourth = i;
  }
  dates[fourth] = 1000000 + 20;  // the fourth oldest gets the third's date
  file_.AddEvents(1, dates);
  EXPECT_TRUE(Check(2, 1000, 0));
  EXPECT_EQ(file_.Count("Events"), 1000);
  const size_t kept = std::max(third, fourth) + 1;  // ids are positions + 1
  EXPECT_EQ(Column("select EventsId from Events where Date = 1000020;"),
            std::vector<std::string>{std::to_string(kept)});
  EXPECT_EQ(file_.Count("Params"), 2000);
  EXPECT_EQ(file_.OrphanParams(), 0);
}

struct OwnEventsCase {
  const char *name;
  std::vector<int64_t> dates;  // of the events with ids 1, 2, ...
  int64_t firstOwnId;          // the checking write's events: from this id on
  int32_t maxCount;
  std::vector<std::string> staying;  // in id order
};

// N - M events go, the oldest by (Date, EventsId), but never one of the
// write whose check this is: its own stay even when they are the oldest (a
// clock set back) or more than the limit (a batch larger than it).
TEST_F(Retention, CountLimitKeepsTheEventsOfTheCheckingWrite) {
  const int64_t now = platform::CurrentTimeSeconds();
  const OwnEventsCase cases[] = {
      {"five in one second", {now, now, now, now, now}, kNoOwnEvents, 3, {"3", "4", "5"}},
      {"five in one second, the last one's check", {now, now, now, now, now}, 5, 3, {"3", "4", "5"}},
      {"four in one second", {now, now, now, now}, 4, 3, {"2", "3", "4"}},
      {"a tie across the cut-off", {10, 20, 20, 20, 30}, kNoOwnEvents, 3, {"3", "4", "5"}},
      {"the clock set back a year", {now - 2, now - 1, now, now - 365 * kDay}, 4, 3, {"2", "3", "4"}},
      {"a batch dated before the others", {now, now, now, now - 60, now - 60}, 4, 3, {"3", "4", "5"}},
      {"a batch beyond the limit", {now - 2, now - 1, now, now, now, now}, 3, 3, {"3", "4", "5", "6"}},
      {"limit 0 after a write", {now - 1, now, now}, 3, 0, {"3"}},
      {"dates of 0 and before 1970 count as any", {0, -5, 0, 7, -10}, kNoOwnEvents, 2, {"3", "4"}},
      {"past 2038", {int64_t{1} << 31, 2208988800, (int64_t{1} << 31) - 1}, kNoOwnEvents, 2,
       {"1", "2"}},
  };
  for (const OwnEventsCase &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(file_.Exec("delete from Events; delete from Params;"));
    file_.AddEvents(1, c.dates);
    EXPECT_TRUE(Check(2, c.maxCount, 0, c.firstOwnId));
    EXPECT_EQ(Ids(), c.staying);
    EXPECT_EQ(ParamOwners(), c.staying);
  }
}

TEST_F(Retention, CountLimitZeroDropsEverything) {
  file_.AddEvents(1, ShuffledDates(50, 1000000));
  EXPECT_TRUE(Check(2, 0, 0));
  EXPECT_EQ(file_.Count("Events"), 0);
  EXPECT_EQ(file_.Count("Params"), 0);
}

struct FailingCountCase {
  const char *name;
  int32_t maxCount;
  std::vector<int64_t> dates;
};

// A negative limit cannot be kept: nothing is deleted, and the check fails.
TEST_F(Retention, NegativeCountLimitFailsAndDeletesNothing) {
  const FailingCountCase cases[] = {
      {"minus one", -1, ShuffledDates(20, 1000)},
      {"most negative", INT_MIN, ShuffledDates(20, 1000)},
      {"most negative, one event", INT_MIN, {1000}},
  };
  for (const FailingCountCase &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(file_.Exec("delete from Events; delete from Params;"));
    file_.AddEvents(1, c.dates);
    EXPECT_FALSE(Check(2, c.maxCount, 0));
    EXPECT_EQ(file_.Count("Events"), static_cast<int64_t>(c.dates.size()));
    EXPECT_EQ(file_.Count("Params"), static_cast<int64_t>(2 * c.dates.size()));
  }
}

// Within the limit nothing is done, not even a compaction: the free pages
// that another deletion left stay free.
TEST_F(Retention, CountLimitNotReachedChangesNothing) {
  file_.AddManyEvents(3000, 1000, 2, 100);
  ASSERT_TRUE(file_.Exec("delete from Params where EventId > 1000;"));
  const int64_t freePages = file_.Pragma("freelist_count");
  ASSERT_GT(freePages * 4, file_.Pragma("page_count"));  // enough for a compaction
  const int64_t size = file_.FileSize();
  for (int32_t limit : {3000, 3001, INT_MAX}) {
    EXPECT_TRUE(Check(2, limit, 0)) << limit;
    EXPECT_EQ(file_.Count("Events"), 3000);
    EXPECT_EQ(file_.Pragma("freelist_count"), freePages);
    EXPECT_EQ(file_.FileSize(), size);
  }
}

struct AgeCase {
  int32_t days;
  std::vector<int64_t> offsets;  // from now, in seconds: the events that go
  std::vector<int64_t> staying;
};

TEST_F(Retention, AgeLimitDropsEventsUpToTheCutOffWithTheirParameters) {
  const AgeCase cases[] = {
      {30, {-400 * kDay, -31 * kDay, -30 * kDay - 1, -30 * kDay}, {-30 * kDay + 600, -kDay, 0, 3600}},
      {0, {-400 * kDay, -kDay, -1, 0}, {600, 40 * kDay}},
  };
  for (const AgeCase &c : cases) {
    SCOPED_TRACE(c.days);
    ASSERT_TRUE(file_.Exec("delete from Events; delete from Params;"));
    const int64_t now = platform::CurrentTimeSeconds();
    std::vector<int64_t> dates;
    for (int64_t o : c.offsets) dates.push_back(now + o);
    for (int64_t o : c.staying) dates.push_back(now + o);
    file_.AddEvents(1, dates);
    // Parameters of an event removed earlier go with the next deletion.
    ASSERT_TRUE(file_.Exec("insert into Params (EventId, SortNumber, Value) values (9999, 0, 'orphan');"));

    EXPECT_TRUE(Check(1, 0, c.days));
    std::vector<std::string> expected;
    for (size_t i = c.offsets.size(); i < dates.size(); ++i) expected.push_back(std::to_string(i + 1));
    EXPECT_EQ(Ids(), expected);
    EXPECT_EQ(ParamOwners(), expected);
    EXPECT_EQ(file_.Count("Params"), static_cast<int64_t>(2 * expected.size()));
  }
}

TEST_F(Retention, AgeLimitRunsAlsoWhenNothingIsOldEnough) {
  file_.AddEvents(1, {platform::CurrentTimeSeconds()});
  ASSERT_TRUE(file_.Exec("insert into Params (EventId, SortNumber, Value) values (9999, 0, 'orphan');"));
  EXPECT_TRUE(Check(1, 0, 30));
  EXPECT_EQ(Ids(), std::vector<std::string>{"1"});
  EXPECT_EQ(file_.OrphanParams(), 0);
}

struct AgeClockCase {
  const char *name;
  int64_t now;  // the clock's time
  int32_t days;
  std::vector<std::string> staying;  // of the events dated below
};

// The cut-off is now - days x 86400 in 64 bits: a limit too large for 32
// bits lies far in the past instead of wrapping into the future, a clock
// past 2038 keeps its young events, and a negative limit lies in the future.
TEST_F(Retention, AgeLimitComputesTheCutOffIn64Bits) {
  constexpr int64_t k2038 = int64_t{1} << 31;  // 2038-01-19 03:14:08 UTC
  constexpr int64_t k2040 = 2208988800;        // 2040-01-01 00:00:00 UTC
  const int64_t system = platform::CurrentTimeSeconds();
  const std::vector<int64_t> dates = {system - 40 * kDay, system, k2038 - 31 * kDay, k2038 - 1, k2038,
                                      k2040 - kDay, k2040};
  const AgeClockCase cases[] = {
      {"today, a limit beyond 32 bits", system, INT_MAX / 2, {"1", "2", "3", "4", "5", "6", "7"}},
      {"today, the largest limit", system, INT_MAX, {"1", "2", "3", "4", "5", "6", "7"}},
      {"today, 30 days", system, 30, {"2", "3", "4", "5", "6", "7"}},
      {"at 2038-01-19 03:14:08, 30 days", k2038, 30, {"4", "5", "6", "7"}},
      {"in 2040, 30 days", k2040, 30, {"6", "7"}},
      {"today, a negative limit", system, -1, {"3", "4", "5", "6", "7"}},
  };
  for (const AgeClockCase &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(file_.Exec("delete from Events; delete from Params;"));
    file_.AddEvents(1, dates);
    platform::SetClock(c.now);
    const bool checked = Check(1, 0, c.days);
    platform::ReleaseClock();
    EXPECT_TRUE(checked);
    EXPECT_EQ(Ids(), c.staying);
  }
}

// The count limit counts the events once and then trusts the number it
// kept for as long as the file's change counter (and its size and time) are
// where its last commit left them: two events deleted by another
// connection, with the counter and the time then set back, go unseen (the
// kept 5 is trusted and one more goes); the same deletion with the file as
// the engine left it is seen (3 are counted).
TEST_F(Retention, TheKeptCountIsTrustedOnTheFilesChangeCounter) {
  for (const bool setBack : {true, false}) {
    SCOPED_TRACE(setBack ? "counter set back" : "counter as the engine left it");
    ASSERT_TRUE(file_.Exec("delete from Events; delete from Params;"));
    file_.AddEvents(1, {10, 20, 30, 40, 50});
    EXPECT_TRUE(Check(2, 5, 0));  // counts 5 and keeps the number
    const uint32_t kept = test::ChangeCounterOf(file_.file());
    const auto written = std::filesystem::last_write_time(std::filesystem::path(file_.file()));
    platform::FileStamp before, after;
    ASSERT_TRUE(platform::ReadFileStamp(file_.file().c_str(), before));
    ASSERT_TRUE(file_.Exec("delete from Events where EventsId in (2, 3);"));
    if (setBack) {
      test::SetChangeCounter(file_.file(), kept);
      std::filesystem::last_write_time(std::filesystem::path(file_.file()), written);
      ASSERT_TRUE(platform::ReadFileStamp(file_.file().c_str(), after));
      if (after.modified != before.modified)
        GTEST_SKIP() << "this build's standard library sets a file's time in whole seconds only";
    }
    EXPECT_TRUE(Check(2, 4, 0));
    EXPECT_EQ(file_.Count("Events"), setBack ? 2 : 3);
  }
}

// A check with nothing to do only reads: it goes through while another
// connection holds the file's write lock, where a deletion cannot begin.
TEST_F(Retention, ACheckWithNothingDueOnlyReads) {
  const int64_t now = platform::CurrentTimeSeconds();
  file_.AddEvents(1, {now - 2 * kDay, now - kDay, now});
  test::RawSqlite writer(file_.file());
  ASSERT_TRUE(writer.Exec("BEGIN IMMEDIATE;"));
  EXPECT_TRUE(Check(1, 0, 30));  // the default age limit, nothing old enough
  EXPECT_TRUE(Check(2, 3, 0));   // the count within its limit
  EXPECT_EQ(printed_, "");
  EXPECT_FALSE(Check(1, 0, 1));   // one event is due: the deletion finds the file locked
  EXPECT_NE(printed_.find("database is locked"), std::string::npos) << printed_;
  ASSERT_TRUE(writer.Exec("ROLLBACK;"));
  EXPECT_TRUE(Check(1, 0, 1));
  EXPECT_EQ(Ids(), (std::vector<std::string>{"3"}));
  EXPECT_EQ(file_.OrphanParams(), 0);
}

// A caller's own deletion takes the parameters of its events along (the
// file's trigger); parameters of ids outside those of the events present go
// at the next check, and every parameter without an event at a removal.
TEST_F(Retention, ParametersWithoutAnEventGo) {
  const int64_t now = platform::CurrentTimeSeconds();
  file_.AddEvents(1, {now - 3, now - 2, now - 1, now});
  ASSERT_TRUE(file_.Exec("delete from Events where EventsId in (2, 4);"));
  EXPECT_EQ(ParamOwners(), (std::vector<std::string>{"1", "3"}));
  ASSERT_TRUE(file_.Exec("insert into Params (EventId, SortNumber, Value) values (0, 0, 'before'), "
                         "(9, 0, 'after'), (-5, 0, 'negative'), (2, 0, 'in a gap');"));
  EXPECT_TRUE(Check(1, 0, 30));
  EXPECT_EQ(ParamOwners(), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(Remove(u""));
  EXPECT_EQ(ParamOwners(), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(file_.Count("Params"), 4);
  // Without any event every parameter is one without an event.
  ASSERT_TRUE(file_.Exec("delete from Events; insert into Params (EventId, SortNumber, Value) values (7, 0, 'x');"));
  EXPECT_TRUE(Check(1, 0, 30));
  EXPECT_EQ(file_.Count("Params"), 0);
}

TEST_F(Retention, OtherModesLeaveTheDatabaseAlone) {
  file_.AddEvents(1, {1, 2, 3});
  ASSERT_TRUE(file_.Exec("insert into Params (EventId, SortNumber, Value) values (9999, 0, 'orphan');"));
  for (int32_t mode : {0, 3, -1, 100}) {
    SCOPED_TRACE(mode);
    EXPECT_TRUE(Check(mode, 0, 0));
    // Not even entered: any statement would fail there.
    EXPECT_TRUE(CheckLimits(file_.db(), file_.limits(), kNoOwnEvents));
    EXPECT_EQ(file_.Count("Events"), 3);
    EXPECT_EQ(file_.OrphanParams(), 1);
  }
  file_.limits().limitMode = 2;  // a limit needs the database
  EXPECT_FALSE(CheckLimits(file_.db(), file_.limits(), kNoOwnEvents));
}

struct RemoveCase {
  std::u16string ids;
  std::vector<int> gone;
};

TEST_F(Retention, RemovesTheEventsOfAnIdList) {
  const RemoveCase cases[] = {
      {u"12;15;20;", {12, 15, 20}},
      {u"12;15;20", {12, 15}},
      {u"", {}},
      {u"12", {}},
      {u";;", {}},
      {u"999;12;-3;0;", {12}},
      {u" 13;+14;15x;x16;", {13, 14, 15}},
      {std::u16string(47, u'0') + u"17;", {17}},  // 49 characters
      {std::u16string(48, u'0') + u"18;", {18}},  // 50: read whole, never cut to another id
      {std::u16string(400, u'7') + u";19;", {19}},
      // Ids beyond 32 bits name no event: nothing is deleted for them.
      {u"4294967297;2;", {2}},
      {u"2147483648;-2147483649;-4294967295;3;", {3}},
      {u"2147483647;-2147483648;4;", {4}},
  };
  for (const RemoveCase &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.ids).substr(0, 60));
    ASSERT_TRUE(file_.Exec("delete from Events; delete from Params;"));
    std::vector<int64_t> dates(22);
    std::iota(dates.begin(), dates.end(), 100);
    file_.AddEvents(1, dates);
    ASSERT_TRUE(file_.Exec("insert into Params (EventId, SortNumber, Value) values (9999, 0, 'orphan');"));

    EXPECT_TRUE(Remove(c.ids));
    std::vector<std::string> expected;
    for (int id = 1; id <= 22; ++id)
      if (std::find(c.gone.begin(), c.gone.end(), id) == c.gone.end()) expected.push_back(std::to_string(id));
    EXPECT_EQ(Ids(), expected);
    EXPECT_EQ(ParamOwners(), expected);
  }
}

TEST_F(Retention, AFailureInsideARemovalRollsItAllBack) {
  file_.AddEvents(1, {100, 101, 102, 103, 104});
  ASSERT_TRUE(file_.Exec("create trigger keep_four before delete on Events when old.EventsId = 4 "
                         "begin select raise(abort, 'kept'); end;"));
  std::string printed = Printed([&] { EXPECT_FALSE(Remove(u"1;2;4;5;")); });
  EXPECT_EQ(printed, "Error executing query: kept\n");
  EXPECT_EQ(Ids(), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(file_.Count("Params"), 10);
}

TEST_F(Retention, AFailureInsideALimitDeletionRollsItAllBack) {
  file_.AddEvents(1, {100, 101, 102, 103, 104});
  ASSERT_TRUE(file_.Exec("insert into Params (EventId, SortNumber, Value) values (9999, 0, 'orphan');"
                         "create trigger keep_params before delete on Params "
                         "begin select raise(abort, 'kept'); end;"));
  EXPECT_FALSE(Check(2, 2, 0));
  EXPECT_FALSE(Check(1, 0, 0));
  EXPECT_EQ(file_.Count("Events"), 5);
  EXPECT_EQ(file_.Count("Params"), 11);
  // Each deletion failed at the parameters, and its roll-back worked.
  EXPECT_EQ(printed_,
            "Error executing query: kept\n"
            "Error executing query: kept\n");
  ASSERT_TRUE(file_.Exec("drop trigger keep_params;"));
  EXPECT_TRUE(Check(2, 2, 0));  // the database is usable afterwards
  EXPECT_EQ(file_.Count("Events"), 2);
}

TEST_F(Retention, ALimitFailsWhenTheEventsCannotBeCounted) {
  ASSERT_TRUE(file_.Exec("drop table Events;"));
  EXPECT_FALSE(Check(2, 10, 0));
  EXPECT_EQ(printed_, "Error executing query: no such table: Events\n");
}

}  // namespace
}  // namespace kelm
