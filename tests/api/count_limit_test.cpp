// The count limit under other writers. The library keeps the number of
// events from one check to the next, and it must never trust that number
// after anyone else changed the file: whatever happened between two writes
// (another program's SQLite, another process of the library writing or
// removing, the library's own SQL and removal, the file replaced or
// pulled), each write leaves
// exactly its own event and the newest of the others by (Date, EventsId),
// as many as the limit allows. And a write makes one commit of the file
// together with the deletion it causes, also a batch of the writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "event_log.h"
#include "host_programs.h"
#include "platform/clock.h"
#include "support/database_header.h"
#include "support/direct_sqlite.h"
#include "support/host_process.h"

namespace kelm::test {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kLimit = 5;

struct IdDate {
  int64_t id;
  int64_t date;
};

std::string Ago(int64_t seconds) { return std::to_string(platform::CurrentTimeSeconds() - seconds); }

// Events of the library's source with dates `seconds` ago.
std::string InsertEventsAgo(std::initializer_list<int64_t> secondsAgo) {
  std::string sql;
  for (int64_t s : secondsAgo)
    sql += "insert into Events (SourceId, TypeId, Type, Date, Msg) values (100, 1, 1, " + Ago(s) + ", 901);";
  return sql;
}

class CountLimit : public EventLogTest {
 public:
  void SetUp() override {
    EventLogTest::SetUp();
    WriteLimits(2, kLimit);
    ctx_ = Open(100);
    ASSERT_NE(ctx_, nullptr);
  }

  // Another program's SQLite on the file, loading the library file that
  // the library under test loads.
  void Foreign(const std::string &sql, const std::u16string &file = {}) {
    DirectSqlite sqlite(folder.Dir() + platform::SqliteLibraryFileName(), file.empty() ? DbPath() : file);
    ASSERT_TRUE(sqlite.ok());
    ASSERT_TRUE(sqlite.Run(sql)) << sqlite.error();
  }

  std::vector<IdDate> Rows() {
    std::vector<IdDate> rows;
    if (!fs::exists(fs::path(DbPath()))) return rows;  // pulled
    for (const Row &r : Select(ctx_, u"select EventsId, Date from Events order by EventsId;"))
      rows.push_back({Number(r[0]), Number64(r[1])});
    return rows;
  }
  static std::set<int64_t> Ids(const std::vector<IdDate> &rows) {
    std::set<int64_t> ids;
    for (const IdDate &r : rows) ids.insert(r.id);
    return ids;
  }

  // One write; then the events are exactly the write's own and the newest
  // kLimit - 1 of those before it.
  void WriteAndExpectTheRule() {
    std::vector<IdDate> before = Rows();
    ASSERT_EQ(Write(ctx_, 0, 1, 1, 901, u"a", u"b"), EDBERR_OK);
    const std::vector<IdDate> after = Rows();
    std::set<int64_t> own = Ids(after);
    for (const IdDate &r : before) own.erase(r.id);
    ASSERT_EQ(own.size(), 1u) << "the write's own event";
    std::sort(before.begin(), before.end(),
              [](const IdDate &a, const IdDate &b) { return a.date != b.date ? a.date < b.date : a.id < b.id; });
    const size_t drop = before.size() + 1 > kLimit ? before.size() + 1 - kLimit : 0;
    std::set<int64_t> expected = own;
    for (size_t i = drop; i < before.size(); ++i) expected.insert(before[i].id);
    EXPECT_EQ(Ids(after), expected);
  }

  // A copy of the file without its two oldest events, its change counter
  // set back to the original's, put in the original's place.
  void ReplaceByACopyWithTheSameCounter() {
    const std::u16string copy = DbPath() + u".copy";
    fs::copy_file(fs::path(DbPath()), fs::path(copy), fs::copy_options::overwrite_existing);
    Foreign("delete from Events where EventsId in (select EventsId from Events order by Date, EventsId limit 2);",
            copy);
    SetChangeCounter(copy, ChangeCounterOf(DbPath()));
    fs::rename(fs::path(copy), fs::path(DbPath()));
  }

