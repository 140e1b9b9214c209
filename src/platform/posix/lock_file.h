// The lock file behind a named lock on POSIX: one file per lock name, locked
// with an open-file-description lock. The kernel drops such a lock when the
// last descriptor of its open file description closes, so a holder that dies
// (killed or not) gives the lock up at once.
#pragma once

#include <string>

#include "common/text.h"

namespace kelm::platform::posix {

// kelmevtlog-<name>.lock, with every '\' and '/' of the name turned into '-',
// in the folder named by KELMEVTLOG_LOCK_DIR, else /dev/shm, else /tmp.
// Empty when the name is empty.
std::string LockFilePath(const WChar *name);

// Opens the lock file (creating it with mode 0666) and takes its write lock,
// waiting without a time limit. Returns the descriptor that holds the lock,
// or -1 when the file cannot be used.
int LockFileWait(const std::string &path);

// Drops the lock and closes the descriptor.
void UnlockFile(int fd);

}  // namespace kelm::platform::posix
