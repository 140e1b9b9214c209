// The win32 layer of the engine writes through WriteFile.
#include "support/write_faults.h"

#include <windows.h>

namespace kelm::test {
namespace {

using WriteFileFn = BOOL(WINAPI *)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);

WriteFileFn realWriteFile = nullptr;

BOOL WINAPI FaultyWriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  if (WriteShouldFail()) {
    if (written) *written = 0;
    SetLastError(ArmedWriteFault() == WriteFault::DiskFull ? ERROR_DISK_FULL : ERROR_IO_DEVICE);
    return FALSE;
  }
  return realWriteFile(file, data, size, written, overlapped);
}

}  // namespace

int SwapEngineWrites(EngineVfs *vfs) {
  realWriteFile = reinterpret_cast<WriteFileFn>(vfs->getSystemCall(vfs, "WriteFile"));
  if (!realWriteFile) return 0;
  return vfs->setSystemCall(vfs, "WriteFile", reinterpret_cast<void (*)()>(&FaultyWriteFile)) == 0 ? 1 : 0;
}

void RestoreEngineWrites(EngineVfs *vfs) { vfs->setSystemCall(vfs, nullptr, nullptr); }

}  // namespace kelm::test