  EvtLogContext *ctx_ = nullptr;
};

struct Between {
  const char *what;
  std::function<void(CountLimit &)> act;
};

TEST_F(CountLimit, LeavesTheNewestWhateverWasDoneToTheFileBetweenWrites) {
  for (int i = 0; i < kLimit + 1; ++i) WriteAndExpectTheRule();
  const std::u16string host = StageHost(folder, u"kelmhost.exe");
  const Between cases[] = {
      {"nothing", [](CountLimit &) {}},
      {"SQLite inserts two events older than all", [](CountLimit &t) { t.Foreign(InsertEventsAgo({1000, 999})); }},
      {"SQLite inserts an event a day ahead", [](CountLimit &t) { t.Foreign(InsertEventsAgo({-86400})); }},
      {"SQLite deletes the two newest",
       [](CountLimit &t) { t.Foreign("delete from Events where EventsId in (select EventsId from Events "
                                     "order by Date desc, EventsId desc limit 2);"); }},
      {"SQLite deletes one and inserts an older one in one transaction",
       [](CountLimit &t) {
         t.Foreign("BEGIN; delete from Events where EventsId = (select max(EventsId) from Events);" +
                   InsertEventsAgo({500}) + "COMMIT;");
       }},
      {"SQLite dates the newest event a year back",
       [](CountLimit &t) {
         t.Foreign("update Events set Date = " + Ago(365 * 86400) +
                   " where EventsId = (select max(EventsId) from Events);");
       }},
      {"SQLite inserts and rolls back", [](CountLimit &t) { t.Foreign("BEGIN;" + InsertEventsAgo({10}) + "ROLLBACK;"); }},
      {"the library's own SQL inserts three older events",
       [](CountLimit &t) { t.Install(t.ctx_, Utf8ToUtf16(InsertEventsAgo({800, 799, 798}))); }},
      {"the command removes two events",
       [](CountLimit &t) {
         const std::vector<IdDate> rows = t.Rows();
         ASSERT_GE(rows.size(), 2u);
         t.Install(t.ctx_, u"remove events:" + Utf8ToUtf16(std::to_string(rows[0].id)) + u";" +
                               Utf8ToUtf16(std::to_string(rows.back().id)) + u";");
       }},
      {"another process of the library writes three events",
       [&host](CountLimit &) { EXPECT_EQ(RunProgram(host, {"write", "3", "other"}), 0); }},
      {"another process removes the oldest event, as kelmlog's remove does",
       [&host](CountLimit &t) {
         const std::vector<IdDate> rows = t.Rows();
         ASSERT_FALSE(rows.empty());
         EXPECT_EQ(RunProgram(host, {"remove", std::to_string(rows[0].id) + ";"}), 0);
       }},
      {"the file replaced by a copy with fewer events and the same change counter",
       [](CountLimit &t) { t.ReplaceByACopyWithTheSameCounter(); }},
      {"SQLite deletes every event", [](CountLimit &t) { t.Foreign("delete from Events;"); }},
      {"the file pulled", [](CountLimit &t) { fs::remove(fs::path(t.DbPath())); }},
  };
  for (const Between &c : cases) {
    SCOPED_TRACE(c.what);
    c.act(*this);
    WriteAndExpectTheRule();  // after a change of anyone else's: counted anew
    WriteAndExpectTheRule();  // after its own: the count kept
  }
}

// The event, and the deletion of the oldest one that it puts over the
// limit, are one commit: the header's change counter moves on by one.
TEST_F(CountLimit, AWriteAndItsDeletionAreOneCommit) {
  for (int i = 0; i < kLimit; ++i) ASSERT_EQ(Write(ctx_, 0, 1, 1, 901, u"a", u"b"), EDBERR_OK);
  for (int i = 0; i < 3; ++i) {
    const uint32_t before = ChangeCounterOf(DbPath());
    ASSERT_EQ(Write(ctx_, 0, 1, 1, 901, u"a", u"b"), EDBERR_OK);
    EXPECT_EQ(ChangeCounterOf(DbPath()) - before, 1u);
    EXPECT_EQ(Count(ctx_, u"Events"), kLimit);
  }
  // The age limit the same: an expired event goes with the write.
  WriteLimits(1, 0, 30);
  Foreign(InsertEventsAgo({40 * 86400}));
  const uint32_t before = ChangeCounterOf(DbPath());
  ASSERT_EQ(Write(ctx_, 0, 1, 1, 901, u"a", u"b"), EDBERR_OK);
  EXPECT_EQ(ChangeCounterOf(DbPath()) - before, 1u);
  EXPECT_EQ(Count(ctx_, u"Events"), kLimit + 1);
}

// A batch of the writer and the deletion that the limit makes after it.
TEST_F(CountLimit, ABatchAndItsDeletionAreOneCommit) {
  for (int i = 0; i < kLimit; ++i) ASSERT_EQ(Write(ctx_, 0, 1, 1, 901, u"a", u"b"), EDBERR_OK);
  EvtLogContext *async = Open(100, 1);
  ASSERT_NE(async, nullptr);
  const uint32_t before = ChangeCounterOf(DbPath());
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Write(async, 0, 1, 1, 901, u"q", u"r"), EDBERR_OK);
  CloseEarly(async);  // stores the queue as its last batch
  EXPECT_EQ(ChangeCounterOf(DbPath()) - before, 1u);
  const auto events = Events(ctx_);
  ASSERT_EQ(events.size(), static_cast<size_t>(kLimit));
  EXPECT_EQ(events.back().params, (std::vector<std::u16string>{u"q", u"r"}));
}

// A deletion that fails is undone alone: the batch whose check it was stays
// stored whole, and the next batch's check deletes what is over the limit.
TEST_F(CountLimit, ABatchStaysStoredWhenItsDeletionFails) {
  for (int i = 0; i < kLimit; ++i) ASSERT_EQ(Write(ctx_, 0, 1, 1, 901, u"a", u"b"), EDBERR_OK);
  Install(ctx_, u"create trigger keep before delete on Events begin select raise(abort, 'kept'); end;");
  EvtLogContext *async = Open(100, 1);
  ASSERT_NE(async, nullptr);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Write(async, 0, 1, 1, 901, u"q", u"r"), EDBERR_OK);
  CloseEarly(async);
  EXPECT_EQ(Count(ctx_, u"Events"), kLimit + 3);
  EXPECT_EQ(Count(ctx_, u"Params"), 2 * (kLimit + 3));
  Install(ctx_, u"drop trigger keep;");
  async = Open(100, 1);
  ASSERT_NE(async, nullptr);
  ASSERT_EQ(Write(async, 0, 1, 1, 901, u"s", u"t"), EDBERR_OK);
  CloseEarly(async);
  const auto events = Events(ctx_);
  ASSERT_EQ(events.size(), static_cast<size_t>(kLimit));
  EXPECT_EQ(events.back().params, (std::vector<std::u16string>{u"s", u"t"}));
}

}  // namespace
}  // namespace kelm::test
