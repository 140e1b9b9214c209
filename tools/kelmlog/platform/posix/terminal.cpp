#include "kelmlog/platform/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/fd.h"

extern char **environ;

namespace kelm::platform {
namespace {

bool OnPath(const std::string &program) {
  const char *path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string file = (dir.empty() ? "." : dir) + "/" + program;
    if (access(file.c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

// Ctrl-C and Ctrl-\ on the terminal are the pager's while it runs (less
// stops a search with them): were they to end this process, the shell would
// take the terminal back while the pager still reads it. What they did
// before (SIG_ERR: nothing to put back); one pager runs at a time.
using Handler = void (*)(int);
Handler keptInterrupt = SIG_ERR, keptQuit = SIG_ERR;

// Ignores them here; `defaults` gets those that the pager must get back as
// they were not ignored before.
void IgnoreInterrupts(sigset_t &defaults) {
  sigemptyset(&defaults);
  keptInterrupt = signal(SIGINT, SIG_IGN);
  keptQuit = signal(SIGQUIT, SIG_IGN);
  if (keptInterrupt != SIG_IGN) sigaddset(&defaults, SIGINT);
  if (keptQuit != SIG_IGN) sigaddset(&defaults, SIGQUIT);
}

void RestoreInterrupts() {
  if (keptInterrupt != SIG_ERR) signal(SIGINT, keptInterrupt);
  if (keptQuit != SIG_ERR) signal(SIGQUIT, keptQuit);
  keptInterrupt = keptQuit = SIG_ERR;
}

// The program's environment with the pager's variables added.
std::vector<std::string> PagerEnvironment() {
  std::vector<std::string> entries;
  for (char **entry = environ; *entry; ++entry) entries.emplace_back(*entry);
  for (const auto &[name, value] : PagerVariables()) entries.push_back(name + "=" + value);
  return entries;
}

}  // namespace

bool ColourTerminalOutput() {
  const char *term = std::getenv("TERM");
  return isatty(STDOUT_FILENO) && !(term && std::strcmp(term, "dumb") == 0) && !std::getenv("NO_COLOR");
}

Pager::Pager() {
  if (isatty(STDOUT_FILENO)) terminal_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
}

Pager::~Pager() {
  Stop();
  if (terminal_ >= 0) close(static_cast<int>(terminal_));
}

bool Pager::Start(const std::string &command) {
  if (terminal_ < 0 || running() || command.empty()) return false;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, static_cast<int>(terminal_), STDOUT_FILENO);
  const char *argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  std::vector<std::string> entries = PagerEnvironment();
  std::vector<char *> environment;
  for (std::string &entry : entries) environment.push_back(entry.data());
  environment.push_back(nullptr);
  // Ignored before the pager starts, so that none comes between.
  sigset_t defaults;
  IgnoreInterrupts(defaults);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc =
      posix_spawn(&pid, "/bin/sh", &actions, &attributes, const_cast<char *const *>(argv), environment.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[0]);
  if (rc != 0) {
    RestoreInterrupts();
    close(ends[1]);
    return false;
  }
  // A pager that its reader quits closes the pipe: the writes then fail
  // instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  pipe_ = ends[1];
  child_ = pid;
  return true;
}

bool Pager::Write(const char *data, size_t size) {
  return pipe_ >= 0 && posix::WriteAll(static_cast<int>(pipe_), data, size);
}

void Pager::Stop() {
  if (pipe_ >= 0) close(static_cast<int>(pipe_));
  pipe_ = -1;
  if (child_ > 0) {
    int status = 0;
    while (waitpid(static_cast<pid_t>(child_), &status, 0) < 0 && errno == EINTR) {
    }
  }
  child_ = -1;
  RestoreInterrupts();
}

std::string SystemPager() { return OnPath("less") ? "less" : ""; }

}  // namespace kelm::platform
