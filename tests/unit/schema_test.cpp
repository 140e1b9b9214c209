// The version procedure at open, on database files made by SQLite itself:
// create, accept, upgrade, rebuild, copy aside, or leave alone.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "db/database.h"
#include "db/schema.h"
#include "db/storage.h"
#include "db_fixture.h"
#include "platform/files.h"
#include "scratch_folder.h"

namespace kelm {
namespace {

using Rows = test::RawSqlite::Rows;

// The layout without indexes, trigger or version row. The tests of older versions use these same
// tables, so only the version row tells a version 1, 2 or 3 file from a version 4 one.
const char kVersion4Tables[] =
    "create table Events(EventsId integer primary key, SourceId int, TypeId int, Type int, Date int, Msg int);"
    "create table Sources(SourceId integer primary key, Source int);"
    "create table Types(TypeId integer primary key, SourceId int, Name int);"
    "create table Params(ParamId integer primary key, EventId int, SortNumber int, Value text);"
    "create table General(Key txt, Value text);";

// The version goes into the SQL text unescaped, so it must hold no single quote. The result ends
// with a semicolon, which lets callers append more statements directly.
std::string WithVersion(const std::string &version) {
  return std::string(kVersion4Tables) + "insert into General values ('Version', '" + version + "');";
}

// What opening adds beside the tables, in every version 4 file.
const char kOtherObjects[] = "select type, name, tbl_name from sqlite_master where type <> 'table' order by name;";
// The order is that of the query's sort by name: "ParamsB..." comes before "ParamsG...".
const Rows kIndexes = {{"index", "EventsByDate", "Events"},
                       {"index", "ParamsByEvent", "Params"},
                       {"trigger", "ParamsGoWithTheirEvent", "Events"}};

// Gives each test a scratch folder and a database bound to a path in it where no file exists yet.
// Files are prepared and inspected through separate raw SQLite connections, and only Open() runs
// the procedure under test.
class Schema : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.created());
    ASSERT_TRUE(db_.bound());
  }

  // The suffix follows the whole file name, so ".0" names the first copy and "-journal" the file's
  // SQLite journal.
  std::u16string Path(const std::u16string &suffix = u"") const { return folder_.File(u"kelmevent.db" + suffix); }
  bool Exists(const std::u16string &suffix) const { return platform::FileExists(Path(suffix).c_str()); }
  std::string Bytes(const std::u16string &suffix = u"") const { return folder_.Read(u"kelmevent.db" + suffix); }

  // The raw connection is gone when this returns, so the library never meets it as a second user
  // of the file. On an existing file the SQL runs against what is there, which is why tests that
  // make the file repeatedly delete it first. A failed assertion leaves only this helper, not the
  // calling test.
  void Make(const std::string &sql, const std::u16string &suffix = u"") {
    test::RawSqlite raw(Path(suffix));
    ASSERT_TRUE(raw.ok());
    ASSERT_TRUE(raw.Exec(sql));
  }
  Rows Query(const std::string &sql, const std::u16string &suffix = u"") {
    test::RawSqlite raw(Path(suffix));
    return raw.Query(sql);
  }
  // Runs the procedure with its printed engine errors kept out of the log.
  bool Open() {
    ::testing::internal::CaptureStdout();
    // The database is bound but not entered here, unlike in SchemaEntered. Each call overwrites
    // printed_, so it holds the output of the latest run only.
    const bool result = OpenOrCreateSchema(db_.get());
    printed_ = ::testing::internal::GetCapturedStdout();
    return result;
  }
  // Exactly one row in General also tells a replaced file from an upgraded one, which would carry
  // the UpgradeToV4 row as well.
  void ExpectEmptyVersion4() {
    EXPECT_EQ(Query("select Key, Value from General;"), (Rows{{"Version", "4"}}));
    EXPECT_EQ(Query(kOtherObjects), kIndexes);
    EXPECT_EQ(Query("select count(*) from Events;"), (Rows{{"0"}}));
  }
  void ExpectNoBackups() {
    // The names used for copies end in 0 to 19; 20 is checked too, to catch a search that runs one
    // too far.
    for (int i = 0; i <= 20; ++i) EXPECT_FALSE(Exists(u"." + Utf8ToUtf16(std::to_string(i)))) << i;
  }

  // Must stay declared before db_, whose initializer calls Path() and so needs the folder.
  // Destruction runs in reverse, so the database goes before its folder.
  test::ScratchFolder folder_{u"schema"};
  test::BoundDatabase db_{Path()};
  std::string printed_;
};

