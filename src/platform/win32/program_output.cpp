#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/program_output.h"

namespace kelm::platform {
namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

// The C runtime's descriptors (msvcrt, shared with the library) and the
// process's standard handle both move, so that text printed through either
// goes to standard error.
ProgramOutput::ProgramOutput() {
  std::fflush(stdout);
  const HANDLE original = GetStdHandle(STD_OUTPUT_HANDLE);
  const int kept = _dup(_fileno(stdout));
  if (kept < 0) return;
  if (_dup2(_fileno(stderr), _fileno(stdout)) != 0) {
    _close(kept);
    return;
  }
  // Binary: a line break inside a CSV field stays one byte.
  _setmode(kept, _O_BINARY);
  SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
  if (IsConsole(original)) {
    codePage_ = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
  }
  fd_ = kept;
}

ProgramOutput::~ProgramOutput() {
  if (fd_ < 0) return;
  std::fflush(stdout);
  _dup2(fd_, _fileno(stdout));
  SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(fd_)));
  _close(fd_);
  if (codePage_) SetConsoleOutputCP(codePage_);
}

bool ProgramOutput::Write(const char *data, size_t size) {
  if (fd_ < 0) return std::fwrite(data, 1, size, stdout) == size && std::fflush(stdout) == 0;
  while (size > 0) {
    const unsigned chunk = size > (1u << 20) ? (1u << 20) : static_cast<unsigned>(size);
    const int n = _write(fd_, data, chunk);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace kelm::platform
