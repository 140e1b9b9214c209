// What stands in the way of this account reading the database, writing it,
// or taking its cross-process lock, in words for a message (the system's own
// reason: "permission denied", "read-only file system", ...). Found without
// waiting for anything and without making anything.
#pragma once

#include <optional>
#include <string>

#include "common/text.h"

namespace kelm::platform {

struct AccessTrouble {
  std::string where;  // the file or folder in the way (UTF-8)
  std::string why;    // lower case, no full stop
};

// Why this account cannot read the file at path (or reach it through its
// folder); none when it can, and when nothing is there to read.
std::optional<AccessTrouble> ReadTrouble(const WChar *path);

// Why this account cannot write the file at path, or make files in its
// folder, where the engine puts the file's journal (or the file itself
// when it is missing); none when it can, as far as the system tells.
std::optional<AccessTrouble> WriteTrouble(const WChar *path);

struct LockTrouble : AccessTrouble {
  bool inFolder = false;      // the lock is a file in a folder (POSIX)
  bool folderChosen = false;  // that folder was named by KELMEVTLOG_LOCK_DIR
  bool atFile = false;        // where is the lock file itself, not its folder
};

// Why this account cannot make or open the cross-process lock of that name
// that guards the file; none when it can.
std::optional<LockTrouble> FindLockTrouble(const WChar *lockName, const WChar *guardedFile);

}  // namespace kelm::platform
