// Damaged database files at open: a file cut short, random bytes in its
// header, a page of zeros, a database of someone else's. The version procedure
// either repairs the file by its rules (copied aside and made anew: the engine
// read it but found no General table), accepts it (it reads version 4), or
// reports it and leaves it as it is (any other engine error). Never a crash,
// and a repaired file is a clean, empty version 4 database.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/schema.h"
#include "db_fixture.h"
#include "platform/files.h"
#include "scratch_folder.h"

namespace kelm {
namespace {

using Rows = test::RawSqlite::Rows;

enum class Outcome { Repaired, Accepted, Reported };

const char *Name(Outcome o) {
  return o == Outcome::Repaired ? "repaired" : o == Outcome::Accepted ? "accepted" : "reported";
}

// A version 4 database with enough events to span many pages, with the
// indexes that opening adds (so that an accepted file is one opening leaves
// as it is), and where its tables begin.
struct GoodFile {
  std::string bytes;
  int pageSize = 0;
  int eventsRoot = 0, paramsRoot = 0, generalRoot = 0;
};

GoodFile MakeGoodFile(const test::ScratchFolder &folder) {
  const std::u16string path = folder.File(u"good.db");
  {
    test::RawSqlite raw(path);
    EXPECT_TRUE(raw.ok());
    std::string sql =
        "create table Events(EventsId integer primary key, SourceId int, TypeId int, Type int, Date int, Msg int);"
        "create table Sources(SourceId integer primary key, Source int);"
        "create table Types(TypeId integer primary key, SourceId int, Name int);"
        "create table Params(ParamId integer primary key, EventId int, SortNumber int, Value text);"
        "create table General(Key txt, Value text);"
        "insert into General values ('Version', '4'); begin;";
    for (int i = 1; i <= 400; ++i) {
      sql += "insert into Events values (" + std::to_string(i) + ", 1, 1, 2, " + std::to_string(1700000000 + i) + ", 7);";
      for (int p = 0; p < 3; ++p)
        sql += "insert into Params (EventId, SortNumber, Value) values (" + std::to_string(i) + ", " +
               std::to_string(p) + ", 'C:\\Program Files\\Kelm\\scanned file number " + std::to_string(i) + "');";
    }
    EXPECT_TRUE(raw.Exec(sql + "commit;"));
  }
  test::BoundDatabase opener(path);
  EXPECT_TRUE(OpenOrCreateSchema(opener.get()));
  GoodFile good;
  test::RawSqlite raw(path);
  good.pageSize = std::stoi(raw.Query("pragma page_size;").at(0).at(0));
  auto root = [&](const std::string &table) {
    return std::stoi(raw.Query("select rootpage from sqlite_master where name = '" + table + "';").at(0).at(0));
  };
  good.eventsRoot = root("Events");
  good.paramsRoot = root("Params");
  good.generalRoot = root("General");
  good.bytes = folder.Read(u"good.db");
  return good;
}

void ZeroPage(std::string &bytes, const GoodFile &good, int page) {
  const size_t at = static_cast<size_t>(page - 1) * static_cast<size_t>(good.pageSize);
  ASSERT_LE(at + static_cast<size_t>(good.pageSize), bytes.size());
  bytes.replace(at, static_cast<size_t>(good.pageSize), static_cast<size_t>(good.pageSize), '\0');
}

struct Damage {
  const char *name;
  std::function<void(std::string &, const GoodFile &)> apply;
  Outcome outcome;
};

class CorruptDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.created());
    ASSERT_TRUE(db_.bound());
    good_ = MakeGoodFile(folder_);
    ASSERT_GT(good_.bytes.size(), 20u * static_cast<size_t>(good_.pageSize));
  }

  std::u16string Path(const std::u16string &suffix = u"") const { return folder_.File(u"kelmevent.db" + suffix); }
  void Reset() {
    for (const std::u16string suffix : {u"", u".0", u"-journal", u".0-journal"})
      platform::DeleteFileAt(Path(suffix).c_str());
  }
  // The procedure, with the engine's printed errors kept out of the log.
  bool Open() {
    ::testing::internal::CaptureStdout();
    const bool result = OpenOrCreateSchema(db_.get());
    ::testing::internal::GetCapturedStdout();
    return result;
  }
  Rows Query(const std::string &sql, const std::u16string &suffix = u"") {
    test::RawSqlite raw(Path(suffix));
    return raw.Query(sql);
  }

  // What the procedure did with a file of these bytes; checks that it did it
  // soundly.
  Outcome OpenDamaged(const std::string &damaged) {
    Reset();
    EXPECT_TRUE(folder_.Put(u"kelmevent.db", damaged));
    const bool opened = Open();
    const std::string after = folder_.Read(u"kelmevent.db");
    if (!opened) {
      EXPECT_EQ(after, damaged) << "a reported file is left as it was";
      EXPECT_FALSE(platform::FileExists(Path(u".0").c_str()));
      return Outcome::Reported;
    }
    if (after == damaged) return Outcome::Accepted;
    EXPECT_EQ(folder_.Read(u"kelmevent.db.0"), damaged) << "a repaired file is copied aside first";
    EXPECT_EQ(Query("pragma integrity_check;"), (Rows{{"ok"}}));
    EXPECT_EQ(Query("select Key, Value from General;"), (Rows{{"Version", "4"}}));
    EXPECT_EQ(Query("select count(*) from Events;"), (Rows{{"0"}}));
    EXPECT_TRUE(Open()) << "the repaired file opens again";
    return Outcome::Repaired;
  }

  test::ScratchFolder folder_{u"corrupt-db"};
  test::BoundDatabase db_{Path()};
  GoodFile good_;
};

