// Storing events: the ParamList split into parameter rows and report
// parameters, apostrophes, long values, the look-up-or-add of Sources and
// Types rows, and every failure of StoreEvent made for real (triggers, a
// deferred constraint, an open transaction, a refused allocation).
#include "db/storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "event_db.h"
#include "platform/fail_points.h"
#include "scratch_folder.h"

namespace kelm {
namespace {

using test::Printed;

using Strings = std::vector<std::string>;

// The UTF-16 text of a report file after its byte-order mark, in UTF-8.
std::string ReportText(const std::string &bytes) {
  std::u16string text;
  // Each pair of bytes is one character, low byte first, from offset 2 on. The bound i + 1 leaves
  // out an odd last byte, and a file shorter than four bytes gives an empty text. The casts to
  // unsigned char stop bytes from 0x80 up being sign-extended: E4 00 gives U+00E4.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  return Utf16ToUtf8(text);
}

// The values of the lines Param0=, Param1=, ... in order, up to the first
// number that is missing.
Strings ReportParams(const std::string &text) {
  Strings values;
  for (;;) {
    // The count of values found so far is the next number to look for. The line break in front
    // ties the key to the start of a line, and the "=" keeps Param1 from matching Param10.
    const std::string key = "\r\nParam" + std::to_string(values.size()) + "=";
    size_t at = text.find(key);
    if (at == std::string::npos) return values;
    size_t begin = at + key.size();
    // For a last line without a line break, find gives npos, and npos - begin is still at least
    // the rest of the text, so substr takes all of it.
    values.push_back(text.substr(begin, text.find("\r\n", begin) - begin));
  }
}

// The id of a look-up that must succeed.
int32_t IdOf(DbId found) {
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value. After a failed look-up the id is still returned and the caller's own comparison runs
  // too.
  EXPECT_EQ(found.outcome, Outcome::kOk);
  return found.id;
}

// The size test comes first: without it the subtraction would wrap for a name shorter than the
// ending, and compare would throw.
bool EndsWith(const std::u16string &s, const std::u16string &end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// GoogleTest builds a new fixture for each test, so the row and file counts in a test speak of
// what that test itself stored. A report is written beside the rows because SetUp points the
// database's writer at the scratch folder and enables it.
class Storage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(file_.ready());
    ASSERT_TRUE(reports_.created());
    EvtReportWriter &writer = file_.db()->reportWriter;
    WCopy(writer.eventsDir, kPathChars, reports_.path().c_str());
    writer.enabled = 1;
  }
  // The fail point lives outside the fixture. Disarming it here covers a test that an ASSERT left
  // early, whose count would otherwise hit an allocation of the next test.
  void TearDown() override { platform::ArmFailPoint(platform::FailPoint::Allocation, 0); }

  // Stores one event with fixed fenn id, type, message and date, so a test names just what it
  // varies. With own set, StoreEvent begins and ends its own transaction; without it, the caller
  // must have one open and must end it.
  Outcome Store(const WChar *params, bool own = true, int32_t source = 3, int32_t action = 7) {
    return file_.Entered([&](EvtDatabase *db) {
      return StoreEvent(db, source, 11, action, 2, 1001, 1700000000, params, own);
    });
  }
  // The parameter rows of an event: "SortNumber=Value" in order.
  Strings ParamRows(int64_t eventId) const {
    // Ordered by ParamId and not by SortNumber, so the rows come in the order they were inserted
    // and a wrong sort number shows in the result.
    Strings rows;
    for (const auto &row : file_.Query("select SortNumber, Value from Params where EventId = " +
                                       std::to_string(eventId) + " order by ParamId;"))
      rows.push_back(row[0] + "=" + row[1]);
    return rows;
  }
  int64_t LastEventId() const { return file_.Number("select max(EventsId) from Events;"); }
  // Lists the folder's entries whatever their extension. A test that finds one file here and one
  // with kReportExtension has therefore also shown that no unfinished file was left behind.
  std::vector<std::u16string> ReportFiles() const { return reports_.Entries(); }
  std::vector<std::u16string> FilesEndingIn(const std::u16string &end) const {
    std::vector<std::u16string> names;
    for (const std::u16string &name : ReportFiles())
      if (EndsWith(name, end)) names.push_back(name);
    return names;
  }
  void RemoveReports() const {
    for (const std::u16string &name : ReportFiles()) platform::DeleteFileAt(reports_.File(name).c_str());
  }

