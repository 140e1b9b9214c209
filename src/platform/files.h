// Files and folders. Paths are UTF-16; on POSIX they are converted to UTF-8.
// A null or empty path fails every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/text.h"

namespace kelm::platform {

// True when anything (file, folder, link) exists at the path.
bool FileExists(const WChar *path);

// One level of folder creation (CreateDirectoryW / mkdir). False when it was
// not made, also when it exists.
bool CreateFolder(const WChar *path);
// Removes an empty folder.
bool RemoveFolder(const WChar *path);
// The names in a folder, without "." and ".."; empty when it cannot be read.
std::vector<std::u16string> FolderEntries(const WChar *path);

// The read-only attribute. On POSIX: the mode has no write bit at all (this
// holds for root too); clearing adds the owner's write bit, setting removes
// every write bit.
bool IsReadOnly(const WChar *path);
bool ClearReadOnly(const WChar *path);
bool SetReadOnly(const WChar *path);

// True when the file opens for appending (fopen mode "a"), which also creates
// a missing file; the content is not changed. A read-only file fails.
bool OpensForAppend(const WChar *path);

// The whole content of a file.
bool ReadWholeFile(const WChar *path, std::string &bytes);

// A file created exclusively for writing: fails if the name exists; on POSIX
// a symbolic link is never followed.
class NewFile {
 public:
  explicit NewFile(const WChar *path);
  ~NewFile();
  NewFile(const NewFile &) = delete;
  NewFile &operator=(const NewFile &) = delete;
  bool ok() const { return handle_ != kNone; }
  // Writes all of data; false when the file is closed or a write failed.
  bool Write(const void *data, size_t size);
  void Close();

 private:
  static constexpr intptr_t kNone = -1;
  intptr_t handle_ = kNone;
};

// Renames; never replaces an existing target.
bool MoveNoReplace(const WChar *from, const WChar *to);
// Copies content and attributes; fails when the target exists.
bool CopyNoReplace(const WChar *from, const WChar *to);
// Deletes a file; a read-only file is not deleted (as DeleteFileW refuses it).
bool DeleteFileAt(const WChar *path);

// Makes a symbolic link at linkPath to target (for tests; Windows may refuse
// it without the privilege).
bool MakeSymbolicLink(const WChar *target, const WChar *linkPath);

}  // namespace kelm::platform
