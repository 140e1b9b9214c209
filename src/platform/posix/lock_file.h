// The lock file behind a named lock on POSIX: one file per lock name, locked
// with an open-file-description lock. The kernel drops such a lock when the
// last descriptor of its open file description closes, so a holder that dies
// (killed or not) gives the lock up at once.
#pragma once

#include <sys/types.h>

#include <string>

#include "common/text.h"

namespace kelm::platform::posix {

// kelmevtlog-<name>.lock, with every '\' and '/' of the name turned into '-',
// in the folder named by KELMEVTLOG_LOCK_DIR, else /dev/shm, else /tmp.
// Empty when the name is empty.
std::string LockFilePath(const WChar *name);

// A lock file kept open between holds, so that taking the lock again costs
// the lock itself and one look at the path, not an open, checks and a close.
struct LockFile {
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  pid_t opener = 0;  // a child made by fork shares the parent's lock through fd
};

// Takes the write lock of the file at path, waiting without a time limit.
// The kept descriptor is used while it belongs to this process and the path
// still names its file; otherwise the file is opened afresh (creating it with
// mode 0666) and checked: a plain file of one link, never a device, a folder
// or a link. False when the file cannot be used (nothing is kept then).
[[nodiscard]] bool LockFileWait(const std::string &path, LockFile &file);

// Drops the lock; the descriptor stays open for the next hold.
void UnlockFile(const LockFile &file);

// Closes the kept descriptor.
void CloseLockFile(LockFile &file);

}  // namespace kelm::platform::posix
