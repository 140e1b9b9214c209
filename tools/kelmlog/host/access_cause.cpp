#include "kelmlog/host/access_cause.h"

#include "common/buffer_sizes.h"
#include "common/text.h"
#include "db/database.h"
#include "kelmlog/platform/access_trouble.h"

namespace kelmlog {
namespace {

std::string LockCause(const kelm::platform::LockTrouble &trouble) {
  const std::string lock = "the database's cross-process lock";
  if (!trouble.inFolder) return lock + " (" + trouble.where + ") cannot be used: " + trouble.why;
  std::string text = trouble.atFile ? lock + " " + trouble.where + " cannot be used: "
                                    : lock + " cannot be made in " + trouble.where +
                                          (trouble.folderChosen ? " (KELMEVTLOG_LOCK_DIR)" : "") + ": ";
  return text + trouble.why +
         "; every writer takes that lock: set KELMEVTLOG_LOCK_DIR to a folder that the accounts that write the "
         "database may write, and no other account";
}

}  // namespace

std::string WriteAccessCause(const std::u16string &dbPath) {
  if (dbPath.empty()) return {};
  std::string causes;
  kelm::WChar name[kelm::kPathChars] = {};
  kelm::MakeMutexName(kelm::kDbMutexBaseName, name, kelm::kPathChars);
  if (const auto lock = kelm::platform::FindLockTrouble(name, dbPath.c_str())) causes = LockCause(*lock);
  if (const auto file = kelm::platform::WriteTrouble(dbPath.c_str()))
    causes += (causes.empty() ? "" : "; and ") + std::string("this account may not write ") + file->where + ": " +
              file->why +
              " (writing needs the right to write the database and to make files in its folder, where its journal "
              "lies)";
  return causes;
}

std::string ReadAccessCause(const std::u16string &dbPath) {
  const auto file = kelm::platform::ReadTrouble(dbPath.c_str());
  if (!file) return {};
  return "this account may not read " + file->where + ": " + file->why +
         "; reading needs the right to read the database and to search its folder";
}

}  // namespace kelmlog
