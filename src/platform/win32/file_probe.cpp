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
  // The file index names one file for its life (NTFS adds a sequence number
  // to a reused record), so the creation time is not needed to tell files
  // apart; nor is it of use: NTFS gives a file made in place of a deleted one
  // the old creation time, and Wine reports the last write time there.
  stamp.created = 0;
  stamp.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                  GetFileType(file.get()) == FILE_TYPE_DISK;
  return true;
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
