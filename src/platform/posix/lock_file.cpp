#include "platform/posix/lock_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/posix/protected_links.h"

namespace kelm::platform::posix {
namespace {

constexpr mode_t kEveryoneWrites = S_IWOTH;

// The folder of a path: everything before its last '/' ("/" for a file at
// the root, "." for a bare name).
std::string FolderOf(const std::string &file) {
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

// Read and write for the owner and the group where each may write the
// folder; nothing for the others.
mode_t ModeForFolder(mode_t folderMode) {
  mode_t mode = 0;
  if (folderMode & S_IWUSR) mode |= S_IRUSR | S_IWUSR;
  if (folderMode & S_IWGRP) mode |= S_IRGRP | S_IWGRP;
  return mode;
}

// Opens the file if it is there, else creates it exclusively. Opening first
// keeps a file made by another account usable where the kernel refuses
// O_CREAT on other users' files in sticky folders (protected_regular). The
// open never waits: a FIFO at the name is refused below, not waited on. The
// folder is reached by the rule of protected links, as the database's is.
int OpenOrCreate(const std::string &path, mode_t mode) {
  for (;;) {
    int fd = OpenByRule(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
    if (errno != ENOENT) return -1;
    fd = OpenByRule(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    if (fd >= 0) {
      fchmod(fd, mode);  // whatever our umask
      return fd;
    }
    if (errno != EEXIST && errno != EINTR) return -1;
    // Another process made it meanwhile: open that one.
  }
}

// A plain file with one name only: never a device, a folder, or a hard link
// that another account planted onto some file of ours.
bool IsPlainFile(const struct stat &st) { return S_ISREG(st.st_mode) && st.st_nlink == 1; }

// The same for the file behind the descriptor, and notes which file it is.
bool IsPlainFile(LockFile &file) {
  struct stat st {};
  if (fstat(file.fd, &st) != 0 || !IsPlainFile(st)) return false;
  file.device = st.st_dev;
  file.inode = st.st_ino;
  return true;
}

// Nothing at the path yet, or a plain file.
bool PlainOrMissing(const std::string &path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  return IsPlainFile(st);
}

// The path still names the file behind the descriptor (it was not removed
// or replaced).
bool PathNamesFile(const std::string &path, const LockFile &file) {
  struct stat byPath {};
  return lstat(path.c_str(), &byPath) == 0 && byPath.st_dev == file.device &&
         byPath.st_ino == file.inode;
}

bool LockWholeFile(int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  whole.l_start = 0;
  whole.l_len = 0;
  for (;;) {
    if (fcntl(fd, F_OFD_SETLKW, &whole) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

LockPlace LockFilePlace(const WChar *name, const WChar *guardedFile) {
  LockPlace place;
  if (!name || !*name) return place;
  const char *chosen = std::getenv("KELMEVTLOG_LOCK_DIR");
  std::string &folder = place.folder;
  place.folderFromEnvironment = chosen && *chosen;
  if (place.folderFromEnvironment)
    folder = chosen;
  else if (guardedFile && *guardedFile)
    folder = FolderOf(Utf16ToUtf8(guardedFile));
  const auto refuse = [&place](LockPlaceTrouble trouble) {
    place.untrusted = true;
    place.trouble = trouble;
    return place;
  };
  struct stat st {};
  if (folder.empty() || stat(folder.c_str(), &st) != 0) return refuse(LockPlaceTrouble::NoFolder);
  if (!S_ISDIR(st.st_mode)) return refuse(LockPlaceTrouble::NotAFolder);
  if (st.st_mode & kEveryoneWrites) return refuse(LockPlaceTrouble::EveryoneWrites);
  std::string file = Utf16ToUtf8(name);
  for (char &ch : file)
    if (ch == '\\' || ch == '/') ch = '-';
  const std::string path = folder + "/kelmevtlog-" + file + ".lock";
  if (!PlainOrMissing(path)) {
    place.refusedFile = path;
    return refuse(LockPlaceTrouble::NotAPlainFile);
  }
  place.path = path;
  place.mode = guardedFile && *guardedFile ? ModeForFolder(st.st_mode) : 0666;
  return place;
}

bool LockFileWait(const std::string &path, unsigned mode, LockFile &file) {
  for (;;) {
    if (file.fd < 0) {
      file.fd = OpenOrCreate(path, static_cast<mode_t>(mode));
      if (file.fd < 0 || !IsPlainFile(file)) {
        CloseLockFile(file);
        return false;
      }
    }
    if (!LockWholeFile(file.fd)) {
      CloseLockFile(file);
      return false;
    }
    if (PathNamesFile(path, file)) return true;
    // We waited on a file that is no longer the lock file: the others now
    // meet at the file the path names, so lock that one instead.
    CloseLockFile(file);
  }
}

void UnlockFile(const LockFile &file) {
  if (file.fd < 0) return;
  // Unlocked explicitly: the descriptor stays open, and a child forked
  // meanwhile shares the description.
  struct flock whole {};
  whole.l_type = F_UNLCK;
  whole.l_whence = SEEK_SET;
  fcntl(file.fd, F_OFD_SETLK, &whole);
}

void CloseLockFile(LockFile &file) {
  if (file.fd >= 0) close(file.fd);
  file = LockFile{};
}

}  // namespace kelm::platform::posix
