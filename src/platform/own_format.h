// Our own insert formatters, with the rules of the Windows functions they stand
// for. POSIX uses them for every insert; Windows uses the real functions and
// falls back to these only where the real ones would write through an
// argument (%n). Both builds compile them, so that a test under Wine can hold
// them against the real functions.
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

// Wide printf with msvcrt's rules: %s %ls wide, %S %hs narrow, %c wide,
// %C %hc narrow, d i u o x X with h, l, ll, I64, I32 and I, flags - + space #
// 0, width and precision with '*', %p, %e %f %g %a, %%; %n reads its pointer
// and writes nothing. Floating-point ties round away from zero as Microsoft's
// do; infinities and NaNs are written as the C library writes them (inf, nan;
// msvcrt writes 1.#INF00). At most capacity - 1 characters and a terminator are
// written; returns the length, or -1 when the text was cut (or capacity is 0).
int OwnFormatPrintf(WChar *out, size_t capacity, const WChar *format, va_list args);

// Whether the real functions would write through an argument for this text.
bool PrintfWritesCount(const WChar *format);
bool FormatMessageWritesCount(const WChar *source);

}  // namespace kelm::platform
