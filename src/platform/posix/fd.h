// File descriptors and paths for the POSIX side of the platform layer.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/text.h"

namespace kelm::platform::posix {

// The UTF-8 form of a path; empty for a null path.
std::string NarrowPath(const WChar *path);

// The identity of a file (FileStamp::identity) from its inode and device.
inline uint64_t FileIdentity(uint64_t inode, dev_t device) {
  return inode ^ (static_cast<uint64_t>(device) << 40);
}

// Owns one file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  bool ok() const { return fd_ >= 0; }
  int get() const { return fd_; }
  void Close();
  // Owns fd in place of the one held so far.
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  // Gives the descriptor up to the caller.
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Opens with the flags (O_CLOEXEC added) and mode, retrying on EINTR.
int OpenPath(const std::string &path, int flags, unsigned mode = 0);

// Opens an existing regular file (or, with O_CREAT, makes one) so that a
// FIFO or a device at the path can neither block nor be used: the open does
// not wait (O_NONBLOCK, cleared again afterwards) and anything that fstat does
// not show as a regular file is closed again with EACCES, as Windows refuses
// a folder. An open that may write or create follows links only by the rule
// of protected links (protected_links.h), never a link at the last name
// that the rule refuses. -1 on failure, errno set.
int OpenRegularFile(const std::string &path, int flags, unsigned mode = 0);

// Writes all bytes, retrying on EINTR and short writes.
bool WriteAll(int fd, const void *data, size_t size);
// Reads to the end of the file; fails with EFBIG beyond maxBytes.
bool ReadAll(int fd, std::string &bytes, size_t maxBytes = static_cast<size_t>(-1));

}  // namespace kelm::platform::posix
