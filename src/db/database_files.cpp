#include "db/database_files.h"

#include <string>

#include "common/buffer_sizes.h"
#include "platform/file_probe.h"
#include "platform/files.h"

namespace kelm {
namespace {

constexpr int kBackupNames = 20;

constexpr WChar kJournalSuffix[] = u"-journal";

std::u16string JournalOf(const WChar *path) { return std::u16string(path) + kJournalSuffix; }

}  // namespace

bool DatabaseFilesAreRegular(const WChar *path, FileAtEntry *found) {
  const std::u16string journal = JournalOf(path);
  const FileAtEntry look = LookAtDatabaseFile(path);
  if (found) *found = look;
  return look.kind != platform::FileKind::Other &&
         platform::KindOfFile(journal.c_str()) != platform::FileKind::Other &&
         platform::LinksAreProtected(path, kJournalSuffix);
}

FileAtEntry LookAtDatabaseFile(const WChar *path) {
  platform::FileStamp stamp;
  const platform::FileKind kind = platform::KindOfFile(path, &stamp);
  // A file that is there but not ours to look into keeps identity 0: which
  // file it is stays unknown.
  return {kind, stamp.identity, stamp.created, stamp.size, stamp.modified};
}

bool CopyDatabaseAside(const WChar *path, std::u16string *copyName) {
  const std::u16string journal = JournalOf(path);
  const bool hasJournal = platform::FileExists(journal.c_str());
  for (int i = 0; i < kBackupNames; ++i) {
    WChar name[kPathChars] = {};
    // A cut name would be some other file's name.
    if (WFormat(name, kPathChars, u"%s.%d", path, i) < 0) continue;
    const std::u16string nameJournal = JournalOf(name);
    // A journal left at that name would be played into the copy.
    if (platform::FileExists(nameJournal.c_str())) continue;
    if (!platform::CopyNoReplace(path, name)) continue;
    // A copy without its journal could hold half a transaction: it is no
    // copy, and the next name is tried.
    if (hasJournal && !platform::CopyNoReplace(journal.c_str(), nameJournal.c_str())) {
      static_cast<void>(platform::DeleteFileAt(name));
      continue;
    }
    if (copyName) *copyName = name;
    return true;
  }
  return false;
}

bool DeleteDatabaseFile(const WChar *path) {
  platform::DeleteFileAt(path);
  // While the file stays, its journal stays with it: without the journal an
  // interrupted transaction in the file could not be rolled back.
  if (platform::FileExists(path)) return false;
  const std::u16string journal = JournalOf(path);
  if (platform::FileExists(journal.c_str())) platform::DeleteFileAt(journal.c_str());
  return !platform::FileExists(journal.c_str());
}

}  // namespace kelm