TEST_F(Schema, CreatesTheFiveTablesAndTheVersionRowWhenThereIsNoFile) {
  ASSERT_TRUE(Open());
  EXPECT_EQ(Query(kOtherObjects), kIndexes);
  EXPECT_EQ(Query("select name, 'create table ' || substr(sql, 14) || ';' from sqlite_master where type = 'table' "
                  "order by rowid;"),
            (Rows{{"Events", "create table Events(EventsId integer primary key, SourceId int, TypeId int, Type int, Date int, Msg int);"},
                  {"Sources", "create table Sources(SourceId integer primary key, Source int);"},
                  {"Types", "create table Types(TypeId integer primary key, SourceId int, Name int);"},
                  {"Params", "create table Params(ParamId integer primary key, EventId int, SortNumber int, Value text);"},
                  {"General", "create table General(Key txt, Value text);"},
                  {"EventChain", "create table EventChain(Seq integer primary key, Kind int, EventId int, "
                                 "LastId int, Detail text, Digests text, Link text, Mac text);"}}));
  ExpectEmptyVersion4();
  EXPECT_EQ(printed_, "");
}

// The detail column of a statement's first query plan step.
std::string PlanOf(test::RawSqlite &raw, const std::string &sql) {
  // Each plan row has four columns, with the readable detail last, hence index 3. No plan row
  // gives an empty string, in which the callers' searches find nothing.
  const Rows plan = raw.Query("explain query plan " + sql);
  return plan.empty() || plan[0].size() < 4 ? std::string() : plan[0][3];
}

// A version 4 file as earlier versions of this library made it, tables only:
// the first open adds the indexes and the trigger, takes away the parameters
// already without an event, and changes nothing else. The plans of the
// deletion by date and of the look-up of an event's parameters use the
// indexes. From then on opening leaves the file as it is.
TEST_F(Schema, AcceptsVersion4AndAddsTheIndexesOnce) {
  Make(WithVersion("4") +
       "insert into Events values (1, 245, 1, 2, 100, 7);"
       "insert into Params values (1, 1, 0, 'kept');"
       "insert into Params values (2, 9, 0, 'without an event');");
  const Rows tables = Query("select name, sql from sqlite_master order by rowid;");
  ASSERT_EQ(Query(kOtherObjects), Rows{});
  ASSERT_TRUE(Open());
  EXPECT_EQ(printed_, "");
  // The five tables as they were; the chain's own table beside them.
  EXPECT_EQ(Query("select name, sql from sqlite_master where type = 'table' and name <> 'EventChain' order by rowid;"),
            tables);
  EXPECT_EQ(Query("select count(*) from sqlite_master where type = 'table' and name = 'EventChain';"), Rows{{"1"}});
  EXPECT_EQ(Query(kOtherObjects), kIndexes);
  EXPECT_EQ(Query("select * from Events;"), (Rows{{"1", "245", "1", "2", "100", "7"}}));
  EXPECT_EQ(Query("select * from Params;"), (Rows{{"1", "1", "0", "kept"}}));
  EXPECT_EQ(Query("select Key, Value from General;"), (Rows{{"Version", "4"}}));
  {
    test::RawSqlite raw(Path());
    EXPECT_NE(PlanOf(raw, "delete from Events where Date <= 5;").find("INDEX EventsByDate"), std::string::npos);
    EXPECT_NE(PlanOf(raw, "select Value from Params where EventId = 1;").find("INDEX ParamsByEvent"),
              std::string::npos);
  }
  const std::string before = Bytes();
  ASSERT_TRUE(Open());
  EXPECT_EQ(Bytes(), before);
}

