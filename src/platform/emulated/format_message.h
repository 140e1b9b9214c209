// FormatMessageW with a string source, imitated with its rules. POSIX uses it
// for every insert; Windows uses the real function and falls back to this one
// only where the real one would write through an argument (%n). Both builds
// compile it, so that a test under Wine can hold it against the real function.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "common/text.h"

namespace kelm::platform {

// FormatMessageW(FORMAT_MESSAGE_FROM_STRING) without line breaking:
// - %1 to %99 take insert n from the argument list: a plain %n as a wide
//   string, %n!fmt! through printf with "%fmt" (at most 30 format characters,
//   at most two '*');
// - inserts are read from *args in insert-number order as pointer-sized slots
//   (64-bit ones for an I64 format), a skipped number consuming one, and a
//   '*' shifting the following numbers as Windows does;
// - %0 ends the text, %n %r %t give CR LF, CR and tab, '%' before any other
//   character gives that character, and a '%' at the end fails;
// - all other text is copied unchanged.
// Writes into out (capacity characters, terminator included) and returns the
// characters written, or 0 on failure (also when the text and its terminator
// do not fit, and when the text is empty, as for the real function).
size_t OwnFormatMessage(const WChar *source, WChar *out, size_t capacity, va_list *args);

// Whether the real function would write through an argument for this text.
bool FormatMessageWritesCount(const WChar *source);

}  // namespace kelm::platform
