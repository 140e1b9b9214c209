// Test support for storage and retention: a database object bound to the
// staged SQLite (with a lock of its own), working on a file with the event
// schema in a scratch folder, and the retention settings of its checks.
// Operations under test run inside one entry each; the file is filled and
// read through a connection of the test's own, opened for each call.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "config/settings.h"
#include "db/database.h"
#include "db/retention.h"
#include "db/schema.h"
#include "db_fixture.h"
#include "process_helpers.h"
#include "scratch_folder.h"

namespace kelm::test {

// What the work printed on standard output (a failed statement prints the
// engine's text).
template <class Fn>
std::string Printed(Fn work) {
  ::testing::internal::CaptureStdout();
  work();
  return ::testing::internal::GetCapturedStdout();
}

class EventDbFile {
 public:
  explicit EventDbFile(const std::u16string &folderName)
      : folder_(folderName), database_(new EvtDatabase()), file_(folder_.File(u"kelmevent.db")) {
    ready_ = folder_.created() &&
             BindSqlite(db(), StagedSqlite().c_str(), TestLockBase().c_str());
    WCopy(db()->path, kPathChars, file_.c_str());
    ready_ = ready_ && OpenOrCreateSchema(db());
  }
  ~EventDbFile() { static_cast<void>(UnbindSqlite(db())); }
  EventDbFile(const EventDbFile &) = delete;
  EventDbFile &operator=(const EventDbFile &) = delete;

  bool ready() const { return ready_; }
  EvtDatabase *db() const { return database_.get(); }
  // The limit that CheckLimits(db(), limits(), ...) applies.
  RetentionSettings &limits() { return limits_; }
  const std::u16string &file() const { return file_; }

  // fn(db) inside one entry of the database.
  template <class Fn>
  auto Entered(Fn fn) -> decltype(fn(static_cast<EvtDatabase *>(nullptr))) {
    DatabaseEntry entry(db());
    EXPECT_TRUE(entry.entered());
    return fn(db());
  }

  // One limit check with these settings in an entry of its own, after a
  // write whose events have ids from firstOwnId on (kNoOwnEvents: after
  // none); what it printed is added to *printed.
  bool CheckLimitsWith(int32_t mode, int32_t maxCount, int32_t maxAgeDays, std::string *printed,
                       int64_t firstOwnId = kNoOwnEvents) {
    limits_ = {mode, maxCount, maxAgeDays};
    bool result = false;
    *printed += Printed(
        [&] { result = Entered([&](EvtDatabase *db) { return CheckLimits(db, limits_, firstOwnId); }); });
    return result;
  }

  bool Exec(const std::string &sql) const {
    RawSqlite raw(file_);
    return raw.ok() && raw.Exec(sql);
  }
  RawSqlite::Rows Query(const std::string &sql) const {
    RawSqlite raw(file_);
    return raw.Query(sql);
  }
  // The first value of the first row; empty when there is none.
  std::string Value(const std::string &sql) const {
    RawSqlite::Rows rows = Query(sql);
    return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
  }
  int64_t Number(const std::string &sql) const {
    std::string v = Value(sql);
    return v.empty() ? -1 : std::stoll(v);
  }
  int64_t Count(const std::string &table) const { return Number("select count(*) from " + table + ";"); }
  int64_t Pragma(const std::string &name) const { return Number("PRAGMA " + name + ";"); }
  int64_t FileSize() const { return static_cast<int64_t>(fs::file_size(fs::path(file_))); }

  // Events with ids from firstId on, one per date, each with `params`
  // parameters "p<id>.<n>"; one transaction.
  void AddEvents(int64_t firstId, const std::vector<int64_t> &dates, int params = 2) const {
    std::string sql = "BEGIN;";
    for (size_t i = 0; i < dates.size(); ++i) {
      const std::string id = std::to_string(firstId + static_cast<int64_t>(i));
      sql += "insert into Events (EventsId, SourceId, TypeId, Type, Date, Msg) values (" + id +
             ", 1, 1, 2, " + std::to_string(dates[i]) + ", 100);";
      for (int n = 0; n < params; ++n)
        sql += "insert into Params (EventId, SortNumber, Value) values (" + id + ", " +
               std::to_string(n) + ", 'p" + id + "." + std::to_string(n) + "');";
    }
    ASSERT_TRUE(Exec(sql + "COMMIT;"));
  }

  // `count` events with ids 1.. and dates firstDate.., each with `params`
  // parameters of `valueChars` characters; one statement per table.
  void AddManyEvents(int count, int32_t firstDate, int params, int valueChars) const {
    const std::string numbers = "with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
                                std::to_string(count) + ") ";
    std::string sql = "BEGIN;" + numbers +
                      "insert into Events (EventsId, SourceId, TypeId, Type, Date, Msg) "
                      "select i, 1, 1, 2, " + std::to_string(firstDate) + " + i - 1, 100 from n;";
    for (int p = 0; p < params; ++p)
      sql += numbers + "insert into Params (EventId, SortNumber, Value) select i, " + std::to_string(p) +
             ", substr(i || '-' || hex(randomblob(" + std::to_string(valueChars) + ")), 1, " +
             std::to_string(valueChars) + ") from n;";
    ASSERT_TRUE(Exec(sql + "COMMIT;"));
  }

  // Parameter rows whose event is gone.
  int64_t OrphanParams() const {
    return Number("select count(*) from Params where EventId not in (select EventsId from Events);");
  }

 private:
  ScratchFolder folder_;
  std::unique_ptr<EvtDatabase> database_;
  RetentionSettings limits_{};
  std::u16string file_;
  bool ready_ = false;
};

}  // namespace kelm::test
