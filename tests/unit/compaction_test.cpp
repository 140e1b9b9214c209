// Compaction: the form the engine takes, found once per binding; a limit
// deletion compacts only once a quarter of the file is free; a compaction
// after a removal by id; and no engine error printed by ordinary writes and
// limit checks.
#include <gtest/gtest.h>

#include <string>

#include "db/retention.h"
#include "db/storage.h"
#include "event_db.h"
#include "platform/clock.h"

namespace kelm {
namespace {

using test::Printed;

class Compaction : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(file_.ready()); }

  // One limit check in an entry of its own; what it printed is added to
  // printed_.
  bool Check(int32_t mode, int32_t maxCount, int32_t maxAgeDays) {
    return file_.CheckLimitsWith(mode, maxCount, maxAgeDays, &printed_);
  }

  std::string printed_;
  test::EventDbFile file_{u"compaction"};
};

// Every engine here reads the name after VACUUM as a database name.
TEST_F(Compaction, TheEngineHereTakesOnlyThePlainForm) {
  EXPECT_EQ(file_.db()->vacuumForm, VacuumForm::Unknown);
  file_.Entered([&](EvtDatabase *db) {
    const std::string printed =
        Printed([&] { EXPECT_FALSE(ExecuteStatement(db, u"VACUUM[Events]", nullptr, nullptr)); });
    EXPECT_NE(printed.find("Error executing query"), std::string::npos);
    EXPECT_EQ(Printed([&] { EXPECT_TRUE(VacuumDatabase(db)); }), "");
    return 0;
  });
  EXPECT_EQ(file_.db()->vacuumForm, VacuumForm::Plain);
  // A new binding asks again.
  ASSERT_TRUE(UnbindSqlite(file_.db()));
  EXPECT_EQ(file_.db()->vacuumForm, VacuumForm::Unknown);
  ASSERT_TRUE(BindSqlite(file_.db(), test::StagedSqlite().c_str(), test::TestLockBase().c_str()));
  EXPECT_EQ(file_.db()->vacuumForm, VacuumForm::Unknown);
}

// On an engine that took the named form, the two named statements run, the
// second only after the first succeeded. Here the first fails, so exactly
// one error is printed and the compaction reports failure.
TEST_F(Compaction, TheNamedFormRunsItsStatementsInTurn) {
  file_.db()->vacuumForm = VacuumForm::Named;
  file_.Entered([&](EvtDatabase *db) {
    const std::string printed = Printed([&] { EXPECT_FALSE(VacuumDatabase(db)); });
    EXPECT_EQ(printed.find("Error executing query"), 0u) << printed;
    EXPECT_EQ(printed.find("Error executing query", 1), std::string::npos) << printed;
    return 0;
  });
}

TEST_F(Compaction, DeletingMostOfALargeDatabaseShrinksTheFile) {
  file_.AddManyEvents(20000, 1000, 2, 60);
  const int64_t before = file_.FileSize();
  ASSERT_GT(before, 2000000);
  EXPECT_TRUE(Check(2, 1000, 0));
  EXPECT_EQ(file_.Count("Events"), 1000);
  EXPECT_EQ(file_.Pragma("freelist_count"), 0);
  EXPECT_LT(file_.FileSize() * 10, before);  // about a twentieth remains
}

TEST_F(Compaction, AnAgeLimitThatDeletesMostShrinksTheFile) {
  const int32_t now = static_cast<int32_t>(platform::CurrentTimeSeconds());
  file_.AddManyEvents(20000, now - 20000 * 100, 2, 60);  // not the spacing; only the dates matter
  ASSERT_TRUE(file_.Exec("update Events set Date = Date - 400 * 86400 where EventsId <= 18000;"));
  const int64_t before = file_.FileSize();
  EXPECT_TRUE(Check(1, 0, 30));
  EXPECT_EQ(file_.Count("Events"), 2000);
  EXPECT_EQ(file_.Pragma("freelist_count"), 0);
  EXPECT_LT(file_.FileSize() * 5, before);
}

// Deleting one event of many frees a few pages (its parameters are long) and
// leaves the file as it is: the same size, the same pages, the freed ones
// kept for the next events.
TEST_F(Compaction, ALimitCheckThatDeletesOneEventDoesNotRewriteTheFile) {
  file_.AddManyEvents(5000, 1000, 2, 60);
  ASSERT_TRUE(file_.Exec("update Params set Value = hex(randomblob(20000)) where EventId = 1;"));
  const int64_t size = file_.FileSize();
  const int64_t pages = file_.Pragma("page_count");
  ASSERT_EQ(file_.Pragma("freelist_count"), 0);
  EXPECT_TRUE(Check(2, 4999, 0));
  EXPECT_EQ(file_.Count("Events"), 4999);
  EXPECT_EQ(file_.Pragma("page_count"), pages);
  EXPECT_EQ(file_.FileSize(), size);
  const int64_t freePages = file_.Pragma("freelist_count");
  EXPECT_GT(freePages, 0);
  EXPECT_LT(freePages * 4, pages);
}

