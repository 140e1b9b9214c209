#include <windows.h>

#include "platform/file_probe.h"
#include "platform/win32/file_info.h"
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

// NtQueryInformationFile's class of the file's index on its volume, which
// kernel32 offers only together with the volume's serial number (a slow
// question under Wine); and the signature of the call.
constexpr ULONG kFileInternalInformation = 6;
struct IoStatus {
  void *status;
  ULONG_PTR information;
};
using QueryInformationFile = LONG(WINAPI *)(HANDLE, IoStatus *, void *, ULONG, ULONG);

QueryInformationFile ResolveQueryInformationFile() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll");
  return ntdll ? reinterpret_cast<QueryInformationFile>(
                     reinterpret_cast<void *>(GetProcAddress(ntdll, "NtQueryInformationFile")))
               : nullptr;
}

uint64_t Join(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

bool ReadFileIndex(HANDLE file, uint64_t &index) {
  static const QueryInformationFile query = ResolveQueryInformationFile();
  IoStatus io{};
  LARGE_INTEGER value{};
  if (!query || query(file, &io, &value, sizeof value, kFileInternalInformation) != 0) return false;
  index = static_cast<uint64_t>(value.QuadPart);
  return true;
}

}  // namespace

namespace win32 {

// The file index names one file for its life (NTFS adds a sequence number
// to a reused record), so the creation time is not needed to tell files
// apart; nor is it of use: NTFS gives a file made in place of a deleted one
// the old creation time, and Wine reports the last write time there.
bool ReadOpenFileStamp(HANDLE file, FileStamp &stamp) {
  FILE_STANDARD_INFO standard{};
  FILE_BASIC_INFO basic{};
  uint64_t index = 0;
  if (!GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) ||
      !GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) || !ReadFileIndex(file, index))
    return false;
  stamp.size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
  stamp.modified = basic.LastWriteTime.QuadPart;
  stamp.identity = index;
  stamp.created = 0;
  stamp.regular = !standard.Directory && GetFileType(file) == FILE_TYPE_DISK;
  return true;
}

}  // namespace win32

bool ReadFileStamp(const WChar *path, FileStamp &stamp) {
  win32::Handle file = OpenProbe(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
  return file.ok() && win32::ReadOpenFileStamp(file.get(), stamp);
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

}  // namespace kelm::platform
