/*
 * Binds SQLite's C functions at run time and wraps its handles in scoped objects. SqliteLibrary
 * fills the function table, which connections and statements hold by reference, so the library
 * must outlive them. A statement must in turn end before its connection closes. Constructors
 * report failure through ok(), not by throwing.
 */
#include "sqlite_api.h"

#include <cstdio>

namespace kelm::bench {

using platform::ResolveSymbol;

SqliteLibrary::SqliteLibrary(const std::u16string &path) {
  module_ = platform::OpenLibrary(path.c_str());
  if (!module_) return;
  // The chain stops at the first missing symbol and leaves later pointers null, so the table may
  // be used only when ok() is true.
  ok_ = ResolveSymbol(module_, "sqlite3_open16", api_.open16) &&
        ResolveSymbol(module_, "sqlite3_close", api_.close) &&
        ResolveSymbol(module_, "sqlite3_exec", api_.exec) &&
        ResolveSymbol(module_, "sqlite3_free", api_.free) &&
        ResolveSymbol(module_, "sqlite3_last_insert_rowid", api_.last_insert_rowid) &&
        ResolveSymbol(module_, "sqlite3_errmsg", api_.errmsg) &&
        ResolveSymbol(module_, "sqlite3_libversion", api_.libversion) &&
        ResolveSymbol(module_, "sqlite3_prepare_v2", api_.prepare_v2) &&
        ResolveSymbol(module_, "sqlite3_bind_int", api_.bind_int) &&
        ResolveSymbol(module_, "sqlite3_bind_text16", api_.bind_text16) &&
        ResolveSymbol(module_, "sqlite3_step", api_.step) &&
        ResolveSymbol(module_, "sqlite3_reset", api_.reset) &&
        ResolveSymbol(module_, "sqlite3_column_int", api_.column_int) &&
        ResolveSymbol(module_, "sqlite3_finalize", api_.finalize);
}

SqliteLibrary::~SqliteLibrary() { platform::CloseLibrary(module_); }

// With the busy time-out that the library gives each of its connections, so
// that both sides run the same statements.
SqliteConnection::SqliteConnection(const SqliteApi &api, const std::u16string &path) : api_(api) {
  if (api_.open16(path.c_str(), &db_) != kSqliteOk) {
    // SQLite usually hands out a handle even when opening fails, and it has to be closed too.
    api_.close(db_);
    db_ = nullptr;
    return;
  }
  api_.exec(db_, "PRAGMA busy_timeout = 2000;", nullptr, nullptr, nullptr);
}

SqliteConnection::~SqliteConnection() {
  if (db_) api_.close(db_);
}

bool SqliteConnection::Exec(const char *sql, SqliteExecCallback callback, void *data) {
  char *error = nullptr;
  const int rc = api_.exec(db_, sql, callback, data, &error);
  if (error) {
    std::fprintf(stderr, "bench: %s: %s\n", sql, error);
    // The message was allocated by SQLite, so SQLite's own free must release it.
    api_.free(error);
  }
  return rc == kSqliteOk;
}

SqliteStatement::SqliteStatement(const SqliteApi &api, sqlite3 *db, const char *sql) : api_(api) {
  if (api_.prepare_v2(db, sql, -1, &stmt_, nullptr) != kSqliteOk) {
    // After a failed compile stmt_ is normally null, and finalizing null does nothing.
    api_.finalize(stmt_);
    stmt_ = nullptr;
  }
}

SqliteStatement::~SqliteStatement() {
  if (stmt_) api_.finalize(stmt_);
}

}  // namespace kelm::bench
