#include "support/host_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

bool ChildProcess::WaitFor(int milliseconds) {
  if (state_->waited || state_->pid <= 0) return true;
  for (int waited = 0;; waited += 5) {
    int status = 0;
    pid_t r = waitpid(state_->pid, &status, WNOHANG);
    if (r == state_->pid) {
      state_->waited = true;
      state_->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return true;
    }
    if (r < 0 && errno != EINTR) return true;
    if (waited >= milliseconds) return false;
    usleep(5000);
  }
}

void ChildProcess::Kill() {
  if (state_->waited || state_->pid <= 0) return;
  kill(state_->pid, SIGKILL);
  Wait();
}

int ChildProcess::Wait() {
  if (state_->waited || state_->pid <= 0) return state_->exitCode;
  state_->waited = true;
  int status = 0;
  while (waitpid(state_->pid, &status, 0) < 0) {
  }
  state_->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return state_->exitCode;
}

bool LimitFileSize(uint64_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit {};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  limit.rlim_cur = bytes == 0 ? limit.rlim_max : static_cast<rlim_t>(bytes);
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

void RaiseHostException() { throw std::runtime_error("raised by the host"); }

}  // namespace kelm::test
