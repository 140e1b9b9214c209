// A writer's batch with its statements prepared and bound per row, beside
// the same batch run as text (the library's statement functions cleared, as
// for a SQLite that lacks them): the same rows, values, ids and reports, the
// same failures printed and classified, and no statement left to keep a
// connection open.
#include "db/prepared_insert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "db/storage.h"
#include "event_db.h"
#include "scratch_folder.h"

namespace kelm {
namespace {

using test::Printed;

struct BatchEvent {
  int32_t source, fennId, action, eventType, messageId;
  int64_t date;
  bool hasParams;
  std::u16string params;
};

std::u16string Repeat(const std::u16string &unit, size_t times) {
  std::u16string text;
  for (size_t i = 0; i < times; ++i) text += unit;
  return text;
}

// Odd text of every kind the ParamList can carry.
std::vector<BatchEvent> OddBatch() {
  const std::u16string nonBmp = u"\U0001F600\U00010348";  // surrogate pairs
  const std::u16string lone = {u'a', static_cast<char16_t>(0xD800), u'b', static_cast<char16_t>(0xDC00), u'|'};
  return {
      {3, 11, 7, 2, 1001, 1700000000, true, u"A|B|C|"},
      {3, 12, 7, 2, 1001, 1700000001, true, u"it's|'|''|\"dq\"|"},
      {3, 13, 8, 0, 1002, 1700000002, true, u"||x||"},
      {3, 14, 8, 1, 1003, 1700000003, true, u"|"},
      {3, 15, 7, 2, 1004, 1700000004, true, u"no bar at all"},
      {3, 16, 7, 2, 1005, 1700000005, true, u""},
      {3, 17, 7, 2, 1006, 1700000006, false, u""},
      {4, -1, 7, -3, 2147483647, -1, true, u"x'); drop table Events; --|%s %d %%|"},
      {-5, 0, 1, 2, 1, 4102444800LL * 8, true, u"C:\\Program Files\\x.exe|\t\r\n|\u00e4\u20ac\uFFFF|"},
      {3, 18, 9, 2, 1007, 1700000007, true, nonBmp + u"|" + Repeat(nonBmp, 700) + u"|"},
      {3, 19, 9, 2, 1008, 1700000008, true, lone},
      {3, 20, 7, 2, 1009, 1700000009, true, Repeat(u"0123456789", 200) + u"|" + Repeat(u"\u00e9'", 1500) + u"|tail"},
      {3, 21, 10, 2, 1010, 1700000010, true, std::u16string(1024, u'k') + u"|" + std::u16string(1025, u'l') + u"|"},
  };
}

// A file with the event schema, a duplicated Types row (the look-up takes
// the last) and a report folder of its own; prepared or not. The library
// makes its files in UTF-16; one made by another program may be in UTF-8.
class BatchFile {
 public:
  BatchFile(const std::u16string &name, bool prepared, bool utf8File = false)
      : file_(name), reports_(name + u"-reports") {
    if (!file_.ready() || !reports_.created()) return;
    if (utf8File && !RemakeInUtf8()) return;
    EvtReportWriter &writer = file_.db()->reportWriter;
    WCopy(writer.eventsDir, kPathChars, reports_.path().c_str());
    writer.enabled = 1;
    // The switch of a library without the statement functions.
    if (!prepared)
      std::memset(&file_.db()->statementEntryPoints, 0, sizeof file_.db()->statementEntryPoints);
    ready_ = file_.Exec("insert into Types (TypeId, SourceId, Name) values (10, 3, 7);"
                        "insert into Types (TypeId, SourceId, Name) values (11, 3, 7);");
  }
  bool ready() const { return ready_; }
  test::EventDbFile &file() { return file_; }

  // The batch in one transaction, as a writer's chunk stores it: each
  // event's result, and what was printed.
  std::vector<Outcome> Store(const std::vector<BatchEvent> &batch, std::string *printed = nullptr) {
    std::vector<Outcome> results;
    const std::string out = Printed([&] {
      file_.Entered([&](EvtDatabase *db) {
        EXPECT_TRUE(BeginTransaction(db));
        const PreparedInsertScope scope(db);
        usedPrepared_ = HasPreparedInserts(db);
        for (const BatchEvent &e : batch) {
          int32_t id = 0;
          results.push_back(StoreEvent(db, e.source, e.fennId, e.action, e.eventType, e.messageId, e.date,
                                       e.hasParams ? e.params.c_str() : nullptr, false, true, &id));
          ids_.push_back(id);
          lastFailures_.push_back({db->lastStatement.outcome, db->lastStatement.engineCode});
          eventsOwn_.push_back(LastFailureIsEventsOwn(db));
        }
        EXPECT_TRUE(EndTransaction(db, true));
        return 0;
      });
    });
    if (printed) *printed = out;
    return results;
  }
  // The file made again with the same schema and rows, in UTF-8.
  bool RemakeInUtf8() {
    std::string sql = "PRAGMA encoding = 'UTF-8';";
    for (const auto &row : file_.Query("select sql from sqlite_master where sql is not null order by rowid;"))
      sql += row[0] + ";";
    for (const auto &row : file_.Query("select Key, Value from General;"))
      sql += "insert into General (Key, Value) values ('" + row[0] + "', '" + row[1] + "');";
    if (!platform::DeleteFileAt(file_.file().c_str()) || !file_.Exec(sql)) return false;
    return file_.Value("PRAGMA encoding;") == "UTF-8";
  }

