#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <system_error>

#include "kelmlog/platform/program_output.h"

namespace kelm::platform {
namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle && GetConsoleMode(handle, &mode) != 0;
}

void WriteHandle(HANDLE handle, const char *data, size_t size) {
  while (size > 0) {
    DWORD written = 0;
    const DWORD chunk = size > (1u << 20) ? (1u << 20) : static_cast<DWORD>(size);
    if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) return;
    data += written;
    size -= written;
  }
}

}  // namespace

// The C runtime's descriptor 1 (msvcrt, shared with the library) becomes the
// writing end of a pipe, whose only holder it is: restoring descriptor 1 ends
// the pipe and with it the relay. Text mode as standard error's, so that the
// line breaks reach standard error as before.
void ProgramOutput::StartRelay() {
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) return;
  const int writeFd = _open_osfhandle(reinterpret_cast<intptr_t>(writeEnd), _O_WRONLY | _O_TEXT);
  if (writeFd < 0) {
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
    return;
  }
  const bool moved = _dup2(writeFd, _fileno(stdout)) == 0;
  _close(writeFd);  // closes writeEnd; descriptor 1 holds its own handle
  if (!moved) {
    CloseHandle(readEnd);
    return;
  }
  try {
    relay_ = std::make_unique<OutputRelay>(
        [readEnd](char *buffer, size_t size) -> long {
          DWORD got = 0;
          if (!ReadFile(readEnd, buffer, static_cast<DWORD>(size), &got, nullptr)) return -1;
          return static_cast<long>(got);
        },
        [](const char *data, size_t size) { WriteHandle(GetStdHandle(STD_ERROR_HANDLE), data, size); },
        [](const char *data, size_t size) {
          std::fflush(stdout);  // what the C runtime holds goes before the marker
          WriteHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))), data, size);
        });
  } catch (const std::exception &) {  // no thread: standard error itself
    _dup2(_fileno(stderr), _fileno(stdout));
    CloseHandle(readEnd);
    return;
  }
  readEnd_ = reinterpret_cast<intptr_t>(readEnd);
}

// The C runtime's descriptors and the process's standard handle both move,
// so that text printed through either goes to standard error.
ProgramOutput::ProgramOutput() {
  std::fflush(stdout);
  const HANDLE original = GetStdHandle(STD_OUTPUT_HANDLE);
  const int kept = _dup(_fileno(stdout));
  if (kept < 0) return;
  StartRelay();
  if (!relay_ && _dup2(_fileno(stderr), _fileno(stdout)) != 0) {
    _close(kept);
    return;
  }
  // Binary: a line break inside a CSV field stays one byte.
  _setmode(kept, _O_BINARY);
  SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))));
  if (IsConsole(original)) {
    codePage_ = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
  }
  fd_ = kept;
}

ProgramOutput::~ProgramOutput() {
  if (fd_ < 0) return;
  std::fflush(stdout);
  SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(fd_)));
  _dup2(fd_, _fileno(stdout));
  relay_.reset();  // the pipe has ended: the relay passes on the rest and stops
  if (readEnd_ != -1) CloseHandle(reinterpret_cast<HANDLE>(readEnd_));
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
