// Opening and closing a context's database object: the report folder beside
// the database folder, the binding, and what closing releases.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "db/database.h"
#include "db_fixture.h"
#include "platform/modules.h"
#include "scratch_folder.h"

namespace kelm {
namespace {

const std::u16string kSep(1, platform::PathSeparator());

// Closing in the destructor means a failed ASSERT, which returns from the test early, still
// releases the library and the mutex.
struct Opened {
  EvtDatabase db;
  // The non-zero fill makes a field that opening forgets to set show up as garbage instead of
  // passing for a null or zero.
  Opened() { std::memset(static_cast<void *>(&db), 0xA5, sizeof db); }  // opening resets it all
  // The result is dropped because a test may have closed the database already, and a second close
  // returns false.
  ~Opened() { static_cast<void>(CloseEventDatabase(&db)); }
};

TEST(DatabaseOpen, BindsAndPutsTheReportFolderBesideTheDatabaseFolder) {
  test::ScratchFolder folder(u"database-open");
  const std::u16string dbPath = folder.path() + u"EVENTDB" + kSep + u"kelmevent.db";
  auto opened = std::make_unique<Opened>();
  EvtDatabase &db = opened->db;
  ASSERT_TRUE(OpenEventDatabase(&db, test::StagedSqlite().c_str(), dbPath.c_str()));
  EXPECT_EQ(std::u16string(db.path), dbPath);
  // The last two parts of the path are replaced: EVENTDB and the file name go, EVENTS and a
  // closing separator come.
  EXPECT_EQ(std::u16string(db.reportWriter.eventsDir), folder.path() + u"EVENTS" + kSep);
  EXPECT_NE(db.library, nullptr);
  EXPECT_NE(db.mutex, nullptr);
  // Opening only binds the library; the connection is made later, by EnterDatabase.
  EXPECT_EQ(db.connection, nullptr);
  EXPECT_TRUE(CloseEventDatabase(&db));
  EXPECT_EQ(db.library, nullptr);
  EXPECT_EQ(db.mutex, nullptr);
  EXPECT_FALSE(CloseEventDatabase(&db));  // nothing bound any more
}

TEST(DatabaseOpen, APathWithOneSeparatorLeavesTheReportWriterDisabled) {
  // One path has a single separator and the other has none, so neither names a folder above the
  // database folder.
  for (const std::u16string &dbPath : {kSep + u"kelmevent.db", std::u16string(u"kelmevent.db")}) {
    auto opened = std::make_unique<Opened>();
    EvtDatabase &db = opened->db;
    ASSERT_TRUE(OpenEventDatabase(&db, test::StagedSqlite().c_str(), dbPath.c_str()));
    EXPECT_EQ(std::u16string(db.path), dbPath);
    EXPECT_EQ(db.reportWriter.eventsDir[0], 0);
    EXPECT_EQ(db.reportWriter.enabled, 0);
  }
}

TEST(DatabaseOpen, KeepsAtMost259CharactersOfTheDatabasePath) {
  // The path has 3 + 300 = 303 characters, so the cut at 259 keeps the first three and 256 of the
  // x's.
  const std::u16string dbPath = kSep + u"d" + kSep + std::u16string(300, u'x');
  auto opened = std::make_unique<Opened>();
  EvtDatabase &db = opened->db;
  ASSERT_TRUE(OpenEventDatabase(&db, test::StagedSqlite().c_str(), dbPath.c_str()));
  EXPECT_EQ(std::u16string(db.path), dbPath.substr(0, 259));
}

TEST(DatabaseOpen, FailsWhenTheLibraryCannotBeBound) {
  test::ScratchFolder folder(u"database-open-fails");
  const std::u16string dbPath = folder.path() + u"EVENTDB" + kSep + u"kelmevent.db";
  // The first library does not exist; the second loads but lacks the last entry point in binding
  // order, so binding fails only at its final step.
  for (const std::u16string &library : {folder.File(u"missing"), test::SqliteWithout(6)}) {
    auto opened = std::make_unique<Opened>();
    EvtDatabase &db = opened->db;
    EXPECT_FALSE(OpenEventDatabase(&db, library.c_str(), dbPath.c_str()));
    EXPECT_NE(db.mutex, nullptr);  // released by closing
  }
}

}  // namespace
}  // namespace kelm
