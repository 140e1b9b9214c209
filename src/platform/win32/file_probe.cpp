#include <windows.h>

#include "platform/file_probe.h"
#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace kelm::platform {
namespace {

// Opened for nothing but its attributes, sharing everything, so that a
// writer of the file is never in the way.
win32::Handle OpenProbe(const WChar *path, DWORD access, DWORD flags) {
  return win32::Handle(path && *path ? CreateFileW(ToWide(path), access,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                    OPEN_EXISTING, flags, nullptr)
                                     : INVALID_HANDLE_VALUE);
}

uint64_t Join(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

}  // namespace

bool ReadFileStamp(const WChar *path, FileStamp &stamp) {
  win32::Handle file = OpenProbe(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.ok() || !GetFileInformationByHandle(file.get(), &info)) return false;
  stamp.size = Join(info.nFileSizeHigh, info.nFileSizeLow);
  stamp.modified = static_cast<int64_t>(Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
  stamp.identity = Join(info.nFileIndexHigh, info.nFileIndexLow) ^ (static_cast<uint64_t>(info.dwVolumeSerialNumber) << 40);
  stamp.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                  GetFileType(file.get()) == FILE_TYPE_DISK;
  return true;
}

bool ReadQuickFileStamp(const WChar *path, FileStamp &stamp) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!path || !*path || !GetFileAttributesExW(ToWide(path), GetFileExInfoStandard, &data)) return false;
  stamp.size = Join(data.nFileSizeHigh, data.nFileSizeLow);
  stamp.modified = static_cast<int64_t>(Join(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime));
  stamp.identity = Join(data.ftCreationTime.dwHighDateTime, data.ftCreationTime.dwLowDateTime);
  stamp.regular = (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
  return true;
}

// FILETIME counts 100 ns intervals, as the stamp's time does.
int64_t MillisecondsSinceModified(const FileStamp &stamp) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return (static_cast<int64_t>(Join(now.dwHighDateTime, now.dwLowDateTime)) - stamp.modified) / 10000;
}

bool ReadFileStart(const WChar *path, size_t count, std::string &bytes) {
  win32::Handle file = OpenProbe(path, GENERIC_READ, FILE_ATTRIBUTE_NORMAL);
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
