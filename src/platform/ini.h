// INI files: GetPrivateProfileIntW and WritePrivateProfileStringW on Windows,
// their imitation with the same rules on POSIX (emulated/private_profile.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"

namespace kelm::platform {

// The largest INI file that is read; a longer one (or anything that is not a
// regular file) reads as missing and is not written.
constexpr size_t kMaxIniFileBytes = 1u << 20;

// The number of key in section, read with Windows' rules; def for a missing
// file, section or key, and for an empty value.
int32_t IniReadInt(const WChar *section, const WChar *key, int32_t def, const WChar *path);

// One line of a section as GetPrivateProfileSectionW lists it: the name
// before the first "=" and the value after it, each trimmed, quotes kept.
struct IniEntry {
  std::u16string name;
  std::u16string value;
  bool hasValue = false;  // the line has an "="
};
using IniSection = std::vector<IniEntry>;

// Every key line of the first section of that name, in file order, read with
// one pass over the file (comment lines, which begin with ';', are left out).
// The name is a plain one: Windows does not trim blanks around it, nor reads
// the lines before the first section for an empty one. False when no key
// line was found (no file, no such section, an empty section name or path).
[[nodiscard]] bool IniReadSection(const WChar *section, const WChar *path, IniSection &out);

// A number as GetPrivateProfileIntW reads it, and whether any digit of the
// chosen base followed the blanks, the sign and the 0x/0o/0b prefix (so
// "abc", "-" and "0x" have none, while "0", "12abc" and "0x1A" have).
struct IniNumber {
  int32_t value;
  bool hasDigits;
};

// The number of key in a section's lines, read with GetPrivateProfileIntW's
// rules (the value cut to 29 characters first). Nothing for a missing key,
// a key without "=" and an empty value.
std::optional<IniNumber> IniSectionNumber(const IniSection &section, const WChar *key);

// Sets key=value in section, creating the file if needed. Keeps the file's
// encoding (UTF-16 with BOM, or 8-bit) and every other line; a new key goes
// after the section's last line. False for a null or empty path, section or
// key, a null value, or a file that cannot be written (read-only).
bool IniWriteString(const WChar *section, const WChar *key, const WChar *value, const WChar *path);

}  // namespace kelm::platform