  test::EventDbFile file_{u"storage"};
  test::ScratchFolder reports_{u"storage-reports"};
};

// One list and the values expected from it. The same values serve for the rows, where they are
// whole, and for the report, where they are cut.
struct ParamListCase {
  std::u16string list;
  Strings values;
};

TEST_F(Storage, SplitsTheParamListIntoRowsAndReportParameters) {
  // One hundred rounds of 20 characters give 2000, which is past both the report's cut of 259 and
  // the 1022 characters of the fixed statement buffer.
  const std::string longValue = [] {
    std::string v;
    while (v.size() < 2000) v += "0123456789abcdefghij";
    return v;
  }();
  // A bar ends a value, so text after the last bar is dropped: "A|B" gives A alone, and a list
  // without a bar gives nothing. Empty values count: "||x|" gives two empty ones and x. An
  // apostrophe is stored as a double quote, which keeps it from ending the SQL literal.
  const ParamListCase cases[] = {
      {u"A|B|C|", {"A", "B", "C"}},
      {u"A|B", {"A"}},
      {u"no bar at all", {}},
      {u"", {}},
      {u"|", {""}},
      {u"||x|", {"", "", "x"}},
      {u"it's|'quoted'|", {"it\"s", "\"quoted\""}},
      {u"C:\\Program Files\\x.exe|\u00e4\u20ac|", {"C:\\Program Files\\x.exe", "\u00e4\u20ac"}},
      {Utf8ToUtf16(longValue) + u"|B|", {longValue, "B"}},
      {u"x'y" + Utf8ToUtf16(longValue) + u"|", {"x\"y" + longValue}},
  };
  for (const ParamListCase &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.list).substr(0, 40));
    ASSERT_EQ(Store(c.list.c_str()), Outcome::kOk);
    Strings expectedRows;
    // Sort numbers start at 0 and go up by one for each value, empty ones included.
    for (size_t i = 0; i < c.values.size(); ++i)
      expectedRows.push_back(std::to_string(i) + "=" + c.values[i]);
    EXPECT_EQ(ParamRows(LastEventId()), expectedRows);

    const std::vector<std::u16string> files = ReportFiles();
    // One file is right for each round because RemoveReports clears the folder at the end of the
    // round before.
    ASSERT_EQ(files.size(), 1u);
    ASSERT_TRUE(EndsWith(files[0], kReportExtension));
    Strings expectedReport;
    // substr counts UTF-8 bytes here. That agrees with a cut in characters because the values
    // longer than 259 are plain ASCII; a long value with other letters would need another
    // expectation.
    for (const std::string &v : c.values) expectedReport.push_back(v.substr(0, 259));  // the report's cut
    EXPECT_EQ(ReportParams(ReportText(reports_.Read(files[0]))), expectedReport);
    RemoveReports();
  }
  // Each list adds one event, also those that give no parameter at all.
  EXPECT_EQ(file_.Count("Events"), static_cast<int64_t>(std::size(cases)));
}

// The longest ParamList that the format buffer holds: 32,767 empty values,
// each a row and a line of the report.
TEST_F(Storage, TheLongestParamListIsStoredWithItsWholeReport) {
  const std::u16string list(32767, u'|');
  ASSERT_EQ(Store(list.c_str()), Outcome::kOk);
  EXPECT_EQ(file_.Count("Params"), 32767);
  // 32,767 different numbers with 32766 as the highest can only be 0 to 32766 without a gap, as
  // long as none is negative.
  EXPECT_EQ(file_.Value("select count(distinct SortNumber) || ' ' || max(SortNumber) from Params;"), "32767 32766");
  const std::vector<std::u16string> files = ReportFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::string text = ReportText(reports_.Read(files[0]));
  size_t lines = 0;
  for (size_t at = text.find("\r\nParam"); at != std::string::npos; at = text.find("\r\nParam", at + 1)) ++lines;
  EXPECT_EQ(lines, 32767u);
  const std::string last = "\r\nParam32766=\r\n";
  // The min keeps the start from wrapping below zero when the text is shorter than the expected
  // end; the comparison then fails instead of substr throwing.
  EXPECT_EQ(text.substr(text.size() - std::min(text.size(), last.size())), last);
}

