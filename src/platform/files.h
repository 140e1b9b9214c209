// Files and folders. Paths are UTF-16; on POSIX they are converted to UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/text.h"

namespace kelm::platform {

bool FileExists(const WChar *path);

// One level of folder creation (CreateDirectoryW / mkdir). False when it was
// not made, also when it exists.
bool CreateFolder(const WChar *path);

// The read-only attribute. On POSIX: the mode has no write bit; clearing adds
// the owner's write bit.
bool IsReadOnly(const WChar *path);
bool ClearReadOnly(const WChar *path);

// True when the file opens for appending (fopen mode "a"); it is not changed.
bool OpensForAppend(const WChar *path);

// A file created exclusively for writing: fails if the name exists; on POSIX
// a symbolic link is never followed.
class NewFile {
 public:
  explicit NewFile(const WChar *path);
  ~NewFile();
  NewFile(const NewFile &) = delete;
  NewFile &operator=(const NewFile &) = delete;
  bool ok() const { return handle_ != kNone; }
  bool Write(const void *data, size_t size);
  void Close();

 private:
  static constexpr intptr_t kNone = -1;
  intptr_t handle_ = kNone;
};

// Renames; never replaces an existing target.
bool MoveNoReplace(const WChar *from, const WChar *to);
// Copies; fails when the target exists.
bool CopyNoReplace(const WChar *from, const WChar *to);
bool DeleteFileAt(const WChar *path);

}  // namespace kelm::platform
