// Files and folders. Paths are UTF-16; on POSIX they are converted to UTF-8.
// A null or empty path fails every call.
//
// The rule of protected links: what makes, changes, copies, renames or
// deletes a file follows a symbolic link (on Windows any reparse point: a
// link or a junction) on the way to it only when the link's owner is the
// caller (the effective user, and root; on Windows the caller's account, the
// Administrators and the system) or the owner of the folder that holds the
// link. Another account that may write a
// folder could have planted any other link there, to steer the caller's
// writes; such a link makes the call fail as if the file could not be
// opened. Reads and looks (FileExists, KindOfFile, IsReadOnly, ReadWholeFile)
// follow links as they are.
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
// every write bit. Clearing and setting act on the opened file, not on the
// name again, and only on a regular file; clearing a writable file is true
// and changes nothing.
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

// A folder reached once by the rule of protected links, for several calls on
// names in it (a report's creation, its rename, its deletion): each acts on
// the folder the rule reached, and the path is not walked again. POSIX: the
// folder held open; Windows: its path, checked once, and for each call only
// the name itself, and the whole path again where the name is a reparse
// point. A name is one name: one with a separator, "." or ".." fails. Not
// ok() when the path names no folder or the rule refuses a link on the way.
class RuledFolder {
 public:
  explicit RuledFolder(const WChar *path);
  ~RuledFolder();
  RuledFolder(const RuledFolder &) = delete;
  RuledFolder &operator=(const RuledFolder &) = delete;
  bool ok() const { return ok_; }
  // MoveNoReplace and DeleteFileAt (below) on names in the folder.
  bool Rename(const WChar *from, const WChar *to) const;
  bool Remove(const WChar *name) const;

 private:
  friend class NewFile;
  bool ok_ = false;
  intptr_t handle_ = -1;  // POSIX
  std::u16string path_;   // Windows: with its separator at the end
};

// A file created exclusively for writing: fails if the name exists; on POSIX
// a symbolic link is never followed.
class NewFile {
 public:
  explicit NewFile(const WChar *path);
  // The same for a name in a folder reached by the rule.
  NewFile(const RuledFolder &folder, const WChar *name);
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
// The same for a secret kept beside a file (`like`, which must exist): the
// new content is readable only by those who may write that file. POSIX: for
// each of the owner, the group and the others, read and write where `like`
// has the write bit, nothing otherwise, and the owner and group of `like`
// where the caller may give them (root); Windows: a protected ACL with full
// access for the caller's account, SYSTEM and the Administrators only.
bool ReplaceSecretFileContent(const WChar *path, const std::string &bytes, const WChar *like);

// True unless the rule refuses a link on the way to the path, its last name
// included. For what opens the file by name itself (SQLite): checked just
// before, it leaves the time between the check and that open.
bool LinksAreProtected(const WChar *path);
// The same for the path and the name beside it that `suffix` appended to
// its last name gives (a database and its journal); a path without any link
// on it costs only a look at each name where the system allows it.
bool LinksAreProtected(const WChar *path, const WChar *suffix);

// Makes a symbolic link at linkPath to target (for tests; Windows may refuse
// it without the privilege).
bool MakeSymbolicLink(const WChar *target, const WChar *linkPath);

}  // namespace kelm::platform