TEST_F(Storage, StoresTheEventsNumbersInTheirColumns) {
  // The source, fenn id, action, type and message are all different numbers, so two values stored
  // in each other's place would show. The fenn id 77 is looked for in the report alone; the action
  // 8 is found as the Name of the Types row.
  ASSERT_EQ(file_.Entered([](EvtDatabase *db) {
    return StoreEvent(db, 5, 77, 8, 2, 1234, 1699999999, u"v|", true);
  }), Outcome::kOk);
  const test::RawSqlite::Rows rows =
      file_.Query("select e.SourceId, e.Type, e.Date, e.Msg, t.SourceId, t.Name from Events e "
                  "join Types t on t.TypeId = e.TypeId;");
  EXPECT_EQ(rows, (test::RawSqlite::Rows{{"5", "2", "1699999999", "1234", "5", "8"}}));
  const std::string report = ReportText(reports_.Read(ReportFiles().at(0)));
  // The line breaks on both sides make the match a whole line: without the last one, Type=2 would
  // also be found in Type=25.
  for (const char *line : {"Fenn=77", "Source=5", "Type=2", "Action=8", "Msg=1234", "Param0=v"})
    EXPECT_NE(report.find(std::string("\r\n") + line + "\r\n"), std::string::npos) << line;
}

TEST_F(Storage, EventsOfOneSourceAndActionShareATypeRow) {
  ASSERT_EQ(Store(u"a|", true, 3, 7), Outcome::kOk);
  ASSERT_EQ(Store(u"b|", true, 3, 7), Outcome::kOk);
  ASSERT_EQ(Store(u"c|", true, 3, 8), Outcome::kOk);
  ASSERT_EQ(Store(u"d|", true, 4, 7), Outcome::kOk);
  // The pair of source and action picks the row: four events give three rows, because the second
  // event finds the (3, 7) of the first. Action 7 under source 4 gets a row of its own.
  EXPECT_EQ(file_.Query("select SourceId, Name from Types order by TypeId;"),
            (test::RawSqlite::Rows{{"3", "7"}, {"3", "8"}, {"4", "7"}}));
  const test::RawSqlite::Rows typeIds = file_.Query("select TypeId from Events order by EventsId;");
  ASSERT_EQ(typeIds.size(), 4u);
  EXPECT_EQ(typeIds[0], typeIds[1]);
  EXPECT_NE(typeIds[1], typeIds[2]);
  EXPECT_NE(typeIds[2], typeIds[3]);
  // The two checks before this one do not rule it out that the first and last events share a row,
  // which a look-up by action alone would cause, as both have action 7.
  EXPECT_NE(typeIds[0], typeIds[3]);
}

TEST_F(Storage, LookUpsReturnTheLastMatchingRowOrAddOne) {
  // Two equal rows for each look-up, which tell the last match (11 and 21) from the first (10 and
  // 20). They also fix the ids of added rows, which follow the highest: 22 and 23 in Sources, 12
  // in Types.
  ASSERT_TRUE(file_.Exec("insert into Types (TypeId, SourceId, Name) values (10, 3, 7);"
                         "insert into Types (TypeId, SourceId, Name) values (11, 3, 7);"
                         "insert into Sources (SourceId, Source) values (20, 245);"
                         "insert into Sources (SourceId, Source) values (21, 245);"));
  file_.Entered([](EvtDatabase *db) {
    EXPECT_EQ(IdOf(GetTypeId(db, 3, 7)), 11);
    EXPECT_EQ(IdOf(RegisterSource(db, 245)), 21);
    const int32_t added = IdOf(RegisterSource(db, 246));
    EXPECT_EQ(added, 22);
    EXPECT_EQ(IdOf(RegisterSource(db, 246)), added);
    EXPECT_EQ(IdOf(RegisterSource(db, -5)), 23);
    EXPECT_EQ(IdOf(GetTypeId(db, 3, -1)), 12);
    EXPECT_EQ(IdOf(GetTypeId(db, 3, -1)), 12);
    return 0;
  });
  // The two rows put in by hand plus 246 and -5 make four sources; the two types plus the one for
  // action -1 make three. The repeated look-ups added nothing.
  EXPECT_EQ(file_.Count("Sources"), 4);
  EXPECT_EQ(file_.Count("Types"), 3);
}

