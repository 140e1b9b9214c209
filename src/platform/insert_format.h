// Formatting of insert values. Windows: FormatMessageW with a string source
// and msvcrt's _vsnwprintf. POSIX: their imitations with the same rules
// (emulated/format_message.h, emulated/vsnwprintf.h), which both builds
// compile so that a test under Wine can hold them against the real functions. On both sides a %n conversion writes
// nothing: it reads its pointer argument only.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/text.h"

namespace kelm::platform {

// FormatMessageW(FORMAT_MESSAGE_FROM_STRING) of source with the argument list
// at *args into out (capacity characters, terminator included). Returns the
// characters written, or 0 on failure (including output that does not fit).
// The common shapes of placeholder lists are formatted by our own quick
// formatter (emulated/plain_inserts.h) with the same text, on both builds;
// the rest goes to SystemFormatMessage.
size_t FormatMessageFromString(const WChar *source, WChar *out, size_t capacity, va_list *args);
// The same by the platform's formatter alone: the real FormatMessageW on
// Windows (our own where it would write through an argument), our own
// imitation on POSIX.
size_t SystemFormatMessage(const WChar *source, WChar *out, size_t capacity, va_list *args);

// Wide printf with Microsoft's rules (%s is a wide string), bounded to
// capacity - 1 characters and always terminated; returns the length, or -1
// when cut.
int FormatPrintf(WChar *out, size_t capacity, const WChar *format, va_list args);

// What the two formatters read from their argument list, for a host that
// must build that list (kelmlog) and for the tests. Both builds answer from
// the rules of our own formatters (emulated/), which are those of the
// real functions.

// How a formatter uses one value that it reads.
enum class ArgumentUse : uint8_t {
  kUnused,        // read and not used: an insert number that no conversion formats
  kWideText,      // a pointer to UTF-16 text
  kNarrowText,    // a pointer to 8-bit text
  kInteger32,     // an integer of 32 bits or fewer; also a '*' width or precision
  kInteger64,     // a 64-bit integer
  kPointerSized,  // an integer or pointer of pointer size (%p, %Id)
  kCharacter,     // a character code
  kDouble,        // a floating-point value
  kCountPointer,  // %n: a pointer that the runtime would write through
};

struct ArgumentRead {
  ArgumentUse use = ArgumentUse::kUnused;
  bool is64 = false;  // read as a 64-bit value (two words where pointers have 32 bits), else as an int or pointer
};

// One printf directive: from its '%' through its conversion character, or
// through the last character before one that is no conversion (that
// character is then printed as text). "%%" is no directive.
struct PrintfDirective {
  size_t start = 0;   // offset of the '%'
  size_t length = 0;  // characters from the '%'
  bool converts = false;
  ArgumentRead reads[3];  // a '*' width, a '*' precision, then the conversion's value, in the order read
  size_t readCount = 0;
};

// The directives of a FormatPrintf format, in order. The inserts around the
// formats of a FormatMessageFromString source (%n, %n!fmt!) are read by
// ScanInsert (common/insert_syntax.h).
std::vector<PrintfDirective> PrintfDirectives(const WChar *format);

// The values that FormatMessageFromString reads for source, in order
// (inserts 1 to 99 in pointer-sized or 64-bit slots, skipped numbers and '*'
// included). Ends where the function fails.
std::vector<ArgumentRead> FormatMessageReads(const WChar *source);

}  // namespace kelm::platform
