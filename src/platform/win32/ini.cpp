#include <windows.h>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/win32/wide.h"

namespace kelm::platform {
namespace {
// A null file name would make Windows use win.ini; a null value or key would
// delete instead of set.
bool Usable(const WChar *text) { return text && *text; }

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

// Windows refuses to write a read-only file; Wine run by root would write it,
// so the attribute is looked at first.
bool IniWriteString(const WChar *section, const WChar *key, const WChar *value, const WChar *path) {
  if (!Usable(path) || !Usable(section) || !Usable(key) || !value || IsReadOnly(path) ||
      !AcceptableFile(path))
    return false;
  return WritePrivateProfileStringW(ToWide(section), ToWide(key), ToWide(value), ToWide(path)) != 0;
}

}  // namespace kelm::platform
