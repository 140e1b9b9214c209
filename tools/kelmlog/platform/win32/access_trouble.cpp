#include <windows.h>

#include "kelmlog/platform/access_trouble.h"
#include "platform/lock.h"
#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace kelm::platform {
namespace {

std::string Words(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
      return "access denied";
    case ERROR_SHARING_VIOLATION:
      return "another program holds it open without sharing";
    case ERROR_WRITE_PROTECT:
      return "the medium is write-protected";
    default:
      return "error " + std::to_string(error);
  }
}

// The file opened with these rights, shared with every other opener; the
// reason when it cannot be. A missing file is no trouble here.
std::optional<AccessTrouble> OpenTrouble(const WChar *path, DWORD rights) {
  if (!path || !*path) return std::nullopt;
  win32::Handle file(CreateFileW(ToWide(path), rights, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.ok()) return std::nullopt;
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
  return AccessTrouble{Utf16ToUtf8(path), Words(error)};
}

}  // namespace

std::optional<AccessTrouble> ReadTrouble(const WChar *path) { return OpenTrouble(path, GENERIC_READ); }

// The library clears a read-only attribute itself, so only the rights of
// the account count.
std::optional<AccessTrouble> WriteTrouble(const WChar *path) {
  const DWORD attributes = path && *path ? GetFileAttributesW(ToWide(path)) : INVALID_FILE_ATTRIBUTES;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return std::nullopt;
  return OpenTrouble(path, GENERIC_READ | GENERIC_WRITE);
}

// The lock is a named mutex: made or opened here and closed again, never
// waited for.
std::optional<LockTrouble> FindLockTrouble(const WChar *lockName, const WChar *guardedFile) {
  NamedLockError error = NamedLockError::None;
  const NamedLockHandle lock = OpenNamedLock(lockName, guardedFile, &error);
  if (lock) {
    CloseNamedLock(lock);
    return std::nullopt;
  }
  LockTrouble trouble;
  trouble.where = "the named mutex " + Utf16ToUtf8(lockName ? lockName : u"");
  trouble.why = error == NamedLockError::Untrusted
                    ? "another program made it with rights unlike the library's (that let others change it, or refuse "
                      "this account)"
                    : Words(GetLastError());
  return trouble;
}

}  // namespace kelm::platform
