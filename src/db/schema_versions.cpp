// The version procedure run at open: create a missing database, accept
// version 4, upgrade version 3 in place, rebuild versions 1 and 2 (and a
// version 3 whose upgrade fails) once they are copied aside, and rebuild a
// file the engine rejects after trying to copy it aside. Any other version
// text or engine error leaves the file alone and fails.
//
// A file is only ever replaced under the lock: the read that condemns it, the
// copy, the deletion and the new schema are one entry, so a process opening
// at the same time cannot delete the database another has just made (with
// the events written to it meanwhile). The connection is closed around the
// file operations, as Windows does not delete an open file.
//
// A usable file gets its indexes in the same entry. Without them the file
// still works, only slower, so a failure there does not fail the open; the
// next open tries again.
#include <string>

#include "db/connection.h"
#include "db/database_files.h"
#include "db/schema.h"
#include "platform/files.h"

namespace kelm {
namespace {

constexpr int kValueChars = kSchemaValueChars;
constexpr int kStatementChars = 512;

// The text as the body of an SQL string literal: quotes doubled. The value
// comes from the file, so it must not change what the statement does.
std::u16string SqlLiteralBody(const WChar *text) {
  std::u16string body;
  for (const WChar *p = text; *p; ++p) {
    body += *p;
    if (*p == u'\'') body += u'\'';
  }
  return body;
}

// Version 3 to 4: remember the greatest Date present in "UpgradeToV4".
bool UpgradeFromVersion3(EvtDatabase *db) {
  WChar latest[kValueChars] = {};
  if (!ExecuteStatement(db, u"select Date from Events order by 1;", KeepFirstColumn, latest))
    return false;
  WChar insert[kStatementChars] = {};
  if (WFormat(insert, kStatementChars, u"insert into General (Key, Value) values ('%s', '%s');",
              u"UpgradeToV4", SqlLiteralBody(latest).c_str()) < 0)
    return false;
  if (!ExecuteStatement(db, insert, nullptr, nullptr)) return false;
  WChar update[kValueChars] = {};
  if (WFormat(update, kValueChars, u"update General set Value = '%s' where Key = '%s';", u"4",
              u"Version") < 0)
    return false;
  return ExecuteStatement(db, update, nullptr, nullptr);
}

// What a replacement does with the file it condemns.
enum class OldFile {
  kCopyIfPossible,  // a file without our tables: replaced even without a copy
  kKeepACopy,       // an older event database: replaced only once it is copied aside
};

// Replaces the file by a new, empty database. The caller has entered; the
// lock stays held throughout.
bool Recreate(EvtDatabase *db, OldFile old) {
  CloseConnection(db);
  // An older event database holds events: without a copy they would be lost,
  // so it is left as it is and the open fails.
  if (!CopyDatabaseAside(db->path) && old == OldFile::kKeepACopy) return false;
  if (!DeleteDatabaseFile(db->path)) return false;
  if (!OpenConnection(db)) return false;
  return CreateSchema(db);
}

bool CheckVersion(EvtDatabase *db, const WChar *version) {
  if (WEquals(version, u"4")) return true;
  if (WEquals(version, u"1") || WEquals(version, u"2")) return Recreate(db, OldFile::kKeepACopy);
  if (WEquals(version, u"3")) return UpgradeFromVersion3(db) || Recreate(db, OldFile::kKeepACopy);
  return false;
}

// Steps on an entered database whose file was there: read the version and
// act on it, or replace a file that the engine rejects.
bool CheckExistingFile(EvtDatabase *db) {
  WChar version[kValueChars] = {};
  if (ReadGeneralValue(db, u"Version", version, kValueChars)) return CheckVersion(db, version);
  if (!IsUnsupportedFormat(db)) return false;
  return Recreate(db, OldFile::kCopyIfPossible);
}

int32_t CountTables(int32_t columnCount, WChar **values, void *data) {
  *static_cast<int32_t *>(data) = columnCount > 0 && values[0] ? ParseDecimal(values[0]) : -1;
  return 0;
}

// True when the database has no tables at all: the file is new (opening
// made it) or empty.
bool IsEmptyDatabase(EvtDatabase *db) {
  int32_t tables = -1;
  return ExecuteStatement(db, u"select count(*) from sqlite_master;", CountTables, &tables) && tables == 0;
}

// A usable file also gets its indexes; their absence does not fail the open.
bool WithIndexes(EvtDatabase *db, bool usable) {
  if (usable) static_cast<void>(AddIndexes(db));
  return usable;
}

}  // namespace

bool OpenOrCreateSchema(EvtDatabase *db) {
  if (!platform::FileExists(db->path)) {
    DatabaseEntry creation(db);
    if (creation) {
      // The file was missing before the lock was ours; another process may
      // have made it meanwhile, and then it is checked like any other.
      if (IsEmptyDatabase(db)) return WithIndexes(db, CreateSchema(db));
      return WithIndexes(db, CheckExistingFile(db));
    }
  }
  DatabaseEntry entry(db);
  if (!entry) return false;
  return WithIndexes(db, CheckExistingFile(db));
}

}  // namespace kelm
