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

struct ChildProcess::State {
  pid_t pid = -1;
  int exitCode = -1;
  bool waited = false;
};

ChildProcess::ChildProcess(const std::u16string &program, const std::vector<std::string> &arguments)
    : state_(std::make_unique<State>()) {
  const std::string path = Utf16ToUtf8(program);
  std::vector<std::string> words{path};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) == 0) state_->pid = pid;
}

ChildProcess::~ChildProcess() { Wait(); }

bool ChildProcess::started() const { return state_->pid > 0; }

int ChildProcess::Wait() {
  if (state_->waited || state_->pid <= 0) return state_->exitCode;
  state_->waited = true;
  int status = 0;
  while (waitpid(state_->pid, &status, 0) < 0) {
  }
  state_->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return state_->exitCode;
}

void RaiseHostException() { throw std::runtime_error("raised by the host"); }

}  // namespace kelm::test
