#include "support/terminal_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

extern char **environ;

namespace kelm::test {
namespace {

// The pseudo-terminal's controlling side, closed on every path.
struct Master {
  int fd = -1;
  ~Master() {
    if (fd >= 0) close(fd);
  }
};

// Reads what the terminal holds for at most `milliseconds`; false once every
// holder of the other side has closed it.
bool Drain(int master, std::string &shown, int milliseconds) {
  pollfd ready{master, POLLIN, 0};
  const int n = poll(&ready, 1, milliseconds);
  if (n < 0) return errno == EINTR;
  if (n == 0) return true;
  char buffer[4096];
  const ssize_t got = read(master, buffer, sizeof buffer);
  if (got > 0) shown.append(buffer, static_cast<size_t>(got));
  return got > 0 || (got < 0 && errno == EINTR);
}

}  // namespace

bool HasPseudoTerminals() { return true; }

std::optional<TerminalRun> RunOnTerminal(const std::string &program, const std::vector<std::string> &arguments,
                                         int patienceSeconds) {
  TerminalRun run;
  Master master;
  master.fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master.fd < 0 || grantpt(master.fd) != 0 || unlockpt(master.fd) != 0) return run;
  const char *name = ptsname(master.fd);
  if (!name) return run;
  const std::string slaveName = name;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 200;
  ioctl(master.fd, TIOCSWINSZ, &size);
  // Everything the child needs is made before fork: after it, only calls
  // that are safe in the child of a process with threads.
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv;
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    setsid();
    const int slave = open(slaveName.c_str(), O_RDWR);
    if (slave < 0) _exit(126);
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    if (slave > STDERR_FILENO) close(slave);
    execve(argv[0], argv.data(), environ);
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(patienceSeconds);
  int status = 0;
  bool reaped = false;
  while (!reaped && std::chrono::steady_clock::now() < deadline) {
    Drain(master.fd, run.shown, 50);
    reaped = waitpid(pid, &status, WNOHANG) == pid;
  }
  if (!reaped) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return run;
  }
  // What its children wrote before they closed the terminal too.
  while (std::chrono::steady_clock::now() < deadline && Drain(master.fd, run.shown, 200)) {
  }
  run.ended = true;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace kelm::test
