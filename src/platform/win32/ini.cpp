#include <windows.h>

#include <string_view>
#include <vector>

#include "platform/emulated/private_profile.h"
#include "platform/fail_points.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/win32/wide.h"

namespace kelm::platform {
namespace {
// A null file name would make Windows use win.ini; a null value or key would
// delete instead of set.
bool Usable(const WChar *text) { return text && *text; }

// GetPrivateProfileSectionW's list grows its buffer until the list fits; a
// section of a file within kMaxIniFileBytes fits in that many characters.
constexpr DWORD kFirstSectionChars = 4096;
constexpr DWORD kMostSectionChars = kMaxIniFileBytes + 2;

// "name=value\0name=value\0\0" into its lines.
void SplitSectionList(const WChar *list, size_t length, IniSection &out) {
  std::u16string_view all(list, length);
  while (!all.empty()) {
    const size_t end = all.find(u'\0');
    const std::u16string_view line = all.substr(0, end);
    if (!line.empty()) out.push_back(ini::ParseSectionLine(line));
    if (end == std::u16string_view::npos) break;
    all.remove_prefix(end + 1);
  }
}

// A regular file of at most kMaxIniFileBytes, or none: a device or an
// oversized file is never handed to the profile functions.
bool AcceptableFile(const WChar *path) {
  const FileKind kind = KindOfFile(path);
  if (kind == FileKind::Missing) return true;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (kind != FileKind::Regular || !GetFileAttributesExW(ToWide(path), GetFileExInfoStandard, &data))
    return false;
  return data.nFileSizeHigh == 0 && data.nFileSizeLow <= kMaxIniFileBytes;
}
}  // namespace

int32_t IniReadInt(const WChar *section, const WChar *key, int32_t def, const WChar *path) {
  if (!Usable(path) || !section || !key || !AcceptableFile(path)) return def;
  return static_cast<int32_t>(GetPrivateProfileIntW(ToWide(section), ToWide(key), def, ToWide(path)));
}

bool IniReadSection(const WChar *section, const WChar *path, IniSection &out) {
  out.clear();
  if (ShouldFail(FailPoint::IniRead) || !Usable(path) || !Usable(section) || !AcceptableFile(path))
    return false;
  std::vector<WChar> buffer;
  DWORD length = 0;
  for (DWORD size = kFirstSectionChars;; size *= 2) {
    buffer.assign(size, 0);
    length = GetPrivateProfileSectionW(ToWide(section), ToWide(buffer.data()), size, ToWide(path));
    // size - 2 means the list was cut to the buffer.
    if (length + 2 < size || size >= kMostSectionChars) break;
  }
  SplitSectionList(buffer.data(), length, out);
  return !out.empty();
}

// Windows refuses to write a read-only file; Wine run by root would write it,
// so the attribute is looked at first.
bool IniWriteString(const WChar *section, const WChar *key, const WChar *value, const WChar *path) {
  if (!Usable(path) || !Usable(section) || !Usable(key) || !value || IsReadOnly(path) ||
      !AcceptableFile(path))
    return false;
  return WritePrivateProfileStringW(ToWide(section), ToWide(key), ToWide(value), ToWide(path)) != 0;
}

}  // namespace kelm::platform