TEST_F(Schema, UpgradesVersion3KeepingItsEventsAndTheirGreatestDate) {
  // The greatest date is in neither the first nor the last row, and it is the greatest only as a
  // number: compared as text, "45" would beat both "300" and "2000".
  Make(WithVersion("3") +
       "insert into Events values (1, 245, 1, 2, 300, 7);"
       "insert into Events values (2, 245, 1, 2, 2000, 7);"
       "insert into Events values (3, 245, 1, 2, 45, 7);");
  ASSERT_TRUE(Open());
  EXPECT_EQ(Query("select Key, Value from General order by Key;"),
            (Rows{{"UpgradeToV4", "2000"}, {"Version", "4"}}));
  EXPECT_EQ(Query("select EventsId, Date from Events order by 1;"),
            (Rows{{"1", "300"}, {"2", "2000"}, {"3", "45"}}));
  EXPECT_EQ(Query(kOtherObjects), kIndexes);
  ASSERT_TRUE(Open());  // once only
  EXPECT_EQ(Query("select count(*) from General;"), (Rows{{"2"}}));
}

TEST_F(Schema, UpgradesVersion3WithoutEventsToAnEmptyMark) {
  // The greatest date of no rows is NULL. The mark row is written all the same, and its value
  // reads back empty.
  Make(WithVersion("3"));
  ASSERT_TRUE(Open());
  EXPECT_EQ(Query("select Key, Value from General order by Key;"), (Rows{{"UpgradeToV4", ""}, {"Version", "4"}}));
}

// The remembered text comes from the file: it is stored as it is, cut to
// 127 characters, and never becomes part of the statement.
TEST_F(Schema, StoresTheRememberedDateAsTextOnly) {
  const std::string hostile = "1'); drop table Events; --";
  // Doubling the quote at index 1 is for this statement only; the stored date is the text exactly
  // as in hostile. The column's int type does not alter it, since SQLite keeps text that is not a
  // number as text.
  Make(WithVersion("3") + "insert into Events values (1, 245, 1, 2, '" + std::string(hostile).replace(1, 1, "''") +
       "', 7);");
  ASSERT_TRUE(Open());
  EXPECT_EQ(Query("select Value from General where Key = 'UpgradeToV4';"), (Rows{{hostile}}));
  EXPECT_EQ(Query("select count(*) from Events;"), (Rows{{"1"}}));

  // A second file with a database of its own, since the first is at version 4 by now and would not
  // be upgraded again.
  Make(WithVersion("3") + "insert into Events values (1, 245, 1, 2, '" + std::string(200, 'd') + "', 7);",
       u".long");
  test::BoundDatabase other(Path(u".long"));
  ASSERT_TRUE(OpenOrCreateSchema(other.get()));
  EXPECT_EQ(Query("select Value from General where Key = 'UpgradeToV4';", u".long"), (Rows{{std::string(127, 'd')}}));
}

// Older event databases hold events: they are replaced only once a copy of
// them is kept aside, by the rule of a rejected file.
TEST_F(Schema, ReplacesVersions1And2AfterCopyingThemAside) {
  for (const char *version : {"1", "2"}) {
    SCOPED_TRACE(version);
    // Both the file and the copy of the previous round must go: otherwise the tables would already
    // exist, and the second copy would be named ".1".
    platform::DeleteFileAt(Path().c_str());
    platform::DeleteFileAt(Path(u".0").c_str());
    Make(WithVersion(version) + "insert into Events values (1, 245, 1, 2, 100, 7);");
    ASSERT_TRUE(Open());
    ExpectEmptyVersion4();
    EXPECT_EQ(Query("select EventsId, Date from Events;", u".0"), (Rows{{"1", "100"}}));
    EXPECT_FALSE(Exists(u".1"));
  }
}

TEST_F(Schema, AVersion3WhoseUpgradeFailsIsCopiedAsideBeforeItIsReplaced) {
  // The version row is inserted before the trigger exists, so only the later insert of the
  // UpgradeToV4 row is refused. The file then takes the path of versions 1 and 2, and the copy
  // still has its event.
  Make(WithVersion("3") + "insert into Events values (1, 245, 1, 2, 100, 7);"
                          "create trigger NoMark before insert on General begin select raise(abort, 'refused'); end;");
  ASSERT_TRUE(Open());
  ExpectEmptyVersion4();
  EXPECT_EQ(Query("select EventsId, Date from Events;", u".0"), (Rows{{"1", "100"}}));
}

