// The bench's installation: a fresh folder on local disk holding a copy of the
// built library with the SQLite library, the sample text table and message
// modules beside it, and an INI file with the retention settings of the
// measurement at hand. With no registry entry the data directory is that
// folder, so the database lies in its EVENTDB subfolder, as the library opens
// it with SQLite's defaults. The library is loaded from the folder as a host
// loads it and called through its exports.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/modules.h"
#include "sqlite_api.h"
#include "workload.h"

namespace kelm::bench {

// The retention settings of the INI file's EVENTLOG section.
struct Retention {
  int32_t limitMode = 0;  // 0 none, 1 age, 2 count
  int32_t maxCount = 1000;
  int32_t maxAgeDays = 30;
};

// The product's default: the age limit, 30 days.
inline const Retention kDefaultAgeLimit{1, 1000, 30};

class Installation {
 public:
  // stageDir: the build's staged folder; parent: where the folder is made.
  Installation(const std::filesystem::path &stageDir, const std::filesystem::path &parent);
  ~Installation();
  Installation(const Installation &) = delete;
  Installation &operator=(const Installation &) = delete;

  // False when a file could not be staged or an export is missing; the
  // reason is in error().
  bool ok() const { return error_.empty(); }
  const std::string &error() const { return error_; }

  const std::filesystem::path &dir() const { return dir_; }
  // The database file that the library opens (EVENTDB/kelmevent.db).
  std::filesystem::path databasePath() const;
  // A database of the references' own, beside it.
  std::filesystem::path referencePath(const std::string &name) const;

  const LibraryExports &library() const { return exports_; }
  const SqliteApi &sqlite() const { return sqlite_->api(); }

  // Writes the INI file (dated an hour back); the library looks at it at
  // every write, batch and "check limits", and reads it when it changed.
  void WriteSettings(const Retention &retention) const;
  // The same for an INI file of a context's own ("set kelmwinini:").
  static void WriteSettingsFile(const std::filesystem::path &path, const Retention &retention);
  // Removes a database file with its journal.
  static void RemoveDatabase(const std::filesystem::path &path);

 private:
  bool Stage(const std::filesystem::path &stageDir);
  bool LoadLibrary();

  std::filesystem::path dir_;
  std::string error_;
  platform::ModuleHandle module_ = nullptr;
  LibraryExports exports_{};
  std::unique_ptr<SqliteLibrary> sqlite_;
};

// The staged folder beside the running program.
std::filesystem::path ProgramStageDir();

}  // namespace kelm::bench
