// SQLite itself, loaded from a library file and called directly: another
// program's connection to a database file, independent of the code under
// test. Load the same library file as the code under test, so that both
// share one engine in the process and see each other's file locks.
#pragma once

#include <string>
#include <vector>

#include "common/text.h"
#include "platform/modules.h"

namespace kelm::test {

class DirectSqlite {
 public:
  using Rows = std::vector<std::vector<std::string>>;

  // Read only, a missing file is not made but fails the open.
  DirectSqlite(const std::u16string &library, const std::u16string &file, bool readOnly = false) {
    module_ = platform::OpenLibrary(library.c_str());
    if (!module_) return;
    const bool bound = platform::ResolveSymbol(module_, "sqlite3_open_v2", open_) &&
                       platform::ResolveSymbol(module_, "sqlite3_close", close_) &&
                       platform::ResolveSymbol(module_, "sqlite3_exec", exec_) &&
                       platform::ResolveSymbol(module_, "sqlite3_free", free_);
    const int flags = readOnly ? kOpenReadOnly : kOpenReadWrite | kOpenCreate;
    if (bound && open_(Utf16ToUtf8(file).c_str(), &connection_, flags, nullptr) != 0) {
      close_(connection_);
      connection_ = nullptr;
    }
  }
  ~DirectSqlite() {
    if (connection_) close_(connection_);
    if (module_) platform::CloseLibrary(module_);
  }
  DirectSqlite(const DirectSqlite &) = delete;
  DirectSqlite &operator=(const DirectSqlite &) = delete;

  bool ok() const { return connection_ != nullptr; }

  // Runs the SQL text, with its rows into `rows` (a NULL value reads
  // "<null>"). False on failure; error() then holds the engine's text.
  bool Run(const std::string &sql, Rows *rows = nullptr) {
    error_.clear();
    if (!connection_) return false;
    char *error = nullptr;
    const int rc = exec_(connection_, sql.c_str(), rows ? Collect : nullptr, rows, &error);
    if (error) {
      error_ = error;
      free_(error);
    }
    return rc == 0;
  }
  const std::string &error() const { return error_; }

 private:
  static constexpr int kOpenReadOnly = 0x1, kOpenReadWrite = 0x2, kOpenCreate = 0x4;
  using OpenFn = int (*)(const char *, void **, int, const char *);
  using CloseFn = int (*)(void *);
  using ExecFn = int (*)(void *, const char *, int (*)(void *, int, char **, char **), void *, char **);
  using FreeFn = void (*)(void *);

  static int Collect(void *data, int n, char **values, char **) {
    std::vector<std::string> row;
    for (int i = 0; i < n; ++i) row.push_back(values[i] ? values[i] : "<null>");
    static_cast<Rows *>(data)->push_back(row);
    return 0;
  }

  platform::ModuleHandle module_ = nullptr;
  void *connection_ = nullptr;
  OpenFn open_ = nullptr;
  CloseFn close_ = nullptr;
  ExecFn exec_ = nullptr;
  FreeFn free_ = nullptr;
  std::string error_;
};

}  // namespace kelm::test
