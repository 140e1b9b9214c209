#include "kelmlog/host/database_check.h"

#include "common/text.h"
#include "kelmlog/host/access_cause.h"
#include "kelmlog/platform/file_start.h"
#include "kelmlog/program/errors.h"
#include "platform/file_probe.h"
#include "platform/files.h"

namespace kelmlog {
namespace {

// The first 16 bytes of every SQLite database file.
constexpr char kSqliteMagic[] = "SQLite format 3";
constexpr size_t kMagicBytes = sizeof kSqliteMagic;  // with its terminating zero

Failure NotAnEventDatabase(const std::u16string &path, const std::string &why) {
  return Failure(kExitDataError, kelm::Utf16ToUtf8(path) + " is not an event database: " + why +
                                     "; it was left as it is");
}

}  // namespace

void CheckDatabaseFile(const std::u16string &path) {
  // A file that this account may not read (or a folder on the way that it
  // may not search) is not missing.
  const std::string unreadable = ReadAccessCause(path);
  if (!unreadable.empty())
    throw Failure(kExitNoDatabase, "cannot read the event database: " + unreadable);
  if (!kelm::platform::FileExists(path.c_str()))
    throw Failure(kExitNoDatabase, "no event database at " + kelm::Utf16ToUtf8(path));
  kelm::platform::FileStamp stamp;
  if (!kelm::platform::ReadFileStamp(path.c_str(), stamp) || !stamp.regular)
    throw NotAnEventDatabase(path, "not a regular file");
  if (stamp.size == 0) throw NotAnEventDatabase(path, "the file is empty");
  std::string head;
  if (!kelm::platform::ReadFileStart(path.c_str(), kMagicBytes, head))
    throw NotAnEventDatabase(path, "it cannot be read");
  if (head != std::string(kSqliteMagic, kMagicBytes)) throw NotAnEventDatabase(path, "not a SQLite database");
}

std::string EventDatabaseVersion(const RowReader &reader, const std::u16string &path) {
  std::vector<Row> tables;
  if (reader.TryQuery(u"select count(*) from sqlite_master where type = 'table' and name in "
                      u"('Events', 'Sources', 'Types', 'Params', 'General');",
                      tables) != EDBERR_OK)
    throw NotAnEventDatabase(path, "SQLite cannot read it");
  if (FirstNumber(tables) != 5) throw NotAnEventDatabase(path, "it lacks the tables of the event log");
  std::vector<Row> version;
  if (reader.TryQuery(u"select Value from General where Key = 'Version';", version) != EDBERR_OK || version.empty() ||
      version[0].empty() || !version[0][0])
    throw NotAnEventDatabase(path, "it has no version");
  return AsText(version[0][0]);
}

void CheckVersionKept(const std::string &version, const std::u16string &path) {
  if (version == kCurrentVersion || version == "3") return;
  throw Failure(kExitDataError, kelm::Utf16ToUtf8(path) + " is an event database of version " + version +
                                    ", which the library would rebuild empty (or not open); it was left as it is");
}

}  // namespace kelmlog
