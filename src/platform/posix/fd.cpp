/*
 * Opens, reads and writes through descriptors, repeating a call that a signal interrupted.
 * OpenRegularFile picks one of two openers by the flags and holds the result in an Fd, so each
 * failed check closes it.
 */
#include "platform/posix/fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/protected_links.h"

namespace kelm::platform::posix {

std::string NarrowPath(const WChar *path) { return path ? Utf16ToUtf8(path) : std::string(); }

void Fd::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

int OpenPath(const std::string &path, int flags, unsigned mode) {
  if (path.empty()) {
    errno = ENOENT;
    return -1;
  }
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int OpenRegularFile(const std::string &path, int flags, unsigned mode) {
  const bool mayWrite = (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
  flags |= O_NONBLOCK | O_NOCTTY;
  Fd fd(mayWrite ? OpenByRule(path, flags, mode) : OpenPath(path, flags, mode));
  if (!fd.ok()) return -1;
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = EACCES;
    return -1;
  }
  // Clears only O_NONBLOCK; other status flags, such as O_APPEND, stay set.
  const int status = fcntl(fd.get(), F_GETFL);
  if (status < 0 || fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return -1;
  // Without Release the destructor would close the descriptor being returned.
  return fd.Release();
}

bool WriteAll(int fd, const void *data, size_t size) {
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    // A zero return counts as failure too, since retrying it could loop forever.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, std::string &bytes, size_t maxBytes) {
  bytes.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    // bytes never grows past maxBytes, so the subtraction cannot wrap. With maxBytes 10 and 8
    // bytes held, 2 more fit and 3 fail, leaving the 8 in place.
    if (static_cast<size_t>(n) > maxBytes - bytes.size()) {
      errno = EFBIG;
      return false;
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace kelm::platform::posix