TEST_F(Schema, AnOlderVersionThatCannotBeCopiedAsideIsLeftAsItIs) {
  // Takes all the names from 0 to 19. A file with a known older version is then refused, whereas
  // one without the General table is replaced even so, as a later test shows.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(folder_.Put(u"kelmevent.db." + Utf8ToUtf16(std::to_string(i)), "taken"));
  Make(WithVersion("2") + "insert into Events values (1, 245, 1, 2, 100, 7);");
  const std::string before = Bytes();
  EXPECT_FALSE(Open());
  EXPECT_EQ(Bytes(), before);
  EXPECT_FALSE(Exists(u".20"));
}

TEST_F(Schema, LeavesOtherVersionsAlone) {
  // A newer version, one with a trailing space that must not be trimmed away, an empty one, and
  // one so long that a cut value must not pass for "4".
  for (const std::string &version : {std::string("5"), std::string("4 "), std::string(""), std::string(300, '4')}) {
    SCOPED_TRACE(version);
    platform::DeleteFileAt(Path().c_str());
    Make(WithVersion(version) + "insert into Events values (1, 245, 1, 2, 100, 7);");
    const std::string before = Bytes();
    EXPECT_FALSE(Open());
    EXPECT_EQ(Bytes(), before);
    ExpectNoBackups();
  }
}

TEST_F(Schema, AFileWithoutVersionRowReadsEmptyAndIsLeftAlone) {
  // General exists but has no row, so the read succeeds with an empty text and counts as an
  // unknown version. Only a missing General table makes the read fail and leads to replacement.
  Make(kVersion4Tables);
  const std::string before = Bytes();
  EXPECT_FALSE(Open());
  EXPECT_EQ(Bytes(), before);
}

TEST_F(Schema, CopiesAFileWithoutGeneralAsideAndReplacesIt) {
  Make("create table Old(a); insert into Old values ('kept aside');");
  ASSERT_TRUE(Open());
  ExpectEmptyVersion4();
  EXPECT_EQ(Query("select a from Old;", u".0"), (Rows{{"kept aside"}}));
  EXPECT_FALSE(Exists(u".1"));
  // The one message comes from the attempt to read the version; copying and creating the new file
  // print nothing.
  EXPECT_EQ(printed_, "Error executing query: no such table: General\n");
}

TEST_F(Schema, CopiesToTheNextFreeName) {
  ASSERT_TRUE(folder_.Put(u"kelmevent.db.0", "taken"));
  ASSERT_TRUE(folder_.Put(u"kelmevent.db.1", "taken"));
  Make("create table Old(a); insert into Old values ('kept aside');");
  ASSERT_TRUE(Open());
  EXPECT_EQ(Bytes(u".0"), "taken");
  EXPECT_EQ(Bytes(u".1"), "taken");
  EXPECT_EQ(Query("select a from Old;", u".2"), (Rows{{"kept aside"}}));
  ExpectEmptyVersion4();
}

TEST_F(Schema, WithAllTwentyNamesTakenMakesNoCopyButStillReplaces) {
  // Each file gets a different text, so overwriting or swapping any of them would show below.
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(folder_.Put(u"kelmevent.db." + Utf8ToUtf16(std::to_string(i)), "taken " + std::to_string(i)));
  Make("create table Old(a);");
  ASSERT_TRUE(Open());
  ExpectEmptyVersion4();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Bytes(u"." + Utf8ToUtf16(std::to_string(i))), "taken " + std::to_string(i));
  EXPECT_FALSE(Exists(u".20"));
}

TEST_F(Schema, LeavesAFileThatIsNotADatabaseAlone) {
  // The engine rejects this content with another error than a missing table, and that difference
  // decides that the file is kept and not replaced.
  ASSERT_TRUE(folder_.Put(u"kelmevent.db", std::string(4096, 'x')));
  EXPECT_FALSE(Open());
  EXPECT_EQ(Bytes(), std::string(4096, 'x'));
  ExpectNoBackups();
  EXPECT_EQ(printed_, "Error executing query: file is not a database\n");
}