TEST_F(Storage, LookUpsFailWhenTheStatementFails) {
  // With the tables gone, the select itself fails. That must come back as a failure and not be
  // taken for "no such row", and each look-up has its own outcome.
  ASSERT_TRUE(file_.Exec("drop table Sources; drop table Types;"));
  std::string printed = Printed([&] {
    file_.Entered([](EvtDatabase *db) {
      EXPECT_EQ(RegisterSource(db, 245).outcome, Outcome::kSourceFailed);
      EXPECT_EQ(GetTypeId(db, 3, 7).outcome, Outcome::kTypeFailed);
      return 0;
    });
  });
  EXPECT_NE(printed.find("Error executing query: no such table: Sources"), std::string::npos) << printed;
}

TEST_F(Storage, AnUnregisteredSourceIsStoredWithItsNumber) {
  ASSERT_EQ(Store(u"x|", true, 99, 1), Outcome::kOk);
  // StoreEvent does not add the source by itself. The event keeps the number it was given, so a
  // row of Events may name a source that Sources does not hold.
  EXPECT_EQ(file_.Count("Sources"), 0);
  EXPECT_EQ(file_.Value("select SourceId from Events;"), "99");
  EXPECT_EQ(ParamRows(LastEventId()), Strings{"0=x"});
}

TEST_F(Storage, WithoutAParamListTheEventAndAReportWithoutParametersAreCommitted) {
  ASSERT_EQ(Store(nullptr), Outcome::kOk);
  EXPECT_EQ(file_.Count("Events"), 1);
  EXPECT_EQ(file_.Count("Params"), 0);
  ASSERT_EQ(FilesEndingIn(kReportExtension).size(), 1u);
  EXPECT_EQ(ReportFiles().size(), 1u);
  const std::string report = ReportText(reports_.Read(ReportFiles()[0]));
  EXPECT_NE(report.find("\r\nMsg=1001"), std::string::npos);
  EXPECT_EQ(report.find("Param"), std::string::npos);
}

TEST_F(Storage, WithTheWriterDisabledEventsAreStoredWithoutReports) {
  file_.db()->reportWriter.enabled = 0;
  ASSERT_EQ(Store(u"A|B|"), Outcome::kOk);
  EXPECT_EQ(ParamRows(LastEventId()), (Strings{"0=A", "1=B"}));
  EXPECT_TRUE(ReportFiles().empty());
}

TEST_F(Storage, AReportThatCannotBeCreatedDoesNotStopTheStorage) {
  // The folder is named but not created, so the report file has nowhere to go. Reports are
  // secondary here: the event and its parameters must still be committed.
  const std::u16string missing = reports_.File(u"missing") + platform::PathSeparator();
  WCopy(file_.db()->reportWriter.eventsDir, kPathChars, missing.c_str());
  ASSERT_EQ(Store(u"A|B|"), Outcome::kOk);
  EXPECT_EQ(ParamRows(LastEventId()), (Strings{"0=A", "1=B"}));
  EXPECT_TRUE(ReportFiles().empty());
}

// A trigger that refuses the parameter with sort number 2.
constexpr const char *kRefuseThirdParam =
    "create trigger refuse_third before insert on Params when new.SortNumber = 2 "
    "begin select raise(abort, 'no third'); end;";

// When the third value is refused, the type row, the event row and sort numbers 0 and 1 are
// already in the transaction. The rollback has to take them all, including the type that was added
// just for this event.
TEST_F(Storage, AFailingThirdParameterLeavesNoRowsAndNoReport) {
  ASSERT_TRUE(file_.Exec(kRefuseThirdParam));
  Outcome result = Outcome::kOk;
  const std::string printed = Printed([&] { result = Store(u"A|B|C|D|"); });
  EXPECT_EQ(result, Outcome::kParamFailed);
  EXPECT_EQ(printed, "Error executing query: no third\n");
  EXPECT_EQ(file_.Count("Events"), 0);
  EXPECT_EQ(file_.Count("Params"), 0);
  EXPECT_EQ(file_.Count("Types"), 0);
  EXPECT_TRUE(ReportFiles().empty());
  // Two parameters pass the trigger.
  ASSERT_EQ(Store(u"A|B|"), Outcome::kOk);
  EXPECT_EQ(ParamRows(LastEventId()), (Strings{"0=A", "1=B"}));
}

