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
//
// A write runs the same procedure on the entry it already holds when that
// entry finds the file vanished or replaced since this object last found it
// usable (deleted or renamed under a running host, or put back by another
// program): what is there is judged by the same rules, under the same lock.
#include <string>

#include "db/connection.h"
#include "db/database_files.h"
#include "db/schema.h"
#include "db/storage.h"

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
  std::u16string copy;
  const bool copied = CopyDatabaseAside(db->path, &copy);
  // An older event database holds events: without a copy they would be lost,
  // so it is left as it is and the open fails.
  if (!copied && old == OldFile::kKeepACopy) return false;
  if (!DeleteDatabaseFile(db->path)) {
    // The file stays (another program holds it open): the next try copies
    // it again, so this copy would only take one of the twenty names.
    if (copied) static_cast<void>(DeleteDatabaseFile(copy.c_str()));
    return false;
  }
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

// On an entered database: makes the file at the path usable by the rules
// above. A file that was missing when the lock was taken was made by the
// entry's connection and gets the schema; if it is not empty after all,
// another program made it meanwhile, and it is checked like any other.
bool MakeUsable(EvtDatabase *db) {
  if (!db->fileAtEntry.present() && IsEmptyDatabase(db)) return WithIndexes(db, CreateSchema(db));
  return WithIndexes(db, CheckExistingFile(db));
}

// Remembers the file now at the path (entered: the connection's own) as the
// one found usable. Unknown (0) when it cannot be looked at.
void RememberUsableFile(EvtDatabase *db) { db->usableFile = LookAtDatabaseFile(db->path); }

// True when the entry found the very file last found usable, not emptied.
// A file made anew at a freed inode number differs by its birth time.
bool SameUsableFile(const EvtDatabase *db) {
  const FileAtEntry &found = db->fileAtEntry;
  const FileAtEntry &usable = db->usableFile;
  return found.present() && found.size > 0 && found.identity != 0 && found.identity == usable.identity &&
         found.created == usable.created;
}

}  // namespace

bool OpenOrCreateSchema(EvtDatabase *db) {
  DatabaseEntry entry(db);
  if (!entry || !MakeUsable(db)) return false;
  RememberUsableFile(db);
  return true;
}

Outcome EnsureEventSchema(EvtDatabase *db, int32_t source) {
  if (SameUsableFile(db)) return Outcome::kOk;  // the usual case: no statement
  if (!MakeUsable(db)) return Outcome::kNotUsable;
  // The events do not refer to it, but a reader finds the source there.
  if (source != 0 && !RegisterSource(db, source).ok()) return Outcome::kSourceFailed;
  RememberUsableFile(db);
  return Outcome::kOk;
}

}  // namespace kelm
