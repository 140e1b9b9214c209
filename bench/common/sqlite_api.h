// The SQLite functions that the reference measurements call, resolved by name
// from the SQLite library of the bench's installation: the same library file
// that kelmevtlog loads there, so library and reference run on one engine.
#pragma once

#include <cstdint>
#include <string>

#include "platform/modules.h"

namespace kelm::bench {

struct sqlite3;       // opaque
struct sqlite3_stmt;  // opaque

constexpr int kSqliteOk = 0;
constexpr int kSqliteRow = 100;
constexpr int kSqliteDone = 101;

using SqliteExecCallback = int (*)(void *data, int columns, char **values, char **names);

struct SqliteApi {
  int (*open16)(const void *filename, sqlite3 **db);
  int (*close)(sqlite3 *db);
  int (*exec)(sqlite3 *db, const char *sql, SqliteExecCallback callback, void *data, char **errmsg);
  void (*free)(void *p);
  int64_t (*last_insert_rowid)(sqlite3 *db);
  const char *(*errmsg)(sqlite3 *db);
  const char *(*libversion)();
  int (*prepare_v2)(sqlite3 *db, const char *sql, int bytes, sqlite3_stmt **stmt,
                    const char **tail);
  int (*bind_int)(sqlite3_stmt *stmt, int index, int value);
  int (*bind_text16)(sqlite3_stmt *stmt, int index, const void *text, int bytes,
                     void (*destructor)(void *));
  int (*step)(sqlite3_stmt *stmt);
  int (*reset)(sqlite3_stmt *stmt);
  int (*column_int)(sqlite3_stmt *stmt, int column);
  int (*finalize)(sqlite3_stmt *stmt);
};

// Loads the library at path and resolves every function; the library stays
// loaded while the object lives.
class SqliteLibrary {
 public:
  explicit SqliteLibrary(const std::u16string &path);
  ~SqliteLibrary();
  SqliteLibrary(const SqliteLibrary &) = delete;
  SqliteLibrary &operator=(const SqliteLibrary &) = delete;

  bool ok() const { return ok_; }
  const SqliteApi &api() const { return api_; }

 private:
  platform::ModuleHandle module_ = nullptr;
  SqliteApi api_{};
  bool ok_ = false;
};

// A connection for the life of a scope.
class SqliteConnection {
 public:
  SqliteConnection(const SqliteApi &api, const std::u16string &path);
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection &) = delete;
  SqliteConnection &operator=(const SqliteConnection &) = delete;

  bool ok() const { return db_ != nullptr; }
  sqlite3 *get() const { return db_; }
  // Runs SQL text; false (with the engine's message on stderr) on failure.
  bool Exec(const char *sql, SqliteExecCallback callback = nullptr, void *data = nullptr);

 private:
  const SqliteApi &api_;
  sqlite3 *db_ = nullptr;
};

// A prepared statement for the life of a scope.
class SqliteStatement {
 public:
  SqliteStatement(const SqliteApi &api, sqlite3 *db, const char *sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement &) = delete;
  SqliteStatement &operator=(const SqliteStatement &) = delete;

  bool ok() const { return stmt_ != nullptr; }
  sqlite3_stmt *get() const { return stmt_; }

 private:
  const SqliteApi &api_;
  sqlite3_stmt *stmt_ = nullptr;
};

}  // namespace kelm::bench
