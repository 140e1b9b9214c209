// Reading one value out of a registry export (.reg text): the registry of the
// POSIX build. Neutral code, compiled on both sides so both test it.
//
// Accepted text: a first line "Windows Registry Editor Version 5.00" (or
// "REGEDIT4"), then sections "[HKEY_LOCAL_MACHINE\path]" (or "[HKLM\path]";
// "[-...]" deletes the key and its subkeys) followed by value lines
// "name"=data or @=data. Data is "text" (REG_SZ, with \\ and \" escapes),
// dword:XXXXXXXX, hex:bb,bb,... or hex(T):bb,... (a trailing "\" continues the
// bytes on the next line), or "-" (deletes the value). Lines starting with ";"
// are comments; a line that fits none of these is skipped. Later lines win
// over earlier ones. Key paths and value names compare with A-Z folded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"

namespace kelm::platform {

// The largest registry file that is read; a longer one counts as unreadable.
constexpr size_t kMaxRegistryFileBytes = 16u * 1024u * 1024u;

struct RegFileLookup {
  bool validFile = false;    // the header line was found
  bool keyExists = false;    // a section names the key or one of its subkeys
  bool valueExists = false;  // the value is set in a section of the key
  std::vector<uint8_t> data;  // the value's bytes as RegQueryValueExW returns them
};

// Decodes a text file: UTF-16LE with its BOM, otherwise UTF-8 (BOM skipped).
std::u16string DecodeTextFile(std::string_view bytes);

// Looks for HKLM\subkey (empty: HKLM itself) and its value valueName (empty
// or null: the default value "@") in the decoded text of a .reg file.
RegFileLookup LookupRegistryFile(std::u16string_view text, std::u16string_view subkey,
                                 const WChar *valueName);

}  // namespace kelm::platform