// A journal that the engine does not play (its first byte is zero) stays
// beside the file: it goes aside with the copy and is deleted with the file.
TEST_F(Schema, TheJournalGoesAsideWithTheCopyAndIsDeletedWithTheFile) {
  Make("create table Old(a); insert into Old values ('kept aside');");
  const std::string journal = std::string(1, '\0') + std::string(511, 'j');
  ASSERT_TRUE(folder_.Put(u"kelmevent.db-journal", journal));
  ASSERT_TRUE(Open());
  EXPECT_EQ(Bytes(u".0-journal"), journal);
  // Only the old bytes must be gone. Whether the new database has a journal of its own at this
  // moment is left open.
  EXPECT_NE(Bytes(u"-journal"), journal);
  ExpectEmptyVersion4();
  EXPECT_EQ(Query("select a from Old;", u".0"), (Rows{{"kept aside"}}));
}

TEST_F(Schema, ANameWhoseJournalNameIsTakenIsNotFree) {
  // Only the journal name is taken, not ".0" itself. A copy placed there would have the stray file
  // beside it under the very name where SQLite looks for its journal.
  ASSERT_TRUE(folder_.Put(u"kelmevent.db.0-journal", "stray"));
  Make("create table Old(a);");
  ASSERT_TRUE(Open());
  EXPECT_FALSE(Exists(u".0"));
  EXPECT_EQ(Bytes(u".0-journal"), "stray");
  EXPECT_TRUE(Exists(u".1"));
}

TEST_F(Schema, TheJournalOfAReplacedOlderVersionIsDeletedWithIt) {
  Make(WithVersion("2"));
  const std::string journal = std::string(1, '\0') + std::string(511, 'j');
  ASSERT_TRUE(folder_.Put(u"kelmevent.db-journal", journal));
  ASSERT_TRUE(Open());
  EXPECT_NE(Bytes(u"-journal"), journal);
  ExpectEmptyVersion4();
}

// Contexts that open at once: the first creates the missing file, or replaces
// the rejected one under the lock; the others then find version 4. All
// succeed, with no second copy.
TEST_F(Schema, ContextsOpeningAtOnceAllSucceed) {
  // All four threads bind with this same base, so that they contend for one lock.
  const std::u16string lockBase = test::TestLockBase();
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    // Even rounds start with no file, odd rounds with one that lacks General and has to be copied
    // aside.
    const bool rejected = round % 2 == 1;
    for (int i = 0; i < 3; ++i) platform::DeleteFileAt(Path(u"." + Utf8ToUtf16(std::to_string(i))).c_str());
    platform::DeleteFileAt(Path().c_str());
    if (rejected) Make("create table Old(a);");
    std::atomic<int> failures{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    ::testing::internal::CaptureStdout();
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        // Bound before the wait, so that the threads start the procedure itself as close together
        // as possible.
        test::BoundDatabase db(Path(), lockBase);
        while (!go.load()) std::this_thread::yield();
        // Called directly and not through Open(), because gtest allows one capture of stdout at a
        // time for the whole process; the main thread captures around all of them.
        if (!OpenOrCreateSchema(db.get())) ++failures;
      });
    go = true;
    for (std::thread &t : threads) t.join();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(failures.load(), 0);
    // Round 0 must leave no copy and round 1 exactly one. A ".1" would mean that a thread replaced
    // the file another had just created.
    EXPECT_EQ(Exists(u".0"), rejected);
    EXPECT_FALSE(Exists(u".1"));
    ExpectEmptyVersion4();
  }
}

// What a write finds at the path after the file it last found usable was
// pulled away, and what the write's check makes of it on the entry it holds:
// the rules of opening, and the source registered again in a usable file.
enum class Found { Nothing, EmptyFile, ForeignDatabase, Copy, Version3, Version5, NoDatabase };

struct FoundAtWrite {
  const char *what;
  Found found;
  Outcome check;
  const char *events;  // counted in the file at the path afterwards, when usable
  bool copiedAside;
};

