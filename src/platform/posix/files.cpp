// Files on POSIX. The read-only attribute of Windows is a mode without any
// write bit; it is checked by hand where Windows refuses a read-only file, so
// that root, whom the kernel lets write anything, sees the same results.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/fail_points.h"
#include "platform/files.h"
#include "platform/posix/fd.h"

namespace kelm::platform {
namespace {

using posix::Fd;
using posix::NarrowPath;

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

bool StatPath(const WChar *path, struct stat &st) {
  std::string p = NarrowPath(path);
  return !p.empty() && stat(p.c_str(), &st) == 0;
}

bool ModeIsReadOnly(mode_t mode) { return (mode & kWriteBits) == 0; }

bool ChangeMode(const WChar *path, mode_t mode) {
  std::string p = NarrowPath(path);
  return !p.empty() && chmod(p.c_str(), mode & 07777) == 0;
}

// The rename of the kernel that fails when the target exists; where the file
// system does not offer it, a hard link (which never replaces) and the
// removal of the old name.
bool RenameNoReplace(const std::string &from, const std::string &to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  if (link(from.c_str(), to.c_str()) != 0) return false;
  if (unlink(from.c_str()) == 0) return true;
  int saved = errno;
  unlink(to.c_str());
  errno = saved;
  return false;
}

bool CopyContent(int from, int to) {
  char buf[65536];
  for (;;) {
    ssize_t n = read(from, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!posix::WriteAll(to, buf, static_cast<size_t>(n))) return false;
  }
}

struct DirCloser {
  void operator()(DIR *d) const { closedir(d); }
};

}  // namespace

bool FileExists(const WChar *path) {
  std::string p = NarrowPath(path);
  struct stat st;
  return !p.empty() && lstat(p.c_str(), &st) == 0;
}

FileKind KindOfFile(const WChar *path, FileStamp *stamp) {
  if (stamp) {
    // The stamp's look (statx) tells the kind as well.
    FileStamp found;
    if (!ReadFileStamp(path, found)) return FileKind::Missing;
    if (!found.regular) return FileKind::Other;
    *stamp = found;
    return FileKind::Regular;
  }
  struct stat st;
  if (!StatPath(path, st)) return FileKind::Missing;
  return S_ISREG(st.st_mode) ? FileKind::Regular : FileKind::Other;
}

bool CreateFolder(const WChar *path) {
  std::string p = NarrowPath(path);
  return !p.empty() && mkdir(p.c_str(), 0777) == 0;
}

bool RemoveFolder(const WChar *path) {
  std::string p = NarrowPath(path);
  return !p.empty() && rmdir(p.c_str()) == 0;
}

std::vector<std::u16string> FolderEntries(const WChar *path) {
  std::vector<std::u16string> names;
  std::string p = NarrowPath(path);
  if (p.empty()) return names;
  std::unique_ptr<DIR, DirCloser> dir(opendir(p.c_str()));
  if (!dir) return names;
  while (dirent *entry = readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(Utf8ToUtf16(name));
  }
  return names;
}

bool IsReadOnly(const WChar *path) {
  struct stat st;
  return StatPath(path, st) && ModeIsReadOnly(st.st_mode);
}

bool ClearReadOnly(const WChar *path) {
  struct stat st;
  return StatPath(path, st) && ChangeMode(path, st.st_mode | S_IWUSR);
}

bool SetReadOnly(const WChar *path) {
  struct stat st;
  return StatPath(path, st) && ChangeMode(path, st.st_mode & ~kWriteBits);
}

bool OpensForAppend(const WChar *path) {
  if (IsReadOnly(path)) return false;
  Fd fd(posix::OpenRegularFile(NarrowPath(path), O_WRONLY | O_APPEND | O_CREAT, 0666));
  return fd.ok();
}

bool ReadWholeFile(const WChar *path, std::string &bytes, size_t maxBytes) {
  bytes.clear();
  Fd fd(posix::OpenRegularFile(NarrowPath(path), O_RDONLY));
  return fd.ok() && posix::ReadAll(fd.get(), bytes, maxBytes);
}

NewFile::NewFile(const WChar *path) {
  if (ShouldFail(FailPoint::FileCreation)) {
    errno = EIO;
    return;
  }
  handle_ = posix::OpenPath(NarrowPath(path), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (handle_ < 0) handle_ = kNone;
}

NewFile::~NewFile() { Close(); }

bool NewFile::Write(const void *data, size_t size) {
  return ok() && posix::WriteAll(static_cast<int>(handle_), data, size);
}

void NewFile::Close() {
  if (ok()) close(static_cast<int>(handle_));
  handle_ = kNone;
}

bool MoveNoReplace(const WChar *from, const WChar *to) {
  std::string f = NarrowPath(from), t = NarrowPath(to);
  if (ShouldFail(FailPoint::Rename)) {
    errno = EIO;
    return false;
  }
  return !f.empty() && !t.empty() && RenameNoReplace(f, t);
}

bool CopyNoReplace(const WChar *from, const WChar *to) {
  std::string t = NarrowPath(to);
  Fd source(posix::OpenRegularFile(NarrowPath(from), O_RDONLY));
  struct stat st;
  if (!source.ok() || t.empty() || fstat(source.get(), &st) != 0) return false;
  if (ShouldFail(FailPoint::FileCreation)) {
    errno = EIO;
    return false;
  }
  Fd target(posix::OpenPath(t, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, st.st_mode & 0777));
  if (!target.ok()) return false;
  bool copied = CopyContent(source.get(), target.get()) && fchmod(target.get(), st.st_mode & 07777) == 0;
  target.Close();
  if (!copied) unlink(t.c_str());
  return copied;
}

bool ReplaceFileContent(const WChar *path, const std::string &bytes) {
  const std::string target = NarrowPath(path);
  if (target.empty()) return false;
  const std::string temporary = target + ".new";
  unlink(temporary.c_str());
  {
    Fd file(posix::OpenPath(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666));
    if (!file.ok() || !posix::WriteAll(file.get(), bytes.data(), bytes.size()) || fsync(file.get()) != 0) {
      const int saved = errno;
      unlink(temporary.c_str());
      errno = saved;
      return false;
    }
  }
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    const int saved = errno;
    unlink(temporary.c_str());
    errno = saved;
    return false;
  }
  // The rename itself reaches the disk with the folder.
  const size_t slash = target.rfind('/');
  Fd folder(posix::OpenPath(slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash),
                            O_RDONLY | O_DIRECTORY));
  if (folder.ok()) fsync(folder.get());
  return true;
}

bool DeleteFileAt(const WChar *path) {
  std::string p = NarrowPath(path);
  struct stat st;
  if (p.empty() || lstat(p.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    errno = EACCES;
    return false;
  }
  if (S_ISREG(st.st_mode) && ModeIsReadOnly(st.st_mode)) {
    errno = EACCES;
    return false;
  }
  return unlink(p.c_str()) == 0;
}

bool MakeSymbolicLink(const WChar *target, const WChar *linkPath) {
  std::string t = NarrowPath(target), l = NarrowPath(linkPath);
  return !t.empty() && !l.empty() && symlink(t.c_str(), l.c_str()) == 0;
}

}  // namespace kelm::platform
