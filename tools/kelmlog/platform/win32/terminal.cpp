#include <windows.h>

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

// Windows has no pager that takes escapes and a pipe as less does: none.
Pager::Pager() = default;
Pager::~Pager() = default;
bool Pager::Start(const std::string &) { return false; }
bool Pager::Write(const char *, size_t) { return false; }
void Pager::Stop() {}
std::string SystemPager() { return {}; }

}  // namespace kelm::platform