TEST_F(Schema, AWriteMakesWhatReplacedTheUsableFileUsableByTheRulesOfOpening) {
  const FoundAtWrite cases[] = {
      {"nothing", Found::Nothing, Outcome::kOk, "0", false},
      {"an empty file", Found::EmptyFile, Outcome::kOk, "0", true},
      {"a database of someone else's", Found::ForeignDatabase, Outcome::kOk, "0", true},
      {"a copy", Found::Copy, Outcome::kOk, "1", false},
      {"version 3", Found::Version3, Outcome::kOk, "1", false},
      {"version 5", Found::Version5, Outcome::kNotUsable, nullptr, false},
      {"no database", Found::NoDatabase, Outcome::kNotUsable, nullptr, false},
  };
  const std::string oneEvent = "insert into Events values (1, 245, 1, 2, 100, 7);";
  for (const FoundAtWrite &c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::u16string suffix : {u"", u".0"}) platform::DeleteFileAt(Path(suffix).c_str());
    ASSERT_TRUE(Open());  // the file that the writes last found usable
    // Another program makes the new file beside it and puts it in its place.
    const std::u16string made = u".new";
    switch (c.found) {
      case Found::Nothing: break;
      case Found::EmptyFile: ASSERT_TRUE(folder_.Put(u"kelmevent.db.new", "")); break;
      case Found::ForeignDatabase: Make("create table Old(a);", made); break;
      case Found::Copy: Make(WithVersion("4") + oneEvent, made); break;
      case Found::Version3: Make(WithVersion("3") + oneEvent, made); break;
      case Found::Version5: Make(WithVersion("5") + oneEvent, made); break;
      case Found::NoDatabase: ASSERT_TRUE(folder_.Put(u"kelmevent.db.new", std::string(4096, 'x'))); break;
    }
    ASSERT_TRUE(platform::DeleteFileAt(Path().c_str()));
    if (c.found != Found::Nothing) {
      ASSERT_TRUE(platform::MoveNoReplace(Path(made).c_str(), Path().c_str()));
    }
    const std::string before = Bytes();

    ::testing::internal::CaptureStdout();
    Outcome check = Outcome::kNotUsable;
    {
      DatabaseEntry entry(db_.get());
      ASSERT_TRUE(entry);
      check = EnsureEventSchema(db_.get(), 100);
    }
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(check, c.check);
    EXPECT_EQ(Exists(u".0"), c.copiedAside);
    if (!c.events) {
      EXPECT_EQ(Bytes(), before) << "left as it was";
      continue;
    }
    EXPECT_EQ(Query("select Value from General where Key = 'Version';"), (Rows{{"4"}}));
    EXPECT_EQ(Query(kOtherObjects), kIndexes);
    EXPECT_EQ(Query("select count(*) from Events;"), (Rows{{c.events}}));
    EXPECT_EQ(Query("select Source from Sources;"), (Rows{{"100"}}));
  }
}

// The writes on the file last found usable only look at it: no statement of
// the check runs, so neither the source's row is added nor a table that
// another program dropped in place is looked for. The write that then fails
// on the missing table makes the next one check the file, which replaces it
// by the rule of a file without tables.
TEST_F(Schema, AWriteOnTheFileLastFoundUsableChecksItOnlyAfterAStatementFailed) {
  ASSERT_TRUE(Open());
  ASSERT_TRUE(test::RawSqlite(Path()).Exec("drop table General; drop table Types;"));
  ::testing::internal::CaptureStdout();
  for (int write = 0; write < 2; ++write) {
    SCOPED_TRACE(write);
    DatabaseEntry entry(db_.get());
    ASSERT_TRUE(entry);
    EXPECT_EQ(EnsureEventSchema(db_.get(), 100), Outcome::kOk);
    EXPECT_EQ(StoreEvent(db_.get(), 100, 0, 1, 2, 7, 100, u"A|", true), write == 0 ? Outcome::kTypeFailed : Outcome::kOk);
    if (write == 0) {
      entry.Leave();
      EXPECT_EQ(Query("select count(*) from Sources;"), (Rows{{"0"}}));
      EXPECT_FALSE(Exists(u".0"));
    }
  }
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(Exists(u".0"));
  EXPECT_EQ(Query("select Source from Sources;"), (Rows{{"100"}}));
  EXPECT_EQ(Query("select count(*) from Events;"), (Rows{{"1"}}));
}

// Runs each test body between entering and leaving the database, for functions that work inside an
// entry. TearDown expects to leave successfully, so a test that leaves on its own must enter
// again.
class SchemaEntered : public Schema {
 protected:
  void SetUp() override {
    Schema::SetUp();
    ASSERT_TRUE(EnterDatabase(db_.get()));
  }
  void TearDown() override { EXPECT_TRUE(LeaveDatabase(db_.get())); }
  // Runs one or more statements separated by semicolons and discards what the engine prints, so
  // expected failures stay out of the log.
  bool Run(const std::u16string &sql) {
    ::testing::internal::CaptureStdout();
    const bool r = ExecuteStatement(db_.get(), sql.c_str(), nullptr, nullptr);
    ::testing::internal::GetCapturedStdout();
    return r;
  }
};

