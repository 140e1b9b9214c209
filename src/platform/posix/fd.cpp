#include "platform/posix/fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

bool WriteAll(int fd, const void *data, size_t size) {
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, std::string &bytes) {
  bytes.clear();
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace kelm::platform::posix
