/*
 * Puts awkward file-system objects in place for tests, changes who owns them, and runs functions
 * in forked children. Paths arrive as UTF-16 and are turned into UTF-8 for each system call.
 * RunAsAnotherAccount builds on RunInForkedChild: the child gives up root before it calls the
 * function, so the test process keeps its own account.
 */
#include "support/special_files.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/text.h"

namespace kelm::test {

bool MakeSpecialFile(SpecialFile kind, const std::u16string &path) {
  const std::string p = Utf16ToUtf8(path);
  switch (kind) {
    case SpecialFile::Fifo:
      // The process's umask still trims these bits: with 022, 0666 becomes 0644.
      return mkfifo(p.c_str(), 0666) == 0;
    case SpecialFile::NullDevice:
      return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    case SpecialFile::ZeroDevice:
      return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
  }
  return false;
}

void RemoveSpecialFile(const std::u16string &path) { unlink(Utf16ToUtf8(path).c_str()); }

bool MakeLinkOwnedBy(const std::u16string &target, const std::u16string &linkPath, int account) {
  const std::string link = Utf16ToUtf8(linkPath);
  if (symlink(Utf16ToUtf8(target).c_str(), link.c_str()) != 0) return false;
  // lchown changes the link itself, where chown would follow it to the target. A group of -1
  // leaves the group alone. If this fails, the link is removed so that false leaves nothing
  // behind.
  if (lchown(link.c_str(), static_cast<uid_t>(account), static_cast<gid_t>(-1)) == 0) return true;
  unlink(link.c_str());
  return false;
}

void RemoveLink(const std::u16string &linkPath) { unlink(Utf16ToUtf8(linkPath).c_str()); }

bool GiveTo(const std::u16string &path, int account, unsigned mode) {
  const std::string p = Utf16ToUtf8(path);
  // The owner changes first because chown can clear the setuid and setgid bits that chmod then
  // sets. When only chmod fails, the new owner stays.
  return chown(p.c_str(), static_cast<uid_t>(account), static_cast<gid_t>(-1)) == 0 &&
         chmod(p.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool GiveToGroup(const std::u16string &path, int group, unsigned mode) {
  const std::string p = Utf16ToUtf8(path);
  return chown(p.c_str(), static_cast<uid_t>(-1), static_cast<gid_t>(group)) == 0 &&
         chmod(p.c_str(), static_cast<mode_t>(mode)) == 0;
}

int GroupOf(const std::u16string &path) {
  struct stat st {};
  return stat(Utf16ToUtf8(path).c_str(), &st) == 0 ? static_cast<int>(st.st_gid) : -1;
}

bool MakeHardLink(const std::u16string &existing, const std::u16string &link) {
  return ::link(Utf16ToUtf8(existing).c_str(), Utf16ToUtf8(link).c_str()) == 0;
}

void *MakeForeignMutex(const std::u16string &, const wchar_t *) { return nullptr; }
void CloseForeignMutex(void *) {}

void SetEnvironment(const char *name, const char *value) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

bool CanFork() { return true; }

int RunInForkedChild(int (*fn)(void *), void *arg, int timeoutMs) {
  const pid_t child = fork();
  if (child < 0) return -1;
  // _exit skips the exit handlers and stdio buffers copied from the parent, which would otherwise
  // run or be written twice. Only the low eight bits reach the parent: 256 arrives as 0, and -1 as
  // 255.
  if (child == 0) _exit(fn(arg));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  for (;;) {
    // Asked before the deadline is checked, so a child that has already ended gives its exit code
    // even when time is up.
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      // Collects the killed child, which would otherwise stay as a zombie.
      waitpid(child, &status, 0);
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

namespace {
struct AsNobody {
  int (*fn)(void *);
  void *arg;
};
int RunAsNobody(void *state) {
  const auto *job = static_cast<const AsNobody *>(state);
  constexpr gid_t kNobody = 65534;
  // The user changes last: without root, the process could no longer change its groups. A step
  // that fails ends the child with 125, which looks the same as fn returning 125.
  if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) return 125;
  return job->fn(job->arg);
}
}  // namespace

int RunAsAnotherAccount(int (*fn)(void *), void *arg, int timeoutMs) {
  if (geteuid() != 0) return -3;
  // A local is enough: the child has its own copy of this stack at the same address.
  AsNobody job{fn, arg};
  return RunInForkedChild(RunAsNobody, &job, timeoutMs);
}

}  // namespace kelm::test
