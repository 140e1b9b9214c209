// The lock file behind a named lock on POSIX: one file per lock name, locked
// with an open-file-description lock. The kernel drops such a lock when the
// last descriptor of its open file description closes, so a holder that dies
// (killed or not) gives the lock up at once.
#pragma once

#include <sys/types.h>

#include <string>

#include "common/text.h"

namespace kelm::platform::posix {

// Why a place was refused.
enum class LockPlaceTrouble {
  None,
  NoFolder,        // no folder chosen, or the chosen one cannot be found
  NotAFolder,      // the chosen name is something else
  EveryoneWrites,  // every account may write the folder
  NotAPlainFile,   // something at the lock file's name that is no plain file
};

// Where a lock lives and the mode its file is made with.
struct LockPlace {
  std::string path;  // empty: no usable place
  unsigned mode = 0;
  bool untrusted = false;  // refused because others could block or replace it
  LockPlaceTrouble trouble = LockPlaceTrouble::None;
  std::string folder;                  // the folder looked at (may be empty)
  bool folderFromEnvironment = false;  // named by KELMEVTLOG_LOCK_DIR
  std::string refusedFile;             // what is at the name, for NotAPlainFile
};

// kelmevtlog-<name>.lock, with every '\' and '/' of the name turned into '-'.
// Its folder is the one named by KELMEVTLOG_LOCK_DIR, else the folder of the
// guarded file (the database), which every process that uses that file
// shares. A folder that every account may write (sticky or not) is refused:
// another account could make the name first and hold it, or replace it. The
// file is made readable and writable for exactly those classes (owner,
// group) that may write the folder, since whoever can open it can hold it;
// without a guarded file (tests of the lock itself) it is open to all.
// Something at the name that is not a plain file of one link is refused.
LockPlace LockFilePlace(const WChar *name, const WChar *guardedFile);

// A lock file kept open between holds, so that taking the lock again costs
// the lock itself and one look at the path, not an open, checks and a close.
struct LockFile {
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
};

// Takes the write lock of the file at path, waiting without a time limit.
// The kept descriptor is used while the path still names its file (a child
// made by fork closes it first: it shares the parent's lock); otherwise the file is opened afresh (creating it with
// the mode) and checked: a plain file of one link, never a device, a folder
// or a link. False when the file cannot be used (nothing is kept then).
[[nodiscard]] bool LockFileWait(const std::string &path, unsigned mode, LockFile &file);

// Drops the lock; the descriptor stays open for the next hold.
void UnlockFile(const LockFile &file);

// Closes the kept descriptor.
void CloseLockFile(LockFile &file);

}  // namespace kelm::platform::posix