TEST_F(Storage, InABatchAFailureLeavesTheEndToTheCaller) {
  ASSERT_TRUE(file_.Exec(kRefuseThirdParam));
  file_.Entered([&](EvtDatabase *db) {
    EXPECT_TRUE(BeginTransaction(db));
    EXPECT_EQ(StoreEvent(db, 3, 0, 7, 2, 1, 100, u"A|B|", false), Outcome::kOk);
    Printed([&] { EXPECT_EQ(StoreEvent(db, 3, 0, 7, 2, 1, 100, u"A|B|C|", false), Outcome::kParamFailed); });
    // Nothing was rolled back: the failed event's row and first parameters
    // are still in the caller's transaction.
    int32_t params = 0;
    // The count runs on the same connection, inside the open transaction, because uncommitted rows
    // are not visible to another connection.
    EXPECT_TRUE(ExecuteStatement(db, u"select * from Params;", [](int32_t, WChar **, void *d) {
        ++*static_cast<int32_t *>(d);
        return 0;
      }, &params));
    // Two rows from the first event, and A and B of the failed one, which went in before the
    // trigger refused C.
    EXPECT_EQ(params, 4);
    // 0 rolls the batch back; ABatchIsCommittedByTheCaller passes 1 to commit.
    EXPECT_TRUE(EndTransaction(db, 0));
    return 0;
  });
  EXPECT_EQ(file_.Count("Events"), 0);
  // The first event's report was committed before the batch ended; the
  // failed one's was discarded.
  EXPECT_EQ(FilesEndingIn(kReportExtension).size(), 1u);
  EXPECT_EQ(ReportFiles().size(), 1u);
}

TEST_F(Storage, ABatchIsCommittedByTheCaller) {
  file_.Entered([&](EvtDatabase *db) {
    EXPECT_TRUE(BeginTransaction(db));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(StoreEvent(db, 3, 0, 7, 2, 1, 100 + i, u"A|", false), Outcome::kOk);
    EXPECT_TRUE(EndTransaction(db, 1));
    return 0;
  });
  EXPECT_EQ(file_.Count("Events"), 3);
  EXPECT_EQ(file_.Count("Params"), 3);
  // The type row added by the first event is not committed yet, but the later two find it because
  // they run in the same transaction.
  EXPECT_EQ(file_.Count("Types"), 1);
  EXPECT_EQ(FilesEndingIn(kReportExtension).size(), 3u);
}

// A step made to fail and the outcome it must give. The sql has to create a trigger called refuse,
// since the loop drops it by that name.
struct FailureCase {
  const char *name;
  const char *sql;  // makes the step fail
  Outcome result;
};

