/*
 * Starts and watches child processes on Windows, counts this process's threads, and raises the
 * exceptions a host program might raise. The ChildProcess constructors fill a State through Start,
 * and WaitFor, Kill and the destructor finish through Wait, which reads the exit code and closes
 * the process handle. The fault functions share one counter: InstallHostFaultHandler must run
 * before RaiseHostFault, whose exception the handler counts and resumes.
 */
#include "support/host_process.h"

#include <windows.h>
#include <tlhelp32.h>

#include "common/text.h"

namespace kelm::test {

size_t ThreadCount() {
  // A thread snapshot covers the whole system whatever process id is passed, hence the owner check
  // below.
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  const DWORD self = GetCurrentProcessId();
  size_t count = 0;
  THREADENTRY32 entry{};
  // Thread32First fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == self) ++count;
  CloseHandle(snapshot);
  return count;
}

// A null process means never started or already waited for; exitCode stays -1 until Wait has read
// one.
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
    // Backslashes are special only before a quotation mark. One backslash and a quotation mark
    // become three backslashes and the mark: the pair reads back as one backslash, the third
    // escapes the mark. Before other characters they stay as they are.
    out.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, u'\\');
  return out + u"\"";
}
}  // namespace

namespace {

// Starts the program; with a startup record that names standard handles,
// those handles are inherited.
void Start(ChildProcess::State &state, const std::u16string &program, const std::vector<std::string> &arguments,
           STARTUPINFOW &startup) {
  std::u16string line = Quoted(program);
  for (const std::string &a : arguments) line += u" " + Quoted(Utf8ToUtf16(a));
  startup.cb = sizeof startup;
  const BOOL inherit = (startup.dwFlags & STARTF_USESTDHANDLES) ? TRUE : FALSE;
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line, so it gets the local string's own buffer.
  if (CreateProcessW(reinterpret_cast<const wchar_t *>(program.c_str()),
                     reinterpret_cast<wchar_t *>(line.data()), nullptr, nullptr, inherit, 0, nullptr,
                     nullptr, &startup, &info)) {
    CloseHandle(info.hThread);
    state.process = info.hProcess;
    state.started = true;
  }
}

HANDLE OpenInheritable(const std::u16string &path, bool forWriting) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(reinterpret_cast<const wchar_t *>(path.c_str()), forWriting ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     forWriting ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ChildProcess::ChildProcess(const std::u16string &program, const std::vector<std::string> &arguments)
    : state_(std::make_unique<State>()) {
  STARTUPINFOW startup{};
  Start(*state_, program, arguments, startup);
}

ChildProcess::ChildProcess(const std::u16string &program, const std::vector<std::string> &arguments,
                           const std::u16string &outFile, const std::u16string &errFile)
    : state_(std::make_unique<State>()) {
  HANDLE handles[3] = {OpenInheritable(u"NUL", false), OpenInheritable(outFile, true),
                       OpenInheritable(errFile, true)};
  STARTUPINFOW startup{};
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = handles[0];
  startup.hStdOutput = handles[1];
  startup.hStdError = handles[2];
  // Without both output files the program is not started: started() is false and Wait returns -1.
  if (handles[1] != INVALID_HANDLE_VALUE && handles[2] != INVALID_HANDLE_VALUE)
    Start(*state_, program, arguments, startup);
  // The child holds inherited copies, so the parent's can go at once.
  for (HANDLE h : handles)
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

std::optional<std::string> WhyNoOtherAccounts() {
  return std::string("every process of the Wine prefix runs as the one account of its Unix user");
}

// Starts nothing, so started() is false and WaitFor returns true at once.
ChildProcess::ChildProcess(const std::u16string &, const std::vector<std::string> &, const std::u16string &,
                           const std::u16string &, const Account &)
    : state_(std::make_unique<State>()) {}

ChildProcess::~ChildProcess() {
  // Blocks with no time limit until the child ends; call Kill first for one that may hang.
  Wait();
}

bool ChildProcess::started() const { return state_->started; }

bool ChildProcess::WaitFor(int milliseconds) {
  // Also true for a child that never started, so check started() to tell the cases apart.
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

bool ChildProcess::AskToStop() { return false; }

int ChildProcess::Wait() {
  if (!state_->process) return state_->exitCode;
  WaitForSingleObject(state_->process, INFINITE);
  DWORD code = 0;
  // Codes above the int range turn negative: 0xC0000005, an access violation, becomes -1073741819.
  state_->exitCode = GetExitCodeProcess(state_->process, &code) ? static_cast<int>(code) : -1;
  CloseHandle(state_->process);
  // Later calls then return the stored code instead of using a closed handle.
  state_->process = nullptr;
  return state_->exitCode;
}

bool LimitFileSize(uint64_t) { return false; }

namespace {

// A code of the host's own: customer bit set, no facility of the system.
constexpr DWORD kHostExceptionCode = 0xE0004B32;

void RaiseOwnCode() {
  RaiseException(kHostExceptionCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  ExitProcess(99);  // not reached: the exception cannot be continued
}

// What the Visual C++ runtime raises for a throw: the code "msc" | 0xE0000000
// with its magic number, the thrown object and the object's throw
// information (a record of the compiler's; here an empty one, which no
// handler reads, since no frame of that runtime is on the stack).
void RaiseVisualCppThrow() {
  static int thrown = 42;
  static const DWORD throwInfo[4] = {};
  const ULONG_PTR parameters[3] = {0x19930520, reinterpret_cast<ULONG_PTR>(&thrown),
                                   reinterpret_cast<ULONG_PTR>(throwInfo)};
  RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, 3, parameters);
  ExitProcess(99);
}

}  // namespace

std::vector<HostException> HostExceptions() {
  return {{"structured exception of the host's own code", RaiseOwnCode},
          {"Visual C++ throw", RaiseVisualCppThrow}};
}

std::optional<bool> ProbeUnmappedAddress() {
  // Address 16 lies in the lowest 64 KB, which Windows keeps unmapped. The access violation is
  // handled inside IsBadReadPtr, but vectored handlers see it first.
  return IsBadReadPtr(reinterpret_cast<const void *>(16), 4) != 0;
}

namespace {
constexpr DWORD kHostFaultCode = 0xE0004B31;
volatile LONG hostFaults = 0;
LONG CALLBACK OnHostFault(EXCEPTION_POINTERS *info) {
  // Other codes pass on untouched, so the handler does not hide real faults.
  if (info->ExceptionRecord->ExceptionCode != kHostFaultCode) return EXCEPTION_CONTINUE_SEARCH;
  InterlockedIncrement(&hostFaults);
  return EXCEPTION_CONTINUE_EXECUTION;
}
}  // namespace

// The 0 places it behind the vectored handlers already registered; one of those that resumes the
// exception itself keeps the count from rising.
void InstallHostFaultHandler() { AddVectoredExceptionHandler(0, OnHostFault); }

bool RaiseHostFault() {
  const LONG before = hostFaults;
  // Flags of 0 make the exception continuable, so execution resumes on the next line once the
  // handler has counted it.
  RaiseException(kHostFaultCode, 0, 0, nullptr);
  // Exactly one more is expected, 3 becoming 4; a raise on another thread in between would make
  // this false.
  return hostFaults == before + 1;
}

}  // namespace kelm::test
