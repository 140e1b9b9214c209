#include "kelmlog/host/host.h"

#include "common/buffer_sizes.h"
#include "common/text.h"
#include "config/data_dir.h"
#include "kelmlog/host/access_cause.h"
#include "kelmlog/host/database_check.h"
#include "kelmlog/host/default_database.h"
#include "kelmlog/host/read_only_reader.h"
#include "kelmlog/platform/absolute_path.h"
#include "kelmlog/program/errors.h"
#include "platform/files.h"

namespace kelmlog {
namespace {

std::u16string CheckedPath(const std::string &utf8, const char *option) {
  std::u16string path = kelm::Utf8ToUtf16(utf8);
  if (path.size() >= kelm::kPathChars)  // the library's path fields, terminator included
    throw Failure(kExitUsage, std::string(option) + ": the path is longer than " +
                                  std::to_string(kelm::kPathChars - 1) + " characters");
  return path;
}

// A relative --dir is made whole: the library takes its own folder from the
// path it was loaded by.
std::u16string LibraryFolder(const GlobalOptions &global) {
  if (global.dir.empty()) return ProgramFolder();
  return AsFolder(kelm::platform::AbsolutePath(kelm::Utf8ToUtf16(global.dir)));
}

// A mistyped INI file would leave the library's default limits in force,
// which delete events: it must be there.
Locations LocationsOf(const GlobalOptions &global) {
  Locations where;
  if (!global.db.empty()) where.dbPath = CheckedPath(global.db, "--db");
  if (!global.ini.empty()) {
    where.iniPath = CheckedPath(global.ini, "--ini");
    if (!kelm::platform::FileExists(where.iniPath.c_str()))
      throw Failure(kExitNoDatabase, "--ini: no INI file at " + global.ini);
  }
  return where;
}

// The version of the file, which the library's open must keep as it is:
// read in one session, so that the file is opened once for its checks.
std::string CheckedVersion(const ReadOnlyReader &reader, const std::u16string &path) {
  const ReadOnlyReader::Session session(reader);
  std::string version = EventDatabaseVersion(reader, path);
  CheckVersionKept(version, path);
  return version;
}

// A failed open of the library's own database that the right to write it
// would have avoided.
bool NeedsWriteAccess(const Failure &failure, const std::u16string &path) {
  return failure.exitCode() == EDBERR_NOWRITEACCESSTODB || !WriteAccessCause(path).empty();
}

}  // namespace

Host::Host(const GlobalOptions &global)
    : locations_(LocationsOf(global)), library_(LibraryFolder(global)), catalog_(library_.folder()) {}

std::u16string Host::IniPath() const {
  if (!locations_.iniPath.empty()) return locations_.iniPath;
  return std::u16string(kelm::DefaultDataDir(library_.folder().c_str())) + u"kelmwin.ini";
}

std::unique_ptr<RowReader> Host::OpenForReading() {
  if (!locations_.dbPath.empty()) return OpenFileForReading(locations_.dbPath);
  try {
    return std::make_unique<EventLog>(library_, locations_, 0, false);
  } catch (const Failure &failure) {
    // The library's open needs the right to write the file and to take the
    // lock; reading needs neither, so a file that is there is read as a
    // given one is.
    const std::u16string path = DefaultDatabasePath(library_.folder());
    if (path.empty()) throw;
    // Where this account may not look, the file may be there all the same.
    const bool there = kelm::platform::FileExists(path.c_str()) || !ReadAccessCause(path).empty();
    if (!there || !NeedsWriteAccess(failure, path)) throw;
    return OpenFileForReading(path);
  }
}

std::unique_ptr<RowReader> Host::OpenFileForReading(const std::u16string &path) {
  CheckDatabaseFile(path);
  auto direct = std::make_unique<ReadOnlyReader>(library_, path);
  const std::string version = CheckedVersion(*direct, path);
  // The library's open clears a read-only attribute (and fails on a file it
  // cannot write), upgrades version 3, and fails without the lock.
  if (version != kCurrentVersion || direct->readsWithoutLock() || kelm::platform::IsReadOnly(path.c_str()) ||
      !kelm::platform::OpensForAppend(path.c_str()))
    return direct;
  // Opened while the reader still holds SQLite loaded, the library's own
  // load of it only counts a reference instead of mapping and binding it
  // again.
  return std::make_unique<EventLog>(library_, locations_, 0, false);
}

std::unique_ptr<RowReader> Host::OpenForChecking() {
  if (locations_.dbPath.empty()) return OpenForReading();
  CheckDatabaseFile(locations_.dbPath);
  return std::make_unique<ReadOnlyReader>(library_, locations_.dbPath);
}

std::unique_ptr<EventLog> Host::OpenForMaintenance() {
  if (locations_.dbPath.empty()) return std::make_unique<EventLog>(library_, locations_, 0, false);
  CheckDatabaseFile(locations_.dbPath);
  const ReadOnlyReader check(library_, locations_.dbPath);  // SQLite stays loaded for the open, as above
  CheckedVersion(check, locations_.dbPath);
  return std::make_unique<EventLog>(library_, locations_, 0, false);
}

std::unique_ptr<EventLog> Host::OpenForWriting(int32_t source, bool async) {
  return std::make_unique<EventLog>(library_, locations_, source, async);
}

}  // namespace kelmlog
