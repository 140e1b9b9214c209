#include <windows.h>

#include <cwchar>
#include <string>

#include "common/text.h"
#include "kelmlog/platform/terminal.h"

namespace kelm::platform {

// A console that processes ANSI escapes once asked to (Windows 10 on);
// older consoles and files get no colour.
bool ColourTerminalOutput() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out == INVALID_HANDLE_VALUE || !out || !GetConsoleMode(out, &mode)) return false;
  constexpr DWORD kVirtualTerminalProcessing = 0x0004;
  return (mode & kVirtualTerminalProcessing) || SetConsoleMode(out, mode | kVirtualTerminalProcessing);
}

namespace {

HANDLE AsHandle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// A copy of the handle, inheritable or not; null when it cannot be made.
HANDLE CopyOf(HANDLE handle, bool inheritable) {
  HANDLE copy = nullptr;
  const HANDLE self = GetCurrentProcess();
  return DuplicateHandle(self, handle, self, &copy, 0, inheritable, DUPLICATE_SAME_ACCESS) ? copy : nullptr;
}

// The process's environment block with the pager's variables added.
std::u16string PagerEnvironment() {
  std::u16string block;
  if (wchar_t *strings = GetEnvironmentStringsW()) {
    const wchar_t *entry = strings;
    while (*entry) {
      const size_t length = wcslen(entry);
      block.append(reinterpret_cast<const char16_t *>(entry), length + 1);
      entry += length + 1;
    }
    FreeEnvironmentStringsW(strings);
  }
  for (const auto &[name, value] : PagerVariables()) {
    block += kelm::Utf8ToUtf16(name + "=" + value);
    block += u'\0';
  }
  block += u'\0';
  return block;
}

}  // namespace

// A console, as it was when the program started: the pager writes there.
Pager::Pager() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out == INVALID_HANDLE_VALUE || !out || !GetConsoleMode(out, &mode)) return;
  if (const HANDLE copy = CopyOf(out, false)) terminal_ = reinterpret_cast<intptr_t>(copy);
}

Pager::~Pager() {
  Stop();
  if (terminal_ != -1) CloseHandle(AsHandle(terminal_));
}

// cmd.exe runs the command with its standard input the pipe's reading end
// and its output and error the console; the pipe's writing end stays here.
bool Pager::Start(const std::string &command) {
  if (terminal_ == -1 || running() || command.empty()) return false;
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0)) return false;
  const HANDLE console = CopyOf(AsHandle(terminal_), true);
  if (!console || !SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0)) {
    if (console) CloseHandle(console);
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
    return false;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = readEnd;
  startup.hStdOutput = console;
  startup.hStdError = console;
  std::u16string line = u"cmd.exe /d /c " + kelm::Utf8ToUtf16(command);
  std::u16string environment = PagerEnvironment();
  PROCESS_INFORMATION started{};
  const BOOL ok = CreateProcessW(nullptr, reinterpret_cast<wchar_t *>(line.data()), nullptr, nullptr, TRUE,
                                 CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &started);
  CloseHandle(readEnd);
  CloseHandle(console);
  if (!ok) {
    CloseHandle(writeEnd);
    return false;
  }
  CloseHandle(started.hThread);
  // Ctrl-C on the console is the pager's while it runs: this process goes on
  // until the pager closes the pipe.
  SetConsoleCtrlHandler(nullptr, TRUE);
  pipe_ = reinterpret_cast<intptr_t>(writeEnd);
  child_ = reinterpret_cast<intptr_t>(started.hProcess);
  return true;
}

bool Pager::Write(const char *data, size_t size) {
  if (pipe_ == -1) return false;
  while (size > 0) {
    DWORD written = 0;
    const DWORD chunk = size > (1u << 20) ? (1u << 20) : static_cast<DWORD>(size);
    if (!WriteFile(AsHandle(pipe_), data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

void Pager::Stop() {
  if (pipe_ != -1) CloseHandle(AsHandle(pipe_));
  pipe_ = -1;
  if (child_ != -1) {
    WaitForSingleObject(AsHandle(child_), INFINITE);
    CloseHandle(AsHandle(child_));
    SetConsoleCtrlHandler(nullptr, FALSE);
  }
  child_ = -1;
}

// Windows has no pager that takes colour escapes and a pipe as less does:
// one only where the environment names it.
std::string SystemPager() { return {}; }

}  // namespace kelm::platform
