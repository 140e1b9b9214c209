#include "platform/posix/lock_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kelm::platform::posix {
namespace {

bool IsFolder(const char *path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string LockFolder() {
  const char *chosen = std::getenv("KELMEVTLOG_LOCK_DIR");
  if (chosen && *chosen) return chosen;
  return IsFolder("/dev/shm") ? "/dev/shm" : "/tmp";
}

// Opens the file if it is there, else creates it exclusively. Opening first
// keeps a file made by another account usable where the kernel refuses
// O_CREAT on other users' files in sticky folders (protected_regular).
int OpenOrCreate(const std::string &path) {
  for (;;) {
    int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
    if (errno != ENOENT) return -1;
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fchmod(fd, 0666);  // every account shares the lock, whatever our umask
      return fd;
    }
    if (errno != EEXIST && errno != EINTR) return -1;
    // Another process made it meanwhile: open that one.
  }
}

// A plain file with one name only: never a device, a folder, or a hard link
// that another account planted onto some file of ours. Notes which file it is.
bool IsPlainFile(LockFile &file) {
  struct stat st {};
  if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return false;
  file.device = st.st_dev;
  file.inode = st.st_ino;
  return true;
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

std::string LockFilePath(const WChar *name) {
  if (!name || !*name) return {};
  std::string file = Utf16ToUtf8(name);
  for (char &ch : file)
    if (ch == '\\' || ch == '/') ch = '-';
  return LockFolder() + "/kelmevtlog-" + file + ".lock";
}

bool LockFileWait(const std::string &path, LockFile &file) {
  // A descriptor inherited over fork shares the parent's lock: never used.
  if (file.fd >= 0 && file.opener != getpid()) CloseLockFile(file);
  for (;;) {
    if (file.fd < 0) {
      file.fd = OpenOrCreate(path);
      file.opener = getpid();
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
