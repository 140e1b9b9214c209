// Entering and leaving the database: the lock with the connection, the
// read-only attribute, two contexts in one thread, faults inside an entry,
// and several processes that share one database.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "db/database.h"
#include "db_fixture.h"
#include "platform/files.h"
#include "platform/guarded.h"
#include "platform/lock.h"
#include "process_helpers.h"
#include "scratch_folder.h"

namespace kelm {
namespace {

// True when another thread can take the lock of that base name now. Waits
// without a limit otherwise: a lock left held shows as a hanging test.
bool AnotherThreadEnters(const std::u16string &file, const std::u16string &lockBase) {
  bool entered = false;
  std::thread([&] {
    test::BoundDatabase other(file, lockBase);
    entered = EnterDatabase(other.get());
    if (entered) static_cast<void>(LeaveDatabase(other.get()));
  }).join();
  return entered;
}

int32_t FaultByBadAddress() {
  volatile uintptr_t address = 16;
  *reinterpret_cast<volatile int *>(address) = 1;
  return 0;
}

class Entry : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.created()); }
  std::u16string File(const char16_t *name = u"test.db") const { return folder_.File(name); }

  test::ScratchFolder folder_{u"entry"};
  const std::u16string lockBase_ = test::TestLockBase();
};

TEST_F(Entry, OpensTheConnectionUnderTheLockAndLeavesBoth) {
  test::BoundDatabase db(File(), lockBase_);
  ASSERT_TRUE(EnterDatabase(db.get()));
  EXPECT_NE(db->connection, nullptr);
  EXPECT_TRUE(ExecuteStatement(db.get(), u"create table t(a);", nullptr, nullptr));
  EXPECT_TRUE(LeaveDatabase(db.get()));
  EXPECT_EQ(db->connection, nullptr);
  EXPECT_TRUE(AnotherThreadEnters(File(), lockBase_));
  EXPECT_TRUE(LeaveDatabase(db.get()));  // again: nothing to do
}

TEST_F(Entry, FailsWithoutABinding) {
  EvtDatabase db{};
  EXPECT_FALSE(EnterDatabase(&db));
  EXPECT_TRUE(LeaveDatabase(&db));
}

TEST_F(Entry, AConnectionThatCannotOpenLeavesTheLockFree) {
  const std::u16string nowhere = folder_.File(u"missing-folder") + platform::PathSeparator() + u"test.db";
  test::BoundDatabase db(nowhere, lockBase_);
  EXPECT_FALSE(EnterDatabase(db.get()));
  EXPECT_EQ(db->connection, nullptr);
  EXPECT_TRUE(AnotherThreadEnters(File(), lockBase_));
}

TEST_F(Entry, MakesAReadOnlyFileWritable) {
  {
    test::RawSqlite raw(File());
    ASSERT_TRUE(raw.Exec("create table t(a);"));
  }
  ASSERT_TRUE(platform::SetReadOnly(File().c_str()));
  test::BoundDatabase db(File(), lockBase_);
  ASSERT_TRUE(EnterDatabase(db.get()));
  EXPECT_FALSE(platform::IsReadOnly(File().c_str()));
  EXPECT_TRUE(ExecuteStatement(db.get(), u"insert into t values (1);", nullptr, nullptr));
  EXPECT_TRUE(LeaveDatabase(db.get()));
}

// Two contexts of one thread: the second entry does not wait for the first.
TEST_F(Entry, OneThreadEntersTwiceThroughTwoContexts) {
  test::BoundDatabase first(File(), lockBase_), second(File(), lockBase_);
  ASSERT_TRUE(EnterDatabase(first.get()));
  ASSERT_TRUE(EnterDatabase(second.get()));
  EXPECT_TRUE(ExecuteStatement(second.get(), u"create table t(a);", nullptr, nullptr));
  EXPECT_TRUE(LeaveDatabase(second.get()));
  EXPECT_TRUE(LeaveDatabase(second.get()));  // once too often: the first context keeps its hold
  std::atomic<int> stage{0};
  int seen = -1;
  std::thread other([&] {
    test::BoundDatabase third(File(), lockBase_);
    stage = 1;
    if (EnterDatabase(third.get())) {
      seen = stage.load();
      static_cast<void>(LeaveDatabase(third.get()));
    }
  });
  while (stage.load() == 0) std::this_thread::yield();
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();
  stage = 2;
  EXPECT_TRUE(LeaveDatabase(first.get()));
  other.join();
  EXPECT_EQ(seen, 2);
}