// Free pages add up over checks; the check that brings them to a quarter of
// the file compacts it. Each round deletes a twentieth of the events, so that
// happens in the fifth round or soon after.
TEST_F(Compaction, FreePagesAddUpUntilAQuarterOfTheFileIsFree) {
  file_.AddManyEvents(4000, 1000, 2, 200);
  const int64_t pages = file_.Pragma("page_count");
  int32_t left = 4000;
  int64_t lastFree = 0;
  int compactedAt = 0;
  for (int round = 1; round <= 10 && !compactedAt; ++round) {
    left -= 200;
    ASSERT_TRUE(Check(2, left, 0));
    ASSERT_EQ(file_.Count("Events"), left);
    const int64_t freePages = file_.Pragma("freelist_count");
    if (freePages == 0) {
      compactedAt = round;
      EXPECT_LT(file_.Pragma("page_count") * 4, pages * 3);
    } else {
      EXPECT_LT(freePages * 4, pages);
      EXPECT_GT(freePages, lastFree);
      EXPECT_EQ(file_.Pragma("page_count"), pages);
      lastFree = freePages;
    }
  }
  EXPECT_GE(compactedAt, 5);
  EXPECT_LE(compactedAt, 7);
}

// A removal by id is a caller's request, possibly to erase the data: the
// compaction that follows it rewrites the file however little was freed.
TEST_F(Compaction, ACompactionAfterARemovalRewritesTheFile) {
  file_.AddManyEvents(5000, 1000, 2, 60);
  ASSERT_TRUE(file_.Exec("update Params set Value = hex(randomblob(20000)) where EventId = 7;"));
  const int64_t size = file_.FileSize();
  file_.Entered([&](EvtDatabase *db) {
    EXPECT_TRUE(RemoveEvents(db, u"7;"));
    EXPECT_TRUE(VacuumDatabase(db));
    return 0;
  });
  EXPECT_EQ(file_.Count("Events"), 4999);
  EXPECT_EQ(file_.Pragma("freelist_count"), 0);
  EXPECT_LT(file_.FileSize(), size);
  EXPECT_EQ(file_.Number("select count(*) from Params where length(Value) > 1000;"), 0);
}

TEST_F(Compaction, OrdinaryWritesAndLimitChecksPrintNothing) {
  const int32_t now = static_cast<int32_t>(platform::CurrentTimeSeconds());
  file_.AddManyEvents(3000, now - 3000, 2, 60);
  ASSERT_TRUE(file_.Exec("update Events set Date = Date - 400 * 86400 where EventsId <= 2500;"));
  // Synchronous writes, each with its check: the age limit, which deletes
  // most of the file (and compacts it) at the first check and nothing after.
  for (int i = 0; i < 5; ++i) {
    printed_ += Printed([&] {
      file_.Entered([&](EvtDatabase *db) {
        EXPECT_EQ(StoreEvent(db, 3, 0, 7, 2, 1, now, u"C:\\x.exe|it's|", true), Outcome::kOk);
        return 0;
      });
    });
    EXPECT_TRUE(Check(1, 0, 30));
  }
  // A writer's batch with its check; the count limit within its bounds.
  printed_ += Printed([&] {
    file_.Entered([&](EvtDatabase *db) {
      EXPECT_TRUE(BeginTransaction(db));
      for (int i = 0; i < 3; ++i) EXPECT_EQ(StoreEvent(db, 3, 0, 7, 2, 1, now, u"a|b|", false), Outcome::kOk);
      EXPECT_TRUE(EndTransaction(db, 1));
      return 0;
    });
  });
  EXPECT_TRUE(Check(2, 100000, 0));
  EXPECT_TRUE(Check(0, 0, 0));
  EXPECT_EQ(printed_, "");
  EXPECT_EQ(file_.Count("Events"), 500 + 5 + 3);
  EXPECT_EQ(file_.Pragma("freelist_count"), 0);
}

// A count limit that deletes reads the count and the cut-off row and stops
// no statement on the way: it prints nothing.
TEST_F(Compaction, ACountLimitThatDeletesPrintsNothing) {
  file_.AddManyEvents(3000, 1000, 2, 60);
  EXPECT_TRUE(Check(2, 500, 0));
  EXPECT_EQ(printed_, "");
  EXPECT_EQ(file_.Count("Events"), 500);
  EXPECT_EQ(file_.Pragma("freelist_count"), 0);  // compacted
}

}  // namespace
}  // namespace kelm
