/*
 * Reads the head of a file, testing the open descriptor for a regular file, so that the test and
 * the reads concern the same file.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kelmlog/platform/file_start.h"
#include "platform/posix/fd.h"

namespace kelm::platform {

bool ReadFileStart(const WChar *path, size_t count, std::string &bytes) {
  const std::string narrow = posix::NarrowPath(path);
  if (narrow.empty()) return false;
  // O_NONBLOCK: a FIFO at the path must not hang the open.
  posix::Fd fd(posix::OpenPath(narrow, O_RDONLY | O_NONBLOCK));
  struct stat st {};
  if (!fd.ok() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  bytes.assign(count, '\0');
  size_t got = 0;
  while (got < count) {
    const ssize_t n = read(fd.get(), &bytes[got], count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A file shorter than count is no failure: 5 bytes with count 16 leave bytes 5 long.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return true;
}

}  // namespace kelm::platform
