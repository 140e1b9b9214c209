// File descriptors and paths for the POSIX side of the platform layer.
#pragma once

#include <cstddef>
#include <string>

#include "common/text.h"

namespace kelm::platform::posix {

// The UTF-8 form of a path; empty for a null path.
std::string NarrowPath(const WChar *path);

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

 private:
  int fd_ = -1;
};

// Opens with the flags (O_CLOEXEC added) and mode, retrying on EINTR.
int OpenPath(const std::string &path, int flags, unsigned mode = 0);

// Writes all bytes, retrying on EINTR and short writes.
bool WriteAll(int fd, const void *data, size_t size);
// Reads to the end of the file.
bool ReadAll(int fd, std::string &bytes);

}  // namespace kelm::platform::posix
