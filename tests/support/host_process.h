// What a test needs of its own process and of the processes it starts: the
// number of threads, programs run as separate processes, and an exception
// raised the way a host program's own code raises it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelm::test {

// The threads of this process (POSIX: /proc/self/task; Windows: a snapshot).
size_t ThreadCount();

// An account that a child may run as instead of the test's own (POSIX: its
// user and group ids and its supplementary groups, which need no name).
struct Account {
  uint32_t user = 0;
  uint32_t group = 0;
  std::vector<uint32_t> groups;
};
// The unprivileged account of the system: nobody and nogroup (65534).
inline Account Nobody(std::vector<uint32_t> groups = {}) { return {65534, 65534, std::move(groups)}; }

// Why this process cannot start children as other accounts (POSIX: it is
// not root; Windows: every process of the prefix runs as one account);
// none when it can.
std::optional<std::string> WhyNoOtherAccounts();

// One program started as a process of its own; the arguments are passed as
// they are (no shell, no quoting needed).
class ChildProcess {
 public:
  ChildProcess(const std::u16string &program, const std::vector<std::string> &arguments);
  // The same with its standard output and error written to these files
  // (created, or emptied) and an empty standard input.
  ChildProcess(const std::u16string &program, const std::vector<std::string> &arguments,
               const std::u16string &outFile, const std::u16string &errFile);
  // The same, run as that account (the files are made by the test's own
  // first); it does not start where WhyNoOtherAccounts gives a reason.
  ChildProcess(const std::u16string &program, const std::vector<std::string> &arguments,
               const std::u16string &outFile, const std::u16string &errFile, const Account &account);
  ~ChildProcess();  // waits when Wait was not called
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  bool started() const;
  // The exit code; -1 when it did not start or ended by a signal.
  int Wait();
  // Waits at most that long; true when the process has ended (Wait then
  // gives its code at once).
  bool WaitFor(int milliseconds);
  // Ends the process at once, whatever it is doing (POSIX: SIGKILL; Windows:
  // TerminateProcess), and reaps it.
  void Kill();
  // Asks the process to stop (POSIX: SIGTERM); false where a single process
  // cannot be asked so (Windows sends its console events to a whole group).
  bool AskToStop();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Limits the size of every file this process writes (POSIX: RLIMIT_FSIZE,
// with SIGXFSZ ignored, so that a write beyond it fails with EFBIG); 0 lifts
// the limit again. False where the platform has no such limit (Windows).
bool LimitFileSize(uint64_t bytes);

// Runs a program to its end: its exit code, or -1.
int RunProgram(const std::u16string &program, const std::vector<std::string> &arguments);

// A fault handler of the host's own (POSIX: SIGSEGV; Windows: a vectored
// handler for one exception code of ours), and a fault raised for it: true
// when that handler saw it and the program goes on.
void InstallHostFaultHandler();
bool RaiseHostFault();

// Exceptions raised the way a host program's own code raises them, which
// the library answers with EDBERR_EXCEPTION_OCCURED when they pass out of a
// row callback. POSIX: C++ throws. Windows: structured exceptions, one with
// a code of the host's own and the one that a Visual C++ (or clang-cl) throw
// raises, code 0xE06D7363 with its usual parameters. raise never returns.
struct HostException {
  const char *name;
  void (*raise)();
};
std::vector<HostException> HostExceptions();

// Code of a host that raises a processor fault and handles it itself
// (Windows: IsBadReadPtr on an address that is never mapped, which catches
// its access violation inside and answers true). Nothing on POSIX, where
// signals have no handlers per frame.
std::optional<bool> ProbeUnmappedAddress();

}  // namespace kelm::test
