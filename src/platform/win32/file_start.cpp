#include "platform/file_start.h"

#include <windows.h>

#include "platform/file_probe.h"
#include "platform/win32/file_info.h"
#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace kelm::platform {

bool ReadStartOfOpenFile(const WChar *path, uint64_t identity, void *bytes, size_t size) {
  if (!path || !*path || identity == 0 || size > MAXDWORD) return false;
  win32::Handle file(CreateFileW(ToWide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  FileStamp stamp;
  if (!file.ok() || !win32::ReadOpenFileStamp(file.get(), stamp) || !stamp.regular || stamp.identity != identity)
    return false;
  DWORD read = 0;
  return ReadFile(file.get(), bytes, static_cast<DWORD>(size), &read, nullptr) && read == size;
}

}  // namespace kelm::platform
