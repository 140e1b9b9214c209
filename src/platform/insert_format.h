// Formatting of insert values. Windows: FormatMessageW with a string source
// and msvcrt's _vsnwprintf. POSIX: their imitations with the same rules
// (emulated/format_message.h, emulated/vsnwprintf.h), which both builds
// compile so that a test under Wine can hold them against the real functions. On both sides a %n conversion writes
// nothing: it reads its pointer argument only.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "common/text.h"

namespace kelm::platform {

// FormatMessageW(FORMAT_MESSAGE_FROM_STRING) of source with the argument list
// at *args into out (capacity characters, terminator included). Returns the
// characters written, or 0 on failure (including output that does not fit).
size_t FormatMessageFromString(const WChar *source, WChar *out, size_t capacity, va_list *args);

// Wide printf with Microsoft's rules (%s is a wide string), bounded to
// capacity - 1 characters and always terminated; returns the length, or -1
// when cut.
int FormatPrintf(WChar *out, size_t capacity, const WChar *format, va_list args);

}  // namespace kelm::platform
