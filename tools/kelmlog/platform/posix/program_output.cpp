#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <system_error>

#include "platform/posix/fd.h"
#include "kelmlog/platform/program_output.h"

namespace kelm::platform {

// Descriptor 1 becomes the writing end of a pipe, whose only holder it is:
// restoring descriptor 1 ends the pipe and with it the relay.
void ProgramOutput::StartRelay() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  if (dup2(ends[1], STDOUT_FILENO) < 0) {
    close(ends[0]);
    close(ends[1]);
    return;
  }
  close(ends[1]);
  const int readEnd = ends[0];
  try {
    relay_ = std::make_unique<OutputRelay>(
        [readEnd](char *buffer, size_t size) -> long {
          for (;;) {
            const ssize_t n = read(readEnd, buffer, size);
            if (n >= 0 || errno != EINTR) return static_cast<long>(n);
          }
        },
        [](const char *data, size_t size) { static_cast<void>(posix::WriteAll(STDERR_FILENO, data, size)); },
        [](const char *data, size_t size) {
          std::fflush(stdout);  // what the C runtime holds goes before the marker
          static_cast<void>(posix::WriteAll(STDOUT_FILENO, data, size));
        });
  } catch (const std::exception &) {  // no thread: standard error itself
    dup2(STDERR_FILENO, STDOUT_FILENO);
    close(readEnd);
    return;
  }
  readEnd_ = readEnd;
}

ProgramOutput::ProgramOutput() {
  std::fflush(stdout);
  const int kept = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (kept < 0) return;
  StartRelay();
  if (!relay_ && dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    close(kept);
    return;
  }
  fd_ = kept;
}

ProgramOutput::~ProgramOutput() {
  if (fd_ < 0) return;
  std::fflush(stdout);
  dup2(fd_, STDOUT_FILENO);
  relay_.reset();  // the pipe has ended: the relay passes on the rest and stops
  if (readEnd_ >= 0) close(static_cast<int>(readEnd_));
  close(fd_);
}

bool ProgramOutput::Write(const char *data, size_t size) {
  if (fd_ < 0) return std::fwrite(data, 1, size, stdout) == size && std::fflush(stdout) == 0;
  return posix::WriteAll(fd_, data, size);
}

}  // namespace kelm::platform
