#include "platform/file_start.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/posix/fd.h"

namespace kelm::platform {
namespace {

struct DirCloser {
  void operator()(DIR *dir) const { closedir(dir); }
};

// The descriptor number of a name in /proc/self/fd; -1 for "." and "..".
int DescriptorOf(const char *name) {
  char *end = nullptr;
  errno = 0;
  const long fd = std::strtol(name, &end, 10);
  return end != name && *end == 0 && errno == 0 && fd >= 0 && fd <= 0x7fffffff ? static_cast<int>(fd) : -1;
}

bool ReadAt(int fd, void *bytes, size_t size) {
  ssize_t n;
  do {
    n = pread(fd, bytes, size, 0);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(size);
}

}  // namespace

// A descriptor open for writing only, or on another file, fails its read or
// its look and the next one is tried.
bool ReadStartOfOpenFile(const WChar * /*path*/, uint64_t identity, void *bytes, size_t size) {
  if (identity == 0) return false;
  std::unique_ptr<DIR, DirCloser> dir(opendir("/proc/self/fd"));
  if (!dir) return false;
  const int own = dirfd(dir.get());
  while (const dirent *entry = readdir(dir.get())) {
    const int fd = DescriptorOf(entry->d_name);
    if (fd < 0 || fd == own) continue;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        posix::FileIdentity(st.st_ino, st.st_dev) != identity)
      continue;
    if (ReadAt(fd, bytes, size)) return true;
  }
  return false;
}

}  // namespace kelm::platform
