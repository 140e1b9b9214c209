// Binding SQLite at run time: the lock, the library and its seven entry
// points, and the mutex name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "db/database.h"
#include "db_fixture.h"
#include "platform/lock.h"
#include "scratch_folder.h"

namespace kelm {
namespace {

// A zeroed record that is unbound when it goes out of scope, so an ASSERT that leaves a test early
// still releases the library and the lock. Tests may unbind it themselves first: a second
// UnbindSqlite finds nothing and returns false, which is why the destructor drops the result.
struct Unbound {
  EvtDatabase db;
  Unbound() { std::memset(static_cast<void *>(&db), 0, sizeof db); }
  ~Unbound() { static_cast<void>(UnbindSqlite(&db)); }
};

// The order is part of the tests: index i has to name the function that test::SqliteWithout(i)
// leaves out, and has to follow the order in which BindSqlite resolves them. The index must lie in
// 0 to 6.
void *EntryPoint(const SqliteEntryPoints &ep, int i) {
  void *all[] = {reinterpret_cast<void *>(ep.open16),   reinterpret_cast<void *>(ep.close),
                 reinterpret_cast<void *>(ep.errmsg16), reinterpret_cast<void *>(ep.errcode),
                 reinterpret_cast<void *>(ep.exec),     reinterpret_cast<void *>(ep.free),
                 reinterpret_cast<void *>(ep.last_insert_rowid)};
  return all[i];
}

TEST(Binding, ResolvesTheSevenEntryPointsOfTheStagedLibrary) {
  auto owner = std::make_unique<Unbound>();
  EvtDatabase &db = owner->db;
  ASSERT_TRUE(BindSqlite(&db, test::StagedSqlite().c_str(), test::TestLockBase().c_str()));
  EXPECT_NE(db.library, nullptr);
  EXPECT_NE(db.mutex, nullptr);
  EXPECT_EQ(db.connection, nullptr);
  for (int i = 0; i < 7; ++i) EXPECT_NE(EntryPoint(db.entryPoints, i), nullptr) << i;
  EXPECT_TRUE(UnbindSqlite(&db));
  EXPECT_EQ(db.library, nullptr);
  EXPECT_EQ(db.mutex, nullptr);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(EntryPoint(db.entryPoints, i), nullptr) << i;
  // Repeated unbinding is allowed and reports false, which Unbound's destructor relies on.
  EXPECT_FALSE(UnbindSqlite(&db));  // nothing bound any more
}

// Each stand-in lacks one function; the ones before it are resolved, the
// binding fails, and what it acquired is released by unbinding.
TEST(Binding, FailsWhenTheLibraryLacksAnyOneEntryPoint) {
  for (int missing = 0; missing < 7; ++missing) {
    SCOPED_TRACE(missing);
    auto owner = std::make_unique<Unbound>();
    EvtDatabase &db = owner->db;
    EXPECT_FALSE(BindSqlite(&db, test::SqliteWithout(missing).c_str(), test::TestLockBase().c_str()));
    ASSERT_NE(db.library, nullptr) << "the stand-in was not loaded";
    EXPECT_NE(db.mutex, nullptr);
    // With missing = 2, open16 and close are set and errmsg16 is null. A binding that resolved the
    // functions in another order would fail here.
    for (int i = 0; i < missing; ++i) EXPECT_NE(EntryPoint(db.entryPoints, i), nullptr) << i;
    EXPECT_EQ(EntryPoint(db.entryPoints, missing), nullptr);
    // True although the binding failed: the result tells that a library was released, not that it
    // had been fully bound.
    EXPECT_TRUE(UnbindSqlite(&db));
    EXPECT_EQ(db.mutex, nullptr);
  }
}

void *StatementEntryPoint(const SqliteStatementEntryPoints &sp, int i) {
  void *all[] = {reinterpret_cast<void *>(sp.prepare_v2), reinterpret_cast<void *>(sp.bind_int),
                 reinterpret_cast<void *>(sp.bind_int64), reinterpret_cast<void *>(sp.bind_text),
                 reinterpret_cast<void *>(sp.bind_text16),
                 reinterpret_cast<void *>(sp.step),       reinterpret_cast<void *>(sp.reset),
                 reinterpret_cast<void *>(sp.column_type),
                 reinterpret_cast<void *>(sp.column_int64), reinterpret_cast<void *>(sp.column_text16), reinterpret_cast<void *>(sp.finalize)};
  return all[i];
}
// Must equal the length of the array in StatementEntryPoint; a larger count would read past its
// end, a smaller one would leave functions unchecked.
constexpr int kStatementEntryPoints = 11;

// The statement functions are bound all or none, and none is required: a
// library with two of them binds with none.
TEST(Binding, StatementFunctionsAreBoundAllOrNone) {
  struct Case {
    std::u16string library;
    bool all;
  };
  for (const Case &c : {Case{test::StagedSqlite(), true}, Case{test::SqliteWithout(7), false}}) {
    SCOPED_TRACE(c.all);
    auto owner = std::make_unique<Unbound>();
    EvtDatabase &db = owner->db;
    ASSERT_TRUE(BindSqlite(&db, c.library.c_str(), test::TestLockBase().c_str()));
    // With c.all false each pointer must be null, including those of the functions that the
    // library does have; callers can thus test one pointer to know about the whole set.
    for (int i = 0; i < kStatementEntryPoints; ++i)
      EXPECT_EQ(StatementEntryPoint(db.statementEntryPoints, i) != nullptr, c.all) << i;
    EXPECT_TRUE(UnbindSqlite(&db));
    for (int i = 0; i < kStatementEntryPoints; ++i)
      EXPECT_EQ(StatementEntryPoint(db.statementEntryPoints, i), nullptr) << i;
  }
}

TEST(Binding, FailsWhenTheLibraryIsMissing) {
  test::ScratchFolder folder(u"binding-missing");
  auto owner = std::make_unique<Unbound>();
  EvtDatabase &db = owner->db;
  const std::u16string missing = folder.File(u"no-such-sqlite-library");
  EXPECT_FALSE(BindSqlite(&db, missing.c_str(), test::TestLockBase().c_str()));
  EXPECT_EQ(db.library, nullptr);
  // The lock is taken before the library is loaded, so a failed load still leaves a handle that
  // needs UnbindSqlite.
  EXPECT_NE(db.mutex, nullptr);
  EXPECT_FALSE(UnbindSqlite(&db));  // no library: 0, but the lock handle is closed
  EXPECT_EQ(db.mutex, nullptr);
  // The same record can be tried again after unbinding; what this attempt acquires is left to the
  // destructor.
  EXPECT_FALSE(BindSqlite(&db, u"", test::TestLockBase().c_str()));
}

TEST(MutexName, IsGlobalOnTheSystemsWeRunOn) {
  // Both builds run on systems newer than version 5.0 (Wine reports one).
  EXPECT_TRUE(platform::SystemNewerThan50());
  WChar name[kPathChars] = {};
  MakeMutexName(kDbMutexBaseName, name, kPathChars);
  EXPECT_EQ(std::u16string(name), u"Global\\06D55466_2O12_4z2i_VA11-097D82EZ598A");
}

TEST(MutexName, IsCutToTheBuffer) {
  WChar name[10];
  // Filled with a visible character, so that the comparison below holds only if the terminator was
  // really written.
  for (WChar &ch : name) ch = u'#';
  MakeMutexName(u"ABCDEFGHIJ", name, 10);
  // Ten places hold the 7 characters of Global\, two of the base name and the terminator.
  EXPECT_EQ(std::u16string(name), u"Global\\AB");
  MakeMutexName(u"x", name, 0);  // nothing written
  EXPECT_EQ(std::u16string(name), u"Global\\AB");
}

// Either value is accepted, since it depends on how the test is built and run; something like -1
// or 2 would fail.
TEST(MutexName, EmulationFlagIsAFlagHere) {
  int32_t flag = platform::Wow64Flag();
  EXPECT_TRUE(flag == 0 || flag == 1) << flag;
}

}  // namespace
}  // namespace kelm
