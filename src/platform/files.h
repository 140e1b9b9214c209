// Files and folders. Paths are UTF-16; on POSIX they are converted to UTF-8.
// A null or empty path fails every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/file_probe.h"

namespace kelm::platform {

// True when anything (file, folder, link) exists at the path.
bool FileExists(const WChar *path);

// What the path names, a link followed: nothing, a regular file, or anything
// else (a folder, a device, a FIFO, a socket, a pipe), which the library
// never opens, replaces or deletes as a file of its own.
// With `stamp`, a regular file's stamp comes from the same look (the file is
// not opened again); it stays as it was when the system gives none.
enum class FileKind { Missing, Regular, Other };
FileKind KindOfFile(const WChar *path, FileStamp *stamp = nullptr);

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
// a missing file; the content is not changed. A read-only file fails, and so
// does anything that is not a regular file.
bool OpensForAppend(const WChar *path);

// The whole content of a regular file; false for anything else, and for a
// file longer than maxBytes.
bool ReadWholeFile(const WChar *path, std::string &bytes, size_t maxBytes = static_cast<size_t>(-1));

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
// Copies a regular file's content and attributes; fails when the target
// exists.
bool CopyNoReplace(const WChar *from, const WChar *to);
// Deletes a regular file (on POSIX also a symbolic link, never what it
// names); a read-only file is not deleted (as DeleteFileW refuses it), nor
// anything else.
bool DeleteFileAt(const WChar *path);

// Puts bytes in place of the file's content in one step: they go to a new
// file beside it (the path with ".new" added; one left over from before is
// removed first), flushed to the disk, which is then renamed over the path.
// A reader, or a crash at any moment, finds the old content or the new one,
// never a part. The path may name no file yet.
bool ReplaceFileContent(const WChar *path, const std::string &bytes);

// Makes a symbolic link at linkPath to target (for tests; Windows may refuse
// it without the privilege).
bool MakeSymbolicLink(const WChar *target, const WChar *linkPath);

}  // namespace kelm::platform
