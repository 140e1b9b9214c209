#include "support/host_process.h"

#include <windows.h>
#include <tlhelp32.h>

#include "common/text.h"

namespace kelm::test {

size_t ThreadCount() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  const DWORD self = GetCurrentProcessId();
  size_t count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == self) ++count;
  CloseHandle(snapshot);
  return count;
}

struct ChildProcess::State {
  HANDLE process = nullptr;
  bool started = false;
  int exitCode = -1;
};

namespace {
// One argument of a command line, quoted by the rules that the C runtime
// uses to split it again.
std::u16string Quoted(const std::u16string &word) {
  std::u16string out = u"\"";
  size_t backslashes = 0;
  for (char16_t c : word) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, u'\\');
  return out + u"\"";
}
}  // namespace

ChildProcess::ChildProcess(const std::u16string &program, const std::vector<std::string> &arguments)
    : state_(std::make_unique<State>()) {
  std::u16string line = Quoted(program);
  for (const std::string &a : arguments) line += u" " + Quoted(Utf8ToUtf16(a));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (CreateProcessW(reinterpret_cast<const wchar_t *>(program.c_str()),
                     reinterpret_cast<wchar_t *>(line.data()), nullptr, nullptr, FALSE, 0, nullptr,
                     nullptr, &startup, &info)) {
    CloseHandle(info.hThread);
    state_->process = info.hProcess;
    state_->started = true;
  }
}

ChildProcess::~ChildProcess() {
  Wait();
}

bool ChildProcess::started() const { return state_->started; }

bool ChildProcess::WaitFor(int milliseconds) {
  if (!state_->process) return true;
  if (WaitForSingleObject(state_->process, static_cast<DWORD>(milliseconds)) != WAIT_OBJECT_0) return false;
  Wait();
  return true;
}

void ChildProcess::Kill() {
  if (!state_->process) return;
  TerminateProcess(state_->process, 137);
  Wait();
}

int ChildProcess::Wait() {
  if (!state_->process) return state_->exitCode;
  WaitForSingleObject(state_->process, INFINITE);
  DWORD code = 0;
  state_->exitCode = GetExitCodeProcess(state_->process, &code) ? static_cast<int>(code) : -1;
  CloseHandle(state_->process);
  state_->process = nullptr;
  return state_->exitCode;
}

bool LimitFileSize(uint64_t) { return false; }

void RaiseHostException() {
  // The exception code of a Visual C++ throw ("msc" | 0xE0000000).
  RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  ExitProcess(99);  // not reached: the exception cannot be continued
}

}  // namespace kelm::test
