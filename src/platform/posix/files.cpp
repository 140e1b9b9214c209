// Files on POSIX. The read-only attribute of Windows is a mode without any
// write bit; it is checked by hand where Windows refuses a read-only file, so
// that root, whom the kernel lets write anything, sees the same results.
//
// Whatever makes, changes, renames or deletes a file reaches it by the rule
// of protected links (protected_links.h), acting on the folder it opened
// rather than on the path again; reads and looks follow links as they are.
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
#include "platform/posix/protected_links.h"

namespace kelm::platform {
namespace {

using posix::Fd;
using posix::NarrowPath;
using posix::PlacedName;
using posix::Walk;

// A file counts as read-only when none of these is set: 0444 is, 0464 is not.
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

bool StatPath(const WChar *path, struct stat &st) {
  std::string p = NarrowPath(path);
  return !p.empty() && stat(p.c_str(), &st) == 0;
}

bool ModeIsReadOnly(mode_t mode) { return (mode & kWriteBits) == 0; }

// The name itself, never followed, in the folder that the rule reached.
bool PlaceName(const WChar *path, PlacedName &place) {
  return posix::PlaceByRule(NarrowPath(path), place, false) == Walk::kDone;
}

// The mode of the regular file at the path, changed by change(mode) on the
// opened file itself, not by name: a link the rule refuses is not followed.
template <class Change>
bool ChangeModeOfFile(const WChar *path, Change change) {
  Fd fd(posix::OpenByRule(NarrowPath(path), O_RDONLY | O_NONBLOCK | O_NOCTTY));
  struct stat st;
  if (!fd.ok() || fstat(fd.get(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EACCES;
    return false;
  }
  const mode_t mode = change(st.st_mode) & 07777;
  return mode == (st.st_mode & 07777) || fchmod(fd.get(), mode) == 0;
}

// The rename of the kernel that fails when the target exists; where the file
// system does not offer it, a hard link (which never replaces) and the
// removal of the old name.
bool RenameNoReplace(int f, const char *fn, int t, const char *tn) {
  if (renameat2(f, fn, t, tn, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  if (linkat(f, fn, t, tn, 0) != 0) return false;
  if (unlinkat(f, fn, 0) == 0) return true;
  int saved = errno;
  unlinkat(t, tn, 0);
  errno = saved;
  return false;
}

// A regular file (never read-only, as DeleteFileW refuses it) or a symbolic
// link, never what it names, removed from the folder.
bool RemoveFileOrLink(int folder, const char *name) {
  struct stat st;
  if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    errno = EACCES;
    return false;
  }
  if (S_ISREG(st.st_mode) && ModeIsReadOnly(st.st_mode)) {
    errno = EACCES;
    return false;
  }
  return unlinkat(folder, name, 0) == 0;
}

// One name of a folder: no separator, not "." or "..".
bool OneName(const std::string &name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  return true;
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

// lstat looks at the link itself, so a dangling link exists here while KindOfFile reports Missing.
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
  PlacedName place;
  return PlaceName(path, place) && mkdirat(place.folder.get(), place.name.c_str(), 0777) == 0;
}

bool RemoveFolder(const WChar *path) {
  PlacedName place;
  return PlaceName(path, place) && unlinkat(place.folder.get(), place.name.c_str(), AT_REMOVEDIR) == 0;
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
  return ChangeModeOfFile(path, [](mode_t m) { return ModeIsReadOnly(m) ? m | S_IWUSR : m; });
}

bool SetReadOnly(const WChar *path) {
  return ChangeModeOfFile(path, [](mode_t m) { return m & ~kWriteBits; });
}

// The attribute is looked at on the opened file: opening a read-only file
// for writing changes nothing, and root may do it.
bool OpensForAppend(const WChar *path) {
  Fd fd(posix::OpenRegularFile(NarrowPath(path), O_WRONLY | O_APPEND | O_CREAT, 0666));
  struct stat st;
  return fd.ok() && fstat(fd.get(), &st) == 0 && !ModeIsReadOnly(st.st_mode);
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
  handle_ = posix::OpenByRule(NarrowPath(path), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (handle_ < 0) handle_ = kNone;
}

NewFile::NewFile(const RuledFolder &folder, const WChar *name) {
  const std::string narrow = NarrowPath(name);
  if (!folder.ok() || !OneName(narrow)) return;
  if (ShouldFail(FailPoint::FileCreation)) {
    errno = EIO;
    return;
  }
  int fd;
  do {
    fd = openat(static_cast<int>(folder.handle_), narrow.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) handle_ = fd;
}

NewFile::~NewFile() { Close(); }

bool NewFile::Write(const void *data, size_t size) {
  return ok() && posix::WriteAll(static_cast<int>(handle_), data, size);
}

void NewFile::Close() {
  if (ok()) close(static_cast<int>(handle_));
  // Forgetting the handle keeps the destructor from closing a descriptor number that may be in use
  // again.
  handle_ = kNone;
}

bool MoveNoReplace(const WChar *from, const WChar *to) {
  if (ShouldFail(FailPoint::Rename)) {
    errno = EIO;
    return false;
  }
  PlacedName f, t;
  return PlaceName(from, f) && PlaceName(to, t) &&
         RenameNoReplace(f.folder.get(), f.name.c_str(), t.folder.get(), t.name.c_str());
}

// The folder itself, a link at its last name followed by the rule too.
RuledFolder::RuledFolder(const WChar *path) {
  handle_ = posix::OpenByRule(NarrowPath(path), O_PATH | O_DIRECTORY);
  ok_ = handle_ >= 0;
}

RuledFolder::~RuledFolder() {
  if (ok_) close(static_cast<int>(handle_));
}

bool RuledFolder::Rename(const WChar *from, const WChar *to) const {
  const std::string f = NarrowPath(from), t = NarrowPath(to);
  if (!ok_ || !OneName(f) || !OneName(t)) return false;
  if (ShouldFail(FailPoint::Rename)) {
    errno = EIO;
    return false;
  }
  const int folder = static_cast<int>(handle_);
  return RenameNoReplace(folder, f.c_str(), folder, t.c_str());
}

bool RuledFolder::Remove(const WChar *name) const {
  const std::string n = NarrowPath(name);
  return ok_ && OneName(n) && RemoveFileOrLink(static_cast<int>(handle_), n.c_str());
}

// The source is read by the rule too: a copy never takes in a file that a
// planted link names.
bool CopyNoReplace(const WChar *from, const WChar *to) {
  Fd source(posix::OpenByRule(NarrowPath(from), O_RDONLY | O_NONBLOCK | O_NOCTTY));
  struct stat st;
  PlacedName t;
  if (!source.ok() || fstat(source.get(), &st) != 0 || !PlaceName(to, t)) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EACCES;
    return false;
  }
  if (ShouldFail(FailPoint::FileCreation)) {
    errno = EIO;
    return false;
  }
  const int folder = t.folder.get();
  Fd target(openat(folder, t.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777));
  if (!target.ok()) return false;
  bool copied = CopyContent(source.get(), target.get()) && fchmod(target.get(), st.st_mode & 07777) == 0;
  target.Close();
  if (!copied) unlinkat(folder, t.name.c_str(), 0);
  return copied;
}

namespace {

// Who the new content of a replacement is for: a mode set on the new file
// itself (the umask aside), and an owner to give it where one is named.
struct NewFileAccess {
  bool setMode;
  mode_t mode;
  bool setOwner;
  uid_t owner;
  gid_t group;
};

bool GiveAccess(int fd, const NewFileAccess &access) {
  if (access.setOwner && geteuid() == 0 && fchown(fd, access.owner, access.group) != 0) return false;
  return !access.setMode || fchmod(fd, access.mode) == 0;
}

bool ReplaceContent(const WChar *path, const std::string &bytes, const NewFileAccess &access) {
  PlacedName place;
  if (!PlaceName(path, place)) return false;
  const int folder = place.folder.get();
  const std::string temporary = place.name + ".new";
  unlinkat(folder, temporary.c_str(), 0);
  {
    const mode_t created = access.setMode ? 0600 : 0666;
    Fd file(openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, created));
    if (!file.ok() || !GiveAccess(file.get(), access) ||
        !posix::WriteAll(file.get(), bytes.data(), bytes.size()) || fsync(file.get()) != 0) {
      const int saved = errno;
      unlinkat(folder, temporary.c_str(), 0);
      errno = saved;
      return false;
    }
  }
  if (renameat(folder, temporary.c_str(), folder, place.name.c_str()) != 0) {
    const int saved = errno;
    unlinkat(folder, temporary.c_str(), 0);
    errno = saved;
    return false;
  }
  // The rename itself reaches the disk with the folder.
  Fd synced(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (synced.ok()) fsync(synced.get());
  return true;
}

}  // namespace

bool ReplaceFileContent(const WChar *path, const std::string &bytes) {
  return ReplaceContent(path, bytes, NewFileAccess{false, 0, false, 0, 0});
}

// Read and write for each class that may write `like`.
bool ReplaceSecretFileContent(const WChar *path, const std::string &bytes, const WChar *like) {
  struct stat st;
  if (!StatPath(like, st) || !S_ISREG(st.st_mode)) return false;
  mode_t mode = 0;
  if (st.st_mode & S_IWUSR) mode |= S_IRUSR | S_IWUSR;
  if (st.st_mode & S_IWGRP) mode |= S_IRGRP | S_IWGRP;
  if (st.st_mode & S_IWOTH) mode |= S_IROTH | S_IWOTH;
  return ReplaceContent(path, bytes, NewFileAccess{true, mode, true, st.st_uid, st.st_gid});
}

bool DeleteFileAt(const WChar *path) {
  PlacedName place;
  return PlaceName(path, place) && RemoveFileOrLink(place.folder.get(), place.name.c_str());
}

bool LinksAreProtected(const WChar *path) {
  PlacedName place;
  return posix::PlaceByRule(NarrowPath(path), place, true) != Walk::kRefused;
}

// True when no name on the way to either path is a link: each folder of the
// first and the two last names looked at without following (no file
// opened). The folders of the second are those of the first.
bool NoLinkOnTheWay(const std::string &first, const std::string &second) {
  struct stat st;
  for (size_t slash = first.find('/', 1); slash != std::string::npos; slash = first.find('/', slash + 1)) {
    if (lstat(first.substr(0, slash).c_str(), &st) != 0) return true;  // the rest is not there
    if (S_ISLNK(st.st_mode)) return false;
  }
  for (const std::string *name : {&first, &second})
    if (lstat(name->c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return false;
  return true;
}

// A look for what opens the names itself afterwards: the usual path, with
// no link on it, costs a look at each of its names; only a path with a link
// is walked through by the rule.
bool LinksAreProtected(const WChar *path, const WChar *suffix) {
  const std::string first = NarrowPath(path), second = first + NarrowPath(suffix);
  if (NoLinkOnTheWay(first, second)) return true;
  PlacedName place;
  return posix::PlaceByRule(first, place, true) != Walk::kRefused &&
         posix::PlaceByRule(second, place, true) != Walk::kRefused;
}

bool MakeSymbolicLink(const WChar *target, const WChar *linkPath) {
  std::string t = NarrowPath(target), l = NarrowPath(linkPath);
  // The target is stored as text and need not exist; a relative one is resolved from the link's
  // folder.
  return !t.empty() && !l.empty() && symlink(t.c_str(), l.c_str()) == 0;
}

}  // namespace kelm::platform
