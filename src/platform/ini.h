// INI files: GetPrivateProfileIntW and WritePrivateProfileStringW on Windows,
// their imitation with the same rules on POSIX (emulated/private_profile.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/text.h"

namespace kelm::platform {

// The largest INI file that is read; a longer one (or anything that is not a
// regular file) reads as missing and is not written.
constexpr size_t kMaxIniFileBytes = 1u << 20;

// The number of key in section, read with Windows' rules; def for a missing
// file, section or key, and for an empty value.
int32_t IniReadInt(const WChar *section, const WChar *key, int32_t def, const WChar *path);

// Sets key=value in section, creating the file if needed. Keeps the file's
// encoding (UTF-16 with BOM, or 8-bit) and every other line; a new key goes
// after the section's last line. False for a null or empty path, section or
// key, a null value, or a file that cannot be written (read-only).
bool IniWriteString(const WChar *section, const WChar *key, const WChar *value, const WChar *path);

}  // namespace kelm::platform
