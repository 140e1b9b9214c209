/*
 * Makes a path absolute with one call for the size and one for the text, returning it unchanged if
 * either fails.
 */
#include <windows.h>

#include <vector>

#include "kelmlog/platform/absolute_path.h"
#include "platform/win32/wide.h"

namespace kelm::platform {

std::u16string AbsolutePath(const std::u16string &path) {
  if (path.empty()) return path;
  const DWORD size = GetFullPathNameW(ToWide(path.c_str()), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::vector<wchar_t> full(size + 1);
  const DWORD length = GetFullPathNameW(ToWide(path.c_str()), size + 1, full.data(), nullptr);
  // A result above size means the text did not fit.
  if (length == 0 || length > size) return path;
  return std::u16string(FromWide(full.data()), length);
}

}  // namespace kelm::platform
