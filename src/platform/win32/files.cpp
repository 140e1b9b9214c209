// Files on Windows. Whatever makes, changes, copies, renames or deletes a
// file first checks the reparse points on the way by the rule of protected
// links (protected_links.h), then acts on the name.
#include <windows.h>

#include <sddl.h>

#include <cstdio>
#include <limits>
#include <string>

#include "platform/fail_points.h"
#include "platform/files.h"
#include "platform/win32/file_info.h"
#include "platform/win32/handle.h"
#include "platform/win32/protected_links.h"
#include "platform/win32/wide.h"

namespace kelm::platform {
namespace {

bool Usable(const WChar *path) { return path && *path; }

// A usable path that no refused reparse point leads through; a refused one
// fails as a file that may not be opened.
bool Writable(const WChar *path) {
  if (!Usable(path)) return false;
  if (win32::ReparsePointsAreProtected(path)) return true;
  SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

DWORD Attributes(const WChar *path) {
  return Usable(path) ? GetFileAttributesW(ToWide(path)) : INVALID_FILE_ATTRIBUTES;
}

using win32::Handle;

// The attributes of the regular file at the path, changed by change(a) on
// the opened file itself, not by name.
template <class Change>
bool ChangeAttributesOfFile(const WChar *path, Change change) {
  if (!Writable(path)) return false;
  Handle file(CreateFileW(ToWide(path), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  FILE_BASIC_INFO info{};
  if (!file.ok() || GetFileType(file.get()) != FILE_TYPE_DISK ||
      !GetFileInformationByHandleEx(file.get(), FileBasicInfo, &info, sizeof info))
    return false;
  if (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  DWORD attributes = change(info.FileAttributes);
  if (attributes == info.FileAttributes) return true;
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  FILE_BASIC_INFO changed{};  // times of zero stay as they are
  changed.FileAttributes = attributes;
  return SetFileInformationByHandle(file.get(), FileBasicInfo, &changed, sizeof changed) != 0;
}

// A search handle must be closed with FindClose, not CloseHandle, so it has an owner of its own.
class FindHandle {
 public:
  explicit FindHandle(HANDLE h) : h_(h) {}
  ~FindHandle() {
    if (ok()) FindClose(h_);
  }
  FindHandle(const FindHandle &) = delete;
  FindHandle &operator=(const FindHandle &) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// A disk file, not a device (NUL, CON, a COM port) nor a pipe.
bool IsDiskFile(HANDLE file) { return GetFileType(file) == FILE_TYPE_DISK; }

}  // namespace

bool FileExists(const WChar *path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }

// Opened for no access at all where that is enough to learn the type, else
// for reading (a console answers only that); a device or a pipe is only
// looked at. Device names such as \\.\NUL have no attributes.
FileKind KindOfFile(const WChar *path, FileStamp *stamp) {
  if (!Usable(path)) return FileKind::Missing;
  const DWORD a = Attributes(path);
  if (a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
    return FileKind::Other;
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // A stamp needs the right to read the attributes (its last write time).
  const DWORD first = stamp ? FILE_READ_ATTRIBUTES : 0;
  for (DWORD access : {first, DWORD{GENERIC_READ}}) {
    Handle file(CreateFileW(ToWide(path), access, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.ok()) continue;
    if (!IsDiskFile(file.get())) return FileKind::Other;
    if (stamp) static_cast<void>(win32::ReadOpenFileStamp(file.get(), *stamp));
    return FileKind::Regular;
  }
  // In use, or not ours to open: still a file when it has attributes.
  return a == INVALID_FILE_ATTRIBUTES ? FileKind::Missing : FileKind::Regular;
}

bool CreateFolder(const WChar *path) {
  return Writable(path) && CreateDirectoryW(ToWide(path), nullptr) != 0;
}

bool RemoveFolder(const WChar *path) { return Writable(path) && RemoveDirectoryW(ToWide(path)) != 0; }

std::vector<std::u16string> FolderEntries(const WChar *path) {
  std::vector<std::u16string> names;
  if (!Usable(path)) return names;
  std::u16string pattern(path);
  // Avoids a doubled separator: both "logs" and "logs\" become "logs\*".
  if (pattern.back() != u'\\' && pattern.back() != u'/') pattern += u'\\';
  pattern += u'*';
  WIN32_FIND_DATAW data;
  FindHandle find(FindFirstFileW(ToWide(pattern.c_str()), &data));
  if (!find.ok()) return names;
  do {
    std::u16string name = FromWide(data.cFileName);
    // The search also returns the folder itself and its parent, which are not entries.
    if (name != u"." && name != u"..") names.push_back(name);
  } while (FindNextFileW(find.get(), &data));
  return names;
}

bool IsReadOnly(const WChar *path) {
  DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) != 0;
}

bool ClearReadOnly(const WChar *path) {
  return ChangeAttributesOfFile(path, [](DWORD a) { return a & ~DWORD{FILE_ATTRIBUTE_READONLY}; });
}

bool SetReadOnly(const WChar *path) {
  return ChangeAttributesOfFile(path, [](DWORD a) {
    return (a & ~DWORD{FILE_ATTRIBUTE_NORMAL}) | FILE_ATTRIBUTE_READONLY;
  });
}

// The attribute is looked at first: Windows refuses to open a read-only file
// for writing anyway, but Wine run by root opens it.
bool OpensForAppend(const WChar *path) {
  if (!Writable(path) || IsReadOnly(path) || KindOfFile(path) == FileKind::Other) return false;
  FILE *f = _wfopen(ToWide(path), L"a");
  if (!f) return false;
  fclose(f);
  return true;
}

bool ReadWholeFile(const WChar *path, std::string &bytes, size_t maxBytes) {
  bytes.clear();
  if (!Usable(path) || KindOfFile(path) == FileKind::Other) return false;
  Handle file(CreateFileW(ToWide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // Checked again on the open handle, as the path may name something else by now.
  if (!file.ok() || !IsDiskFile(file.get())) return false;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) return false;
    if (n == 0) return true;
    // The size never exceeds maxBytes, so the subtraction cannot wrap. With a limit of 100000, a
    // first read of 65536 leaves room for 34464; one byte more fails, and bytes then keeps the
    // part already read.
    if (n > maxBytes - bytes.size()) return false;
    bytes.append(buf, n);
  }
}

NewFile::NewFile(const WChar *path) {
  if (!Writable(path)) return;
  if (ShouldFail(FailPoint::FileCreation)) {
    SetLastError(ERROR_WRITE_FAULT);
    return;
  }
  HANDLE h = CreateFileW(ToWide(path), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  handle_ = reinterpret_cast<intptr_t>(h);
  if (h == INVALID_HANDLE_VALUE) handle_ = kNone;
}

namespace {

// One name of a folder: no separator, not "." or "..".
bool OneName(const WChar *name) {
  if (!Usable(name) || WFindChar(name, u'\\') || WFindChar(name, u'/') || WFindChar(name, u':') ||
      WEquals(name, u".") || WEquals(name, u"..")) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  return true;
}

// The folder's path and the name; the folders on the way were checked when
// the folder was reached, so only a reparse point at the name itself is
// judged by the rule, along the whole path.
std::u16string NameIn(const std::u16string &folder, const WChar *name, bool &allowed) {
  std::u16string path = folder + name;
  const DWORD a = Attributes(path.c_str());
  allowed = a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_REPARSE_POINT) == 0 || Writable(path.c_str());
  if (!allowed) SetLastError(ERROR_ACCESS_DENIED);
  return path;
}

}  // namespace

NewFile::NewFile(const RuledFolder &folder, const WChar *name) {
  if (!folder.ok() || !OneName(name)) return;
  if (ShouldFail(FailPoint::FileCreation)) {
    SetLastError(ERROR_WRITE_FAULT);
    return;
  }
  bool allowed = false;
  const std::u16string path = NameIn(folder.path_, name, allowed);
  if (!allowed) return;
  HANDLE h = CreateFileW(ToWide(path.c_str()), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  handle_ = h == INVALID_HANDLE_VALUE ? kNone : reinterpret_cast<intptr_t>(h);
}

NewFile::~NewFile() { Close(); }

bool NewFile::Write(const void *data, size_t size) {
  if (!ok()) return false;
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    // WriteFile takes a 32-bit count, so a larger size goes out in several chunks. A write of 0
    // bytes counts as failure, or the loop would not end.
    DWORD chunk = size > std::numeric_limits<DWORD>::max() ? std::numeric_limits<DWORD>::max()
                                                            : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle_), p, chunk, &written, nullptr) || written == 0)
      return false;
    p += written;
    size -= written;
  }
  return true;
}

void NewFile::Close() {
  if (ok()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNone;
}

bool MoveNoReplace(const WChar *from, const WChar *to) {
  if (ShouldFail(FailPoint::Rename)) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  return Writable(from) && Writable(to) && MoveFileW(ToWide(from), ToWide(to)) != 0;
}

RuledFolder::RuledFolder(const WChar *path) {
  if (!Writable(path)) return;
  const DWORD a = Attributes(path);
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY) == 0) return;
  path_ = path;
  if (path_.back() != u'\\' && path_.back() != u'/') path_ += u'\\';
  ok_ = true;
}

RuledFolder::~RuledFolder() = default;

bool RuledFolder::Rename(const WChar *from, const WChar *to) const {
  if (!ok_ || !OneName(from) || !OneName(to)) return false;
  if (ShouldFail(FailPoint::Rename)) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  bool fromAllowed = false, toAllowed = false;
  const std::u16string f = NameIn(path_, from, fromAllowed), t = NameIn(path_, to, toAllowed);
  return fromAllowed && toAllowed && MoveFileW(ToWide(f.c_str()), ToWide(t.c_str())) != 0;
}

bool RuledFolder::Remove(const WChar *name) const {
  if (!ok_ || !OneName(name)) return false;
  bool allowed = false;
  const std::u16string path = NameIn(path_, name, allowed);
  return allowed && KindOfFile(path.c_str()) == FileKind::Regular && DeleteFileW(ToWide(path.c_str())) != 0;
}

namespace {

// The new content with the given security (none: the folder's inherited).
bool ReplaceContent(const WChar *path, const std::string &bytes, SECURITY_ATTRIBUTES *security) {
  if (!Writable(path)) return false;
  const std::u16string temporary = std::u16string(path) + u".new";
  DeleteFileW(ToWide(temporary.c_str()));
  bool written = false;
  {
    Handle file(CreateFileW(ToWide(temporary.c_str()), GENERIC_WRITE, 0, security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
    if (!file.ok()) return false;
    written = true;
    for (size_t at = 0; written && at < bytes.size();) {
      const size_t rest = bytes.size() - at;
      const DWORD chunk = rest > (1u << 30) ? (1u << 30) : static_cast<DWORD>(rest);
      DWORD count = 0;
      written = WriteFile(file.get(), bytes.data() + at, chunk, &count, nullptr) && count > 0;
      at += count;
    }
    written = written && FlushFileBuffers(file.get());
  }
  if (!written ||
      !MoveFileExW(ToWide(temporary.c_str()), ToWide(path), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD saved = GetLastError();
    DeleteFileW(ToWide(temporary.c_str()));
    SetLastError(saved);
    return false;
  }
  return true;
}

// The string form of the caller's account (S-1-...), empty when unknown.
std::wstring CallerSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  std::wstring text;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
    LPWSTR sid = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid, &sid)) {
      text = sid;
      LocalFree(sid);
    }
  }
  CloseHandle(token);
  return text;
}

}  // namespace

bool ReplaceFileContent(const WChar *path, const std::string &bytes) {
  return ReplaceContent(path, bytes, nullptr);
}

// Full access for the caller's account, SYSTEM and the Administrators, and
// nothing inherited.
bool ReplaceSecretFileContent(const WChar *path, const std::string &bytes, const WChar *like) {
  if (Attributes(like) == INVALID_FILE_ATTRIBUTES) return false;
  const std::wstring sid = CallerSid();
  if (sid.empty()) return false;
  const std::wstring sddl = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;" + sid + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return false;
  SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
  const bool replaced = ReplaceContent(path, bytes, &security);
  LocalFree(descriptor);
  return replaced;
}

bool CopyNoReplace(const WChar *from, const WChar *to) {
  if (ShouldFail(FailPoint::FileCreation)) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  return Writable(from) && Writable(to) && KindOfFile(from) == FileKind::Regular &&
         CopyFileW(ToWide(from), ToWide(to), TRUE) != 0;
}

bool DeleteFileAt(const WChar *path) {
  return Writable(path) && KindOfFile(path) == FileKind::Regular && DeleteFileW(ToWide(path)) != 0;
}

bool LinksAreProtected(const WChar *path) { return win32::ReparsePointsAreProtected(path); }

// The sibling's folders are the path's, just looked at: only its own name is
// new, and only a reparse point there is looked at whole.
bool LinksAreProtected(const WChar *path, const WChar *suffix) {
  if (!win32::ReparsePointsAreProtected(path)) return false;
  const std::u16string sibling = std::u16string(path) + suffix;
  const DWORD a = Attributes(sibling.c_str());
  return a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
         win32::ReparsePointsAreProtected(sibling.c_str());
}

bool MakeSymbolicLink(const WChar *target, const WChar *linkPath) {
  // The Win32 call takes the link first and the target second, the reverse of this function. The
  // flag 0 makes a link to a file, not to a directory.
  return Usable(target) && Usable(linkPath) &&
         CreateSymbolicLinkW(ToWide(linkPath), ToWide(target), 0) != 0;
}

}  // namespace kelm::platform