  // Whether the last batch ran on prepared statements.
  bool usedPrepared() const { return usedPrepared_; }
  const std::vector<int32_t> &ids() const { return ids_; }
  const std::vector<std::pair<Outcome, int32_t>> &lastFailures() const { return lastFailures_; }
  const std::vector<bool> &eventsOwn() const { return eventsOwn_; }

  // Every row of the event tables with the storage class and bytes of its
  // values.
  test::RawSqlite::Rows Rows() const {
    test::RawSqlite::Rows all;
    for (const char *sql :
         {"select 'E', EventsId, typeof(SourceId), SourceId, TypeId, typeof(Type), Type, typeof(Date), Date, "
          "typeof(Msg), Msg from Events order by EventsId;",
          "select 'T', TypeId, typeof(SourceId), SourceId, typeof(Name), Name from Types order by TypeId;",
          "select 'P', ParamId, EventId, typeof(SortNumber), SortNumber, typeof(Value), hex(Value) from Params "
          "order by ParamId;"})
      for (auto &row : file_.Query(sql)) all.push_back(row);
    return all;
  }
  // The reports' bytes, in order.
  std::vector<std::string> Reports() const {
    std::vector<std::string> bytes;
    for (const std::u16string &name : reports_.Entries()) bytes.push_back(reports_.Read(name));
    std::sort(bytes.begin(), bytes.end());
    return bytes;
  }

 private:
  test::EventDbFile file_;
  test::ScratchFolder reports_;
  bool ready_ = false;
  bool usedPrepared_ = false;
  std::vector<int32_t> ids_;
  std::vector<std::pair<Outcome, int32_t>> lastFailures_;
  std::vector<bool> eventsOwn_;
};

TEST(PreparedInserts, TheStagedLibraryOffersThem) {
  test::EventDbFile file(u"prepared-offered");
  ASSERT_TRUE(file.ready());
  const SqliteStatementEntryPoints &sp = file.db()->statementEntryPoints;
  EXPECT_TRUE(sp.prepare_v2 && sp.bind_int && sp.bind_int64 && sp.bind_text && sp.bind_text16 && sp.step && sp.reset &&
              sp.column_type && sp.column_int64 && sp.column_text16 && sp.finalize);
  file.Entered([](EvtDatabase *db) {
    EXPECT_TRUE(PrepareInserts(db));
    EXPECT_TRUE(HasPreparedInserts(db));
    FinalizeInserts(db);
    EXPECT_FALSE(HasPreparedInserts(db));
    return 0;
  });
}

// One odd batch twice into a file of this encoding, prepared and as text.
void ExpectTheSameAsText(bool utf8File) {
  const std::u16string encoding = utf8File ? u"-utf8" : u"-utf16";
  BatchFile prepared(u"prepared-batch" + encoding, true, utf8File);
  BatchFile text(u"text-batch" + encoding, false, utf8File);
  ASSERT_TRUE(prepared.ready());
  ASSERT_TRUE(text.ready());
  const std::vector<BatchEvent> batch = OddBatch();
  const std::vector<Outcome> all(batch.size(), Outcome::kOk);
  EXPECT_EQ(prepared.Store(batch), all);
  EXPECT_EQ(text.Store(batch), all);
  // A second batch finds the type rows the first added.
  EXPECT_EQ(prepared.Store(batch), all);
  EXPECT_EQ(text.Store(batch), all);
  EXPECT_TRUE(prepared.usedPrepared());
  EXPECT_FALSE(text.usedPrepared());
  EXPECT_EQ(prepared.ids(), text.ids());

  const test::RawSqlite::Rows rows = prepared.Rows(), textRows = text.Rows();
  ASSERT_EQ(rows.size(), textRows.size());
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], textRows[i]) << i;
  EXPECT_EQ(prepared.Reports(), text.Reports());
  EXPECT_EQ(prepared.Reports().size(), 2 * batch.size());
  // What both stored is the batch: the last duplicated type row, the
  // replaced apostrophes, the lone surrogates as U+FFFD, a 64-bit date.
  test::EventDbFile &file = prepared.file();
  EXPECT_EQ(file.Value("select group_concat(distinct TypeId) from Events where SourceId = 3 and TypeId < 12;"),
            "11");
  EXPECT_EQ(file.Value("select Value from Params where EventId = 2 and SortNumber = 0;"), "it\"s");
  EXPECT_EQ(file.Value("select Value = 'a' || char(65533) || 'b' || char(65533) from Params where EventId = 11;"),
            "1");
  EXPECT_EQ(file.Value("select Date from Events where EventsId = 9;"), "32819558400");
  EXPECT_EQ(file.Value("select length(Value) from Params where EventId = 10 and SortNumber = 1;"), "1400");
  EXPECT_EQ(file.Count("Events"), static_cast<int64_t>(2 * batch.size()));
}

