// Test support for the database layer: the staged SQLite library and its
// stand-ins, a database object bound to a lock of the test's own, and a
// direct SQLite connection that makes and inspects database files.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "db/database.h"
#include "platform/modules.h"
#include "process_helpers.h"
#include "support/direct_sqlite.h"

namespace kelm::test {

inline fs::path BuildFolder() { return ProgramFile().parent_path(); }

inline std::u16string StagedSqlite() {
  return U16(BuildFolder() / "stage" / fs::path(platform::SqliteLibraryFileName()));
}

// The stand-in that lacks entry point `missing` (0 to 6, in binding order);
// 7: the one with the seven and without the statement functions.
inline std::u16string SqliteWithout(int missing) {
  std::u16string name = u"sqlite_without_" + Utf8ToUtf16(std::to_string(missing));
  return U16(BuildFolder() / "fakes" / fs::path(platform::SharedLibraryFileName(name)));
}

// A lock name that no other test run shares.
inline std::u16string TestLockBase() { return Utf8ToUtf16("kelm-test-db-" + UniqueToken()); }

// An EvtDatabase bound to the staged SQLite with a lock of its own base name,
// working on `file`. Unbound at the end.
class BoundDatabase {
 public:
  BoundDatabase(const fs::path &file, const std::u16string &lockBase = TestLockBase())
      : db_(new EvtDatabase) {
    std::memset(static_cast<void *>(db_.get()), 0, sizeof *db_);
    bound_ = BindSqlite(db_.get(), StagedSqlite().c_str(), lockBase.c_str());
    WCopy(db_->path, kPathChars, U16(file).c_str());
  }
  ~BoundDatabase() { static_cast<void>(UnbindSqlite(db_.get())); }
  BoundDatabase(const BoundDatabase &) = delete;
  BoundDatabase &operator=(const BoundDatabase &) = delete;

  bool bound() const { return bound_; }
  EvtDatabase *get() const { return db_.get(); }
  EvtDatabase *operator->() const { return db_.get(); }

 private:
  std::unique_ptr<EvtDatabase> db_;
  bool bound_ = false;
};

// SQLite itself, loaded from the staged library, for making and reading
// database files independently of the code under test. An engine error
// fails the case.
class RawSqlite {
 public:
  using Rows = DirectSqlite::Rows;

  explicit RawSqlite(const std::u16string &file) : sqlite_(StagedSqlite(), file) {}

  bool ok() const { return sqlite_.ok(); }

  bool Exec(const std::string &sql) { return Run(sql, nullptr); }

  // The rows of a query; a NULL value reads "<null>". Empty on failure.
  Rows Query(const std::string &sql) {
    Rows rows;
    if (!Run(sql, &rows)) rows.clear();
    return rows;
  }

 private:
  bool Run(const std::string &sql, Rows *rows) {
    const bool ran = sqlite_.Run(sql, rows);
    if (!sqlite_.error().empty()) ADD_FAILURE() << "SQLite: " << sqlite_.error() << " in: " << sql;
    return ran;
  }

  DirectSqlite sqlite_;
};

}  // namespace kelm::test
