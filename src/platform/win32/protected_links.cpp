#include "platform/win32/protected_links.h"

#include <windows.h>
#include <aclapi.h>

#include <string>
#include <vector>

#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace kelm::platform::win32 {
namespace {

// A copy of a security identifier.
using Sid = std::vector<BYTE>;

bool CopySid(PSID sid, Sid &out) {
  if (!sid || !IsValidSid(sid)) return false;
  out.resize(GetLengthSid(sid));
  return ::CopySid(static_cast<DWORD>(out.size()), out.data(), sid) != 0;
}

bool SameSid(const Sid &a, PSID b) { return !a.empty() && EqualSid(const_cast<BYTE *>(a.data()), b); }

// The owner of the file or folder itself: a reparse point is not followed.
bool OwnerOf(const std::u16string &path, Sid &owner) {
  Handle file(CreateFileW(ToWide(path.c_str()), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.ok()) return false;
  PSID sid = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &sid, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS)
    return false;
  const bool copied = CopySid(sid, owner);
  LocalFree(descriptor);
  return copied;
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
  BYTE buffer[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof buffer;
  return CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer);
}

// The user of a token.
bool UserOfToken(HANDLE token, Sid &user) {
  BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  return GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
         CopySid(reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid, user);
}

// The process's own account, read once: a process's token keeps its user
// for the process's life.
const Sid &ProcessUser() {
  static const Sid user = [] {
    Sid found;
    HANDLE raw = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) {
      if (!UserOfToken(raw, found)) found.clear();
      CloseHandle(raw);
    }
    return found;
  }();
  return user;
}

// The caller: the process's account, or the account that the thread acts
// for (impersonation).
bool IsCaller(PSID sid) {
  if (SameSid(ProcessUser(), sid)) return true;
  HANDLE raw = nullptr;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &raw)) return false;
  Sid user;
  const bool read = UserOfToken(raw, user);
  CloseHandle(raw);
  return read && SameSid(user, sid);
}

// The cheap questions first: the well-known accounts and the process's own
// are answered without a token or a second owner being read.
bool LinkIsProtected(const std::u16string &link, const std::u16string &holder) {
  Sid owner, holderOwner;
  if (!OwnerOf(link, owner)) return false;
  PSID sid = owner.data();
  if (IsWellKnown(sid, WinBuiltinAdministratorsSid) || IsWellKnown(sid, WinLocalSystemSid) || IsCaller(sid))
    return true;
  return OwnerOf(holder, holderOwner) && SameSid(holderOwner, sid);
}

std::u16string FullPath(const WChar *path) {
  const DWORD size = GetFullPathNameW(ToWide(path), 0, nullptr, nullptr);
  if (size == 0) return {};
  std::u16string full(size, u'\0');
  const DWORD length = GetFullPathNameW(ToWide(path), size, reinterpret_cast<wchar_t *>(&full[0]), nullptr);
  if (length == 0 || length >= size) return {};
  full.resize(length);
  return full;
}

// Where the names below the root begin: after "C:\", "\\server\share\" or a
// "\\?\" or "\\.\" prefix with what it names.
size_t FirstNameAt(const std::u16string &full) {
  if (full.size() >= 3 && full[1] == u':') return 3;
  if (full.rfind(u"\\\\", 0) != 0) return 0;
  // \\server\share\ and \\?\C:\ both have their root within two names.
  size_t at = 2;
  for (int part = 0; part < 2 && at != std::u16string::npos; ++part) {
    at = full.find(u'\\', at);
    if (at != std::u16string::npos) ++at;
  }
  return at == std::u16string::npos ? full.size() : at;
}

}  // namespace

bool ReparsePointsAreProtected(const WChar *path) {
  if (!path || !*path) return true;
  const std::u16string full = FullPath(path);
  if (full.empty()) return true;  // nothing that could be opened either
  for (size_t at = FirstNameAt(full); at < full.size();) {
    size_t end = full.find(u'\\', at);
    if (end == std::u16string::npos) end = full.size();
    const std::u16string prefix = full.substr(0, end);
    const DWORD attributes = GetFileAttributesW(ToWide(prefix.c_str()));
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;  // the rest does not exist yet
    // The folder that holds it, without a separator at its end (unless a root).
    const std::u16string holder = full.substr(0, at > FirstNameAt(full) ? at - 1 : at);
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !LinkIsProtected(prefix, holder)) return false;
    at = end + 1;
  }
  return true;
}

}  // namespace kelm::platform::win32
