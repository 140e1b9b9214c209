/*
 * Sends stray stdout text to standard error while the object lives; Write reaches the original
 * output through a kept duplicate.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/posix/fd.h"
#include "platform/program_output.h"

namespace kelm::platform {

ProgramOutput::ProgramOutput() {
  std::fflush(stdout);
  // The minimum of 3 keeps the copy off descriptors 0 to 2, even if one is closed.
  const int kept = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (kept < 0) return;
  if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    close(kept);
    return;
  }
  fd_ = kept;
}

ProgramOutput::~ProgramOutput() {
  if (fd_ < 0) return;
  // Text still buffered must leave before descriptor 1 is switched back, or it would land in the
  // real output.
  std::fflush(stdout);
  dup2(fd_, STDOUT_FILENO);
  close(fd_);
}

bool ProgramOutput::Write(const char *data, size_t size) {
  if (fd_ < 0) return std::fwrite(data, 1, size, stdout) == size && std::fflush(stdout) == 0;
  return posix::WriteAll(fd_, data, size);
}

}  // namespace kelm::platform
