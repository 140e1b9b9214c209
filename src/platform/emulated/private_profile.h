// The INI rules of the Windows profile functions, on file contents in memory:
// what GetPrivateProfileIntW reads and how WritePrivateProfileStringW sets a
// key. The POSIX side of ini.h reads and writes the files with these; they
// are neutral so that both builds test them.
//
// Reading: a file is UTF-16 when it begins with a byte-order mark (FF FE or
// FE FF), UTF-8 after EF BB BF, and otherwise 8-bit text read as UTF-8.
// Lines end at CR LF, LF or a lone CR; blanks (tab, LF, VT, FF, CR, ^Z and
// space) around a line, a name and a value are dropped. "[name]" opens a
// section (the name runs to the last "]" and is trimmed too); any other line
// is a key, its name before the first "=" and its value after it; a line
// without "=" is a key without value. Section and key names compare without
// ASCII case, after the caller's names are trimmed too; only the first
// section of a name is searched, and in it the first key of the name counts.
// The empty section name is the part before the first section header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/text.h"
#include "platform/ini.h"

namespace kelm::platform::ini {

// RtlUnicodeStringToInteger with base 0, as GetPrivateProfileIntW uses it:
// characters up to ' ' are skipped, then one '+' or '-', then "0x", "0o" or
// "0b" choose base 16, 8 or 2 (10 otherwise), then digits of that base up to
// the first other character. No digits give 0; overflow wraps.
int32_t ParseProfileNumber(std::u16string_view text);

// ParseProfileNumber's value, and whether any digit of the chosen base
// followed (see IniNumber).
using ProfileNumber = IniNumber;
ProfileNumber ScanProfileNumber(std::u16string_view text);

// The text GetPrivateProfileIntW parses out of a value as
// GetPrivateProfileStringW gives it: cut to 29 characters (Windows reads it
// into 30). Nothing for a missing value or an empty one (the default then
// applies).
std::optional<std::u16string> NumberText(std::optional<std::u16string> value);

// The value of key in section, as GetPrivateProfileStringW returns it: the
// matching quotes around it are removed. Nothing when the section or key is
// missing, or the key has no "=". The names may be empty (see above).
std::optional<std::u16string> FindValue(const std::string &file, const WChar *section, const WChar *key);

// GetPrivateProfileSectionW on a file's content: the key lines of the first
// section of that name, comment lines (';' first) left out. Empty for a
// missing section or a null name.
IniSection SectionEntries(const std::string &file, const WChar *section);

// One line of GetPrivateProfileSectionW's list ("name=value", or a bare
// name), split at the first "=" and trimmed.
IniEntry ParseSectionLine(std::u16string_view line);

// The value of the first key of that name in a section's lines, as
// GetPrivateProfileStringW gives it (the matching quotes removed). Nothing
// when the key is missing or its first line has no "=".
std::optional<std::u16string> FindValue(const IniSection &section, const WChar *key);

// GetPrivateProfileIntW on a file's content (null: no file). The value is cut
// to 29 characters (Windows reads it into 30); an empty value gives def.
int32_t ReadInt(const std::string *file, const WChar *section, const WChar *key, int32_t def);

// Sets key=value in section of the file's content, in the file's encoding
// (new text in 8-bit files is UTF-8). Every other line stays byte for byte.
// The first line of the key in the first such section is replaced (its line
// ending kept); a new key goes after the last non-blank line of the section,
// a missing section is added at the end, each new line ending in CR LF.
// False for an empty section or key name, or a null value.
bool SetKey(std::string &file, const WChar *section, const WChar *key, const WChar *value);

}  // namespace kelm::platform::ini