TEST_F(Entry, DatabaseEntryLeavesAtTheEndOfItsScope) {
  test::BoundDatabase db(File(), lockBase_);
  {
    DatabaseEntry entry(db.get());
    ASSERT_TRUE(entry);
    EXPECT_NE(db->connection, nullptr);
  }
  EXPECT_EQ(db->connection, nullptr);
  EXPECT_TRUE(AnotherThreadEnters(File(), lockBase_));
  {
    DatabaseEntry entry(db.get());
    ASSERT_TRUE(entry.entered());
    entry.Leave();
    EXPECT_FALSE(entry.entered());
    EXPECT_TRUE(AnotherThreadEnters(File(), lockBase_));
  }
}

// A processor fault inside an entry ends the guard; its clean-up leaves the
// database, so the lock is free and the connection closed.
TEST_F(Entry, AFaultInsideAnEntryLeavesTheDatabase) {
  test::BoundDatabase db(File(), lockBase_);
  int32_t result = Guarded([&]() -> int32_t {
    DatabaseEntry entry(db.get());
    if (!entry) return 1;
    return FaultByBadAddress();
  });
  EXPECT_EQ(result, EDBERR_EXCEPTION_OCCURED);
  EXPECT_EQ(db->connection, nullptr);
  EXPECT_TRUE(AnotherThreadEnters(File(), lockBase_));
}

TEST_F(Entry, AnExceptionInsideAnEntryLeavesTheDatabase) {
  test::BoundDatabase db(File(), lockBase_);
  int32_t result = Guarded([&]() -> int32_t {
    DatabaseEntry entry(db.get());
    throw 3;
  });
  EXPECT_EQ(result, EDBERR_EXCEPTION_OCCURED);
  EXPECT_EQ(db->connection, nullptr);
  EXPECT_TRUE(AnotherThreadEnters(File(), lockBase_));
}

TEST_F(Entry, ThreadsWithAContextEachExcludeEachOther) {
  {
    test::RawSqlite raw(File());
    ASSERT_TRUE(raw.Exec("create table Counter(N int); insert into Counter values (0);"));
  }
  auto keep = [](int32_t, WChar **values, void *data) -> int32_t {
    *static_cast<int32_t *>(data) = ParseDecimal(values[0]);
    return 0;
  };
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      test::BoundDatabase db(File(), lockBase_);
      for (int i = 0; i < 50; ++i) {
        DatabaseEntry entry(db.get());
        int32_t n = -1;
        WChar update[64] = {};
        if (!entry || !ExecuteStatement(db.get(), u"select N from Counter;", keep, &n) ||
            WFormat(update, 64, u"update Counter set N = %d;", n + 1) < 0 ||
            !ExecuteStatement(db.get(), update, nullptr, nullptr))
          ++failures;
      }
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  test::RawSqlite raw(File());
  EXPECT_EQ(raw.Query("select N from Counter;"), (test::RawSqlite::Rows{{"200"}}));
}

// Processes that read and then write the counter in two statements: only the
// lock keeps their updates from being lost. Two more die inside an entry with
// a transaction open; the journal takes their change back and the others go on.
TEST_F(Entry, ProcessesShareTheDatabaseAndSurviveAHolderThatDies) {
  {
    test::RawSqlite raw(File());
    ASSERT_TRUE(raw.Exec("create table Counter(N int); insert into Counter values (0);"));
  }
  const std::string common = test::fs::path(test::StagedSqlite()).string() + " " +
                             test::fs::path(File()).string() + " " + Utf16ToUtf8(lockBase_) + " ";
  std::system(test::HelperCommand("kelm_db_worker", common + "1 die").c_str());
  // It died inside its transaction: the rollback journal is still there.
  ASSERT_TRUE(platform::FileExists((File() + u"-journal").c_str()));

  const int workers = 3, iterations = 100;
  std::vector<std::string> commands;
  for (int i = 0; i < workers; ++i)
    commands.push_back(test::HelperCommand("kelm_db_worker", common + std::to_string(iterations)));
  commands.push_back(test::HelperCommand("kelm_db_worker", common + "1 die"));
  std::vector<int> results = test::RunTogether(commands);
  for (int i = 0; i < workers; ++i) EXPECT_EQ(results[static_cast<size_t>(i)], 0) << commands[static_cast<size_t>(i)];

  test::BoundDatabase db(File(), lockBase_);
  ASSERT_TRUE(EnterDatabase(db.get()));
  int32_t n = -1;
  EXPECT_TRUE(ExecuteStatement(
      db.get(), u"select N from Counter;",
      [](int32_t, WChar **values, void *data) -> int32_t {
        *static_cast<int32_t *>(data) = ParseDecimal(values[0]);
        return 0;
      },
      &n));
  EXPECT_TRUE(LeaveDatabase(db.get()));
  EXPECT_EQ(n, workers * iterations);
}

}  // namespace
}  // namespace kelm