TEST(PreparedInserts, StoreTheSameRowsValuesAndReportsAsText) {
  for (const bool utf8File : {false, true}) {
    SCOPED_TRACE(utf8File ? "UTF-8 file" : "UTF-16 file");
    ExpectTheSameAsText(utf8File);
  }
}

struct RefusalCase {
  const char *name;
  const char *sql;  // makes the second event's step fail
  Outcome result;
  bool prepares;  // false: the statement cannot be prepared, so text runs and fails
};

// A refusal fails the same step with the same result, text, failure code
// and classification, the events before it stored in the transaction.
TEST(PreparedInserts, FailLikeTheirTextStatements) {
  const RefusalCase cases[] = {
      {"types", "create trigger refuse before insert on Types when new.Name = 99 "
                "begin select raise(abort, 'no type'); end;", Outcome::kTypeFailed, true},
      {"events", "create trigger refuse before insert on Events when new.Msg = 99 "
                 "begin select raise(abort, 'no event'); end;", Outcome::kEventFailed, true},
      {"params", "create trigger refuse before insert on Params when new.SortNumber = 1 "
                 "begin select raise(abort, 'no second'); end;", Outcome::kParamFailed, true},
      {"mismatch", "create trigger refuse before insert on Params when new.SortNumber = 1 "
                   "begin insert into Events (EventsId) values ('text'); end;", Outcome::kParamFailed, true},
      {"view", "drop table Params; create view Params as select 1 as ParamId, 1 as EventId, 1 as SortNumber, "
               "'v' as Value;", Outcome::kParamFailed, false},
  };
  const std::vector<BatchEvent> batch = {
      {3, 1, 7, 2, 1001, 1700000000, true, u"A|"},
      {3, 2, 99, 2, 99, 1700000001, true, u"A|B|"},
  };
  for (const RefusalCase &c : cases) {
    SCOPED_TRACE(c.name);
    BatchFile prepared(Utf8ToUtf16(std::string("prepared-") + c.name), true);
    BatchFile text(Utf8ToUtf16(std::string("text-") + c.name), false);
    ASSERT_TRUE(prepared.ready() && text.ready());
    ASSERT_TRUE(prepared.file().Exec(c.sql));
    ASSERT_TRUE(text.file().Exec(c.sql));
    std::string printedPrepared, printedText;
    const std::vector<Outcome> results = prepared.Store(batch, &printedPrepared);
    EXPECT_EQ(text.Store(batch, &printedText), results);
    EXPECT_EQ(results.at(1), c.result);
    EXPECT_EQ(prepared.usedPrepared(), c.prepares);
    EXPECT_EQ(printedPrepared, printedText);
    EXPECT_NE(printedPrepared.find("Error executing query: "), std::string::npos);
    EXPECT_EQ(prepared.lastFailures(), text.lastFailures());
    EXPECT_EQ(prepared.eventsOwn(), text.eventsOwn());
    EXPECT_EQ(prepared.Rows(), text.Rows());
  }
}

// The clean-up of a fault leaves the database with the statements still
// prepared: the connection closes all the same, its transaction discarded
// and the file free for the next writer.
TEST(PreparedInserts, LeavingWithThemPreparedClosesTheConnection) {
  test::EventDbFile file(u"prepared-left");
  ASSERT_TRUE(file.ready());
  EvtDatabase *db = file.db();
  ASSERT_TRUE(EnterDatabase(db));
  ASSERT_TRUE(BeginTransaction(db));
  ASSERT_TRUE(PrepareInserts(db));
  EXPECT_EQ(StoreEvent(db, 3, 0, 7, 2, 1, 100, u"A|", false), Outcome::kOk);
  EXPECT_TRUE(LeaveDatabase(db));
  EXPECT_FALSE(HasPreparedInserts(db));
  EXPECT_TRUE(file.Exec("insert into Sources (Source) values (1);"));  // no lock is left on the file
  EXPECT_EQ(file.Count("Events"), 0);
}

}  // namespace
}  // namespace kelm