TEST_F(SchemaEntered, ReadGeneralValueKeepsTheLastMatchingRowAndCutsToTheOutput) {
  ASSERT_TRUE(Run(u"create table General(Key txt, Value text);"));
  // Filled with marks so that the first read shows that an empty text is written even when no row
  // matches.
  WChar out[8] = {u'#', u'#', u'#', u'#', u'#', u'#', u'#', u'#'};
  ASSERT_TRUE(ReadGeneralValue(db_.get(), u"Version", out, 8));
  EXPECT_EQ(std::u16string(out), u"");  // no row
  ASSERT_TRUE(Run(u"insert into General values ('Version', 'first'); insert into General values ('Version', 'second');"));
  ASSERT_TRUE(ReadGeneralValue(db_.get(), u"Version", out, 8));
  EXPECT_EQ(std::u16string(out), u"second");
  // The size counts the terminator: 4 leaves room for three characters, so "second" becomes "sec".
  ASSERT_TRUE(ReadGeneralValue(db_.get(), u"Version", out, 4));
  EXPECT_EQ(std::u16string(out), u"sec");
  // A NULL in the last row must clear the output, not leave "second" from the row before.
  ASSERT_TRUE(Run(u"insert into General values ('Version', NULL);"));
  ASSERT_TRUE(ReadGeneralValue(db_.get(), u"Version", out, 8));
  EXPECT_EQ(std::u16string(out), u"");
}

TEST_F(SchemaEntered, ReadGeneralValueFailsWithoutTheTableAndThatIsTheUnsupportedCase) {
  WChar out[8] = {};
  // The answer depends on the connection's latest error, so it is meaningful only right after a
  // failure: false here, true after the missing table, false again after the constraint error.
  EXPECT_FALSE(IsUnsupportedFormat(db_.get()));  // nothing went wrong yet
  EXPECT_FALSE(ReadGeneralValue(db_.get(), u"Version", out, 8));
  EXPECT_TRUE(IsUnsupportedFormat(db_.get()));
  ASSERT_TRUE(Run(u"create table t(a unique); insert into t values (1);"));
  EXPECT_FALSE(Run(u"insert into t values (1);"));  // constraint: code 19
  EXPECT_FALSE(IsUnsupportedFormat(db_.get()));
}

TEST_F(SchemaEntered, CreateSchemaStopsAtTheFirstFailingStatement) {
  // Types is the third table created, so the failure comes after Events and Sources and before
  // Params and General.
  ASSERT_TRUE(Run(u"create table Types(a);"));
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(CreateSchema(db_.get()));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error executing query: table Types already exists\n");
  EXPECT_TRUE(LeaveDatabase(db_.get()));
  // The two tables made before the failure are still there after leaving: CreateSchema does not
  // undo its own work.
  EXPECT_EQ(Query("select name from sqlite_master order by rowid;"), (Rows{{"Types"}, {"Events"}, {"Sources"}}));
  // TearDown leaves the database once more and needs an entry to leave.
  ASSERT_TRUE(EnterDatabase(db_.get()));
}

TEST(WriteAccess, NeedsAnExistingFileThatOpensForAppending) {
  test::ScratchFolder folder(u"write-access");
  const std::u16string file = folder.File(u"kelmevent.db");
  EXPECT_FALSE(TestWriteAccess(file.c_str()));
  EXPECT_FALSE(platform::FileExists(file.c_str()));  // not created by the test
  ASSERT_TRUE(folder.Put(u"kelmevent.db", "content"));
  EXPECT_TRUE(TestWriteAccess(file.c_str()));
  ASSERT_TRUE(platform::SetReadOnly(file.c_str()));
  EXPECT_FALSE(TestWriteAccess(file.c_str()));
  // The successful check opened the file for appending but wrote nothing to it.
  EXPECT_EQ(folder.Read(u"kelmevent.db"), "content");
}

}  // namespace
}  // namespace kelm
