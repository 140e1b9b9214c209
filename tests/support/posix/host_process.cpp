/*
 * Starts child processes, collects their exit codes, and raises the signals and exceptions of a
 * host program. A constructor leaves a pid in State, or -1 when nothing started; Wait, WaitFor,
 * Kill and AskToStop look at that pid and the waited flag first, so a reaped child is not
 * signalled or waited for again. posix_spawn serves the test's own account; fork and execve serve
 * another one, whose ids must be set between the two. The size limit and the fault handler act on
 * the whole test process.
 */
#include "support/host_process.h"

#include <fcntl.h>
#include <grp.h>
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

namespace {

pid_t Spawn(const std::u16string &program, const std::vector<std::string> &arguments,
            const posix_spawn_file_actions_t *actions) {
  const std::string path = Utf16ToUtf8(program);
  std::vector<std::string> words{path};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // These pointers lead into the strings of words, which must not grow or move until the spawn is
  // done.
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  return posix_spawn(&pid, path.c_str(), actions, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::u16string &program, const std::vector<std::string> &arguments)
    : state_(std::make_unique<State>()) {
  state_->pid = Spawn(program, arguments, nullptr);
}

ChildProcess::ChildProcess(const std::u16string &program, const std::vector<std::string> &arguments,
                           const std::u16string &outFile, const std::u16string &errFile)
    : state_(std::make_unique<State>()) {
  const std::string out = Utf16ToUtf8(outFile), err = Utf16ToUtf8(errFile);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child opens these at descriptors 0, 1 and 2 before the program runs; if one cannot be
  // opened, the program is not run.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  state_->pid = Spawn(program, arguments, &actions);
  posix_spawn_file_actions_destroy(&actions);
}

std::optional<std::string> WhyNoOtherAccounts() {
  if (geteuid() != 0) return std::string("only root may start a process as another account");
  return std::nullopt;
}

namespace {

// fork, then in the child only calls that are safe there: the output files
// (made by the parent's account), the account's groups and ids, exec.
pid_t SpawnAs(const std::u16string &program, const std::vector<std::string> &arguments, const std::string &out,
              const std::string &err, const Account &account) {
  // Everything that allocates comes before the fork: another thread may hold the heap's lock at
  // that moment, and in the child nobody would release it.
  const std::string path = Utf16ToUtf8(program);
  std::vector<std::string> words{path};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<gid_t> groups(account.groups.begin(), account.groups.end());
  // dup2 does not copy the close-on-exec flag, so the program keeps only the copies at 0, 1 and 2.
  const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int inFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_t pid = -1;
  if (outFd >= 0 && errFd >= 0 && inFd >= 0) pid = fork();
  if (pid == 0) {
    // The user id goes last, because without root the groups and the group id could no longer be
    // changed.
    if (dup2(inFd, 0) < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0 ||
        setgroups(groups.size(), groups.empty() ? nullptr : groups.data()) != 0 ||
        setresgid(account.group, account.group, account.group) != 0 ||
        setresuid(account.user, account.user, account.user) != 0)
      _exit(127);
    execve(path.c_str(), argv.data(), environ);
    // Reached only when execve fails. The parent still has a pid, so started() is true and Wait
    // gives 127. _exit leaves the parent's copied buffers and exit handlers alone.
    _exit(127);
  }
  for (int fd : {outFd, errFd, inFd})
    if (fd >= 0) close(fd);
  return pid;
}

}  // namespace

ChildProcess::ChildProcess(const std::u16string &program, const std::vector<std::string> &arguments,
                           const std::u16string &outFile, const std::u16string &errFile, const Account &account)
    : state_(std::make_unique<State>()) {
  if (WhyNoOtherAccounts()) return;
  state_->pid = SpawnAs(program, arguments, Utf16ToUtf8(outFile), Utf16ToUtf8(errFile), account);
}

ChildProcess::~ChildProcess() { Wait(); }

bool ChildProcess::started() const { return state_->pid > 0; }

bool ChildProcess::WaitFor(int milliseconds) {
  if (state_->waited || state_->pid <= 0) return true;
  // Counts its sleeps, not the clock: for 12 ms it looks at 0, 5, 10 and 15, then gives false.
  // With 0 it looks once.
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
  // The pid test matters: kill with -1 would signal every process this one may reach.
  if (state_->waited || state_->pid <= 0) return;
  kill(state_->pid, SIGKILL);
  Wait();
}

bool ChildProcess::AskToStop() { return !state_->waited && state_->pid > 0 && kill(state_->pid, SIGTERM) == 0; }

int ChildProcess::Wait() {
  if (state_->waited || state_->pid <= 0) return state_->exitCode;
  state_->waited = true;
  int status = 0;
  // A signal handled meanwhile interrupts waitpid, which is then called again.
  while (waitpid(state_->pid, &status, 0) < 0) {
  }
  state_->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return state_->exitCode;
}

bool LimitFileSize(uint64_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit {};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  // Only the soft limit moves; the hard one stays, so that a later 0 can raise it back without
  // privileges.
  limit.rlim_cur = bytes == 0 ? limit.rlim_max : static_cast<rlim_t>(bytes);
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

std::vector<HostException> HostExceptions() {
  return {{"C++ throw of a standard exception", [] { throw std::runtime_error("raised by the host"); }},
          {"C++ throw of a plain value", [] { throw 42; }}};
}

std::optional<bool> ProbeUnmappedAddress() { return std::nullopt; }

namespace {
volatile sig_atomic_t hostFaults = 0;
void OnHostFault(int) { hostFaults = hostFaults + 1; }
}  // namespace

void InstallHostFaultHandler() {
  struct sigaction sa {};
  sa.sa_handler = OnHostFault;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGSEGV, &sa, nullptr);
}

bool RaiseHostFault() {
  const int before = hostFaults;
  // raise returns after the handler has run in this thread, so the count can be compared at once.
  raise(SIGSEGV);
  return hostFaults == before + 1;
}

}  // namespace kelm::test