TEST_F(Storage, FailuresBeforeTheParametersRollBackAndReportNothing) {
  // The type trigger fires only if StoreEvent has to add a type row, so Types must be empty when
  // the case starts. In the events case the type row does go in, and the rollback must remove it
  // again.
  const FailureCase cases[] = {
      {"types", "create trigger refuse before insert on Types begin select raise(abort, 'no'); end;",
       Outcome::kTypeFailed},
      {"events", "create trigger refuse before insert on Events begin select raise(abort, 'no'); end;",
       Outcome::kEventFailed},
  };
  for (const FailureCase &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(file_.Exec(c.sql));
    Outcome result = Outcome::kOk;
    const std::string printed = Printed([&] { result = Store(u"A|B|"); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(printed, "Error executing query: no\n");
    // Counts cannot be negative, so a sum of 0 means that each table is empty.
    EXPECT_EQ(file_.Count("Events") + file_.Count("Params") + file_.Count("Types"), 0);
    EXPECT_TRUE(ReportFiles().empty());
    // Without the drop, the next case could not create its trigger of the same name, and its event
    // would stop at the type again.
    ASSERT_TRUE(file_.Exec("drop trigger refuse;"));
  }
}

TEST_F(Storage, ATransactionThatCannotBeginIsReported) {
  file_.Entered([&](EvtDatabase *db) {
    EXPECT_TRUE(BeginTransaction(db));
    // SQLite refuses a BEGIN inside a transaction. StoreEvent must give up there and leave the
    // outer transaction open, which the EndTransaction below then ends.
    const std::string printed =
        Printed([&] { EXPECT_EQ(StoreEvent(db, 3, 0, 7, 2, 1, 100, u"A|", true), Outcome::kBeginFailed); });
    EXPECT_NE(printed.find("within a transaction"), std::string::npos) << printed;
    EXPECT_TRUE(EndTransaction(db, 0));
    return 0;
  });
  EXPECT_EQ(file_.Count("Events"), 0);
  EXPECT_TRUE(ReportFiles().empty());
}

TEST_F(Storage, AFailedCommitKeepsTheReportAndLosesTheRows) {
  // Parameters must refer to a row of an empty table: a deferred constraint,
  // checked only at COMMIT once the connection enforces it.
  ASSERT_TRUE(file_.Exec("drop table Params; create table Keys(Id integer primary key);"
                         "create table Params(ParamId integer primary key, EventId int "
                         "references Keys(Id) deferrable initially deferred, SortNumber int, Value text);"));
  Outcome result = Outcome::kOk;
  const std::string printed = Printed([&] {
    result = file_.Entered([](EvtDatabase *db) {
      EXPECT_TRUE(ExecuteStatement(db, u"PRAGMA foreign_keys = ON;", nullptr, nullptr));
      return StoreEvent(db, 3, 0, 7, 2, 1, 100, u"A|", true);
    });
  });
  EXPECT_EQ(result, Outcome::kCommitFailed);
  EXPECT_NE(printed.find("FOREIGN KEY constraint failed"), std::string::npos) << printed;
  EXPECT_EQ(file_.Count("Events"), 0);  // discarded when the connection closed
  // The report does not wait for the commit to succeed, so a report file is no proof that the
  // event's rows are in the database.
  EXPECT_EQ(FilesEndingIn(kReportExtension).size(), 1u);
}

// The report's text is the first allocation of an event, the work buffer the
// second.
TEST_F(Storage, NoMemoryForTheWorkBufferLeavesNoRowsAndNoReport) {
  // The number says which allocation fails, counted from here; 0 disarms. It depends on the order
  // of allocations in StoreEvent, so a new allocation there shifts the numbers in this test and
  // the next.
  platform::ArmFailPoint(platform::FailPoint::Allocation, 2);
  EXPECT_EQ(Store(u"A|B|"), Outcome::kNoMemory);
  platform::ArmFailPoint(platform::FailPoint::Allocation, 0);
  EXPECT_EQ(file_.Count("Events") + file_.Count("Params"), 0);
  EXPECT_TRUE(ReportFiles().empty());
}

TEST_F(Storage, NoMemoryForALongStatementFailsThatParameter) {
  // "short" needs 66 + 5 characters and fits the fixed statement buffer; the second value needs 66
  // + 1500, more than 1022, so its statement has to be allocated. The first row is already in by
  // then and must be rolled back.
  const std::u16string list = u"short|" + std::u16string(1500, u'x') + u"|";
  platform::ArmFailPoint(platform::FailPoint::Allocation, 3);  // the report's text and the work buffer pass
  EXPECT_EQ(Store(list.c_str()), Outcome::kParamFailed);
  platform::ArmFailPoint(platform::FailPoint::Allocation, 0);
  EXPECT_EQ(file_.Count("Events") + file_.Count("Params"), 0);
  EXPECT_TRUE(ReportFiles().empty());
}

// The fixed statement buffer holds 1022 characters and its terminator; the
// statement without its value takes 66 of them with a one-digit id and sort
// number. Values around that border, and far beyond, are stored whole.
TEST_F(Storage, ValuesAroundTheFixedBufferAreStoredWhole) {
  // 1022 - 66 = 956. A value of 956 fills the buffer exactly, and 957 is the first that does not
  // fit. The sum holds for event id 1 and sort number 0, which is why the calls below keep to
  // them.
  const size_t room = 1022 - std::u16string(u"insert into Params (EventId, SortNumber, Value) values (1, 0, '');").size();
  const std::vector<size_t> lengths = {0, room - 1, room, room + 1, 5000};
  test::RawSqlite::Rows expected;
  file_.Entered([&](EvtDatabase *db) {
    for (size_t length : lengths) {
      const std::u16string value(length, u'v');
      EXPECT_TRUE(InsertParam(db, 1, 0, value.c_str()).ok()) << length;
      expected.push_back({std::to_string(length)});
    }
    return 0;
  });
  // The rows share one sort number, so ParamId is what puts them in the order of the lengths.
  EXPECT_EQ(file_.Query("select length(Value) from Params order by ParamId;"), expected);
}

}  // namespace
}  // namespace kelm
