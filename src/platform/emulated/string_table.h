// Reading the STRINGTABLE blocks of a resource script (.rc): the module format
// of the POSIX build. Neutral code, compiled on both sides so both test it.
//
// The same file is what windres turns into the Windows build's resource-only
// DLL, so this reads it as windres does:
// - UTF-8 text (an optional BOM); "//" and "/* */" comments; the only
//   preprocessor line allowed is "#pragma code_page(65001)";
// - statements "LANGUAGE n, n" and "STRINGTABLE [options] BEGIN ... END" (or
//   "{ ... }"), keywords in upper case as windres wants them;
// - entries "id, "text"" (the comma may be left out; ids 0 to 65535 in
//   decimal or 0x hex); adjacent strings are joined; a number given twice
//   keeps its last text;
// - escapes \n \r \t \b \f \v, \a (which windres makes 0x08), \\ \", ""
//   inside a string for a quote, \x with up to two hex digits (four in L"..."
//   strings), \ with up to three octal digits; any other backslash stays with
//   the character after it;
// - a narrow string is UTF-8 after its escapes are applied; text that is not
//   valid UTF-8 there is refused (windres mangles it unpredictably). In
//   L"..." strings each source byte is one unit, sign-extended, as windres
//   does it; escapes give units.
// Anything else makes the whole file fail. Input is bounded: at most
// kMaxRcFileBytes, strings of at most 65535 units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace kelm::platform {

constexpr size_t kMaxRcFileBytes = 16u * 1024u * 1024u;
constexpr size_t kMaxRcStringUnits = 65535;

using RcStringMap = std::map<uint16_t, std::u16string>;

// Parses the file's bytes into out (replacing its contents). False when the
// file is not accepted; out is then empty.
bool ParseRcStringTable(std::string_view bytes, RcStringMap &out);

}  // namespace kelm::platform