TEST_F(CorruptDatabase, EachDamageIsRepairedAcceptedOrReportedByTheRules) {
  const Damage damages[] = {
      {"empty file (a new database without tables)", [](std::string &b, const GoodFile &) { b.clear(); },
       Outcome::Repaired},
      {"cut inside the header", [](std::string &b, const GoodFile &) { b.resize(60); }, Outcome::Reported},
      {"cut after the first page", [](std::string &b, const GoodFile &g) { b.resize(static_cast<size_t>(g.pageSize)); },
       Outcome::Reported},
      {"cut to half", [](std::string &b, const GoodFile &) { b.resize(b.size() / 2); }, Outcome::Reported},
      {"cut by one byte", [](std::string &b, const GoodFile &) { b.pop_back(); }, Outcome::Accepted},
      {"magic string overwritten", [](std::string &b, const GoodFile &) { b.replace(0, 6, "Lite f"); },
       Outcome::Reported},
      {"page size of 3", [](std::string &b, const GoodFile &) { b[16] = 0; b[17] = 3; }, Outcome::Reported},
      {"unknown read version", [](std::string &b, const GoodFile &) { b[19] = 9; }, Outcome::Reported},
      {"first page zeroed", [](std::string &b, const GoodFile &g) { ZeroPage(b, g, 1); }, Outcome::Reported},
      {"root page of General zeroed", [](std::string &b, const GoodFile &g) { ZeroPage(b, g, g.generalRoot); },
       Outcome::Reported},
      {"root page of Events zeroed", [](std::string &b, const GoodFile &g) { ZeroPage(b, g, g.eventsRoot); },
       Outcome::Accepted},
      {"a page of Params zeroed", [](std::string &b, const GoodFile &g) { ZeroPage(b, g, g.paramsRoot + 3); },
       Outcome::Accepted},
  };
  for (const Damage &d : damages) {
    SCOPED_TRACE(d.name);
    std::string bytes = good_.bytes;
    d.apply(bytes, good_);
    const Outcome outcome = OpenDamaged(bytes);
    EXPECT_EQ(Name(outcome), std::string(Name(d.outcome)));
  }
}

TEST_F(CorruptDatabase, AForeignDatabaseWithoutOurTablesIsCopiedAsideAndReplaced) {
  Reset();
  {
    test::RawSqlite raw(Path());
    ASSERT_TRUE(raw.Exec("create table Customers(Name text, City text); insert into Customers values ('A', 'B');"
                         "create index CustomersByCity on Customers(City);"));
  }
  const std::string foreign = folder_.Read(u"kelmevent.db");
  EXPECT_EQ(Name(OpenDamaged(foreign)), std::string("repaired"));
  EXPECT_EQ(Query("select Name from Customers;", u".0"), (Rows{{"A"}}));
}

// Random bytes over the header, the magic string kept or not: whatever the
// engine makes of it, the procedure answers soundly (OpenDamaged checks it).
TEST_F(CorruptDatabase, RandomHeaderBytesAreNeverACrash) {
  std::mt19937 random(20240917);
  int outcomes[3] = {};
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    std::string bytes = good_.bytes;
    const size_t from = round % 2 ? 16 : 0;
    for (int n = 1 + static_cast<int>(random() % 12); n > 0; --n)
      bytes[from + random() % (100 - from)] = static_cast<char>(random() & 0xFF);
    ++outcomes[static_cast<int>(OpenDamaged(bytes))];
  }
  // Most of these the engine refuses outright.
  EXPECT_GT(outcomes[static_cast<int>(Outcome::Reported)], 0);
}

// Random pages zeroed or filled with noise: the same sound answers.
TEST_F(CorruptDatabase, RandomPagesOfNoiseAreNeverACrash) {
  std::mt19937 random(7);
  const int pages = static_cast<int>(good_.bytes.size() / static_cast<size_t>(good_.pageSize));
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    std::string bytes = good_.bytes;
    const size_t at = static_cast<size_t>(random() % static_cast<unsigned>(pages)) * static_cast<size_t>(good_.pageSize);
    for (int i = 0; i < good_.pageSize; ++i)
      bytes[at + static_cast<size_t>(i)] = round % 2 ? '\0' : static_cast<char>(random() & 0xFF);
    OpenDamaged(bytes);
  }
}

}  // namespace
}  // namespace kelm
