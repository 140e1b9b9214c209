#include <windows.h>

#include "kelmlog/platform/file_start.h"
#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace kelm::platform {

// Shared with every other opener, so that a writer of the file is never in
// the way.
bool ReadFileStart(const WChar *path, size_t count, std::string &bytes) {
  win32::Handle file(path && *path ? CreateFileW(ToWide(path), GENERIC_READ,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                                   : INVALID_HANDLE_VALUE);
  if (!file.ok() || GetFileType(file.get()) != FILE_TYPE_DISK) return false;
  bytes.assign(count, '\0');
  size_t got = 0;
  while (got < count) {
    DWORD n = 0;
    if (!ReadFile(file.get(), &bytes[got], static_cast<DWORD>(count - got), &n, nullptr)) return false;
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return true;
}

}  // namespace kelm::platform
