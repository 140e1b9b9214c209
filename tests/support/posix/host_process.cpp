#include "support/host_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "common/text.h"

extern char **environ;

namespace kelm::test {

size_t ThreadCount() {
  std::error_code ec;
  size_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end;
       it.increment(ec))
    ++count;
  return count;
}

void RaiseHostException() { throw std::runtime_error("raised by the host"); }

}  // namespace kelm::test
