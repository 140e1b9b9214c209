#include <fcntl.h>
#include <cerrno>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/file_probe.h"
#include "platform/posix/fd.h"

namespace kelm::platform {

bool ReadFileStamp(const WChar *path, FileStamp &stamp) {
  const std::string narrow = posix::NarrowPath(path);
  struct stat st {};
  if (narrow.empty() || stat(narrow.c_str(), &st) != 0) return false;
  stamp.size = static_cast<uint64_t>(st.st_size);
  stamp.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.identity = static_cast<uint64_t>(st.st_ino) ^ (static_cast<uint64_t>(st.st_dev) << 40);
  stamp.regular = S_ISREG(st.st_mode);
  return true;
}

bool ReadQuickFileStamp(const WChar *path, FileStamp &stamp) { return ReadFileStamp(path, stamp); }

int64_t MillisecondsSinceModified(const FileStamp &stamp) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t nanoseconds = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  return (nanoseconds - stamp.modified) / 1000000;
}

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
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return true;
}

}  // namespace kelm::platform
