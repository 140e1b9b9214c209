// msvcrt's _vsnwprintf, imitated, and the wide printf engine behind it and
// behind the imitated FormatMessageW. The engine follows Microsoft's rules
// (%s and %c wide, %S and %C narrow, l/h/w/ll/I64/I32/I size prefixes, zero
// padding also for strings) in two dialects: msvcrt's _vsnwprintf, and the
// printf that FormatMessageW applies to an insert's "!fmt!" (no floating-point
// conversions, a slightly different reading of the prefixes, narrow text in
// the ANSI code page).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include <vector>

#include "common/text.h"
#include "platform/insert_format.h"

namespace kelm::platform::printf_engine {

enum class Dialect { Msvcrt, FormatMessage };

// The engine's output: a bounded writer.
using Sink = BoundedWriter;

// Where conversions take their arguments from: the caller's va_list, or the
// pointer-sized slots that FormatMessage prepared for one insert (a 64-bit
// value takes two slots where pointers have 32 bits, as on Windows).
struct ArgReader {
  va_list *list = nullptr;
  const uintptr_t *slots = nullptr;
  size_t slotCount = 0;
  size_t next = 0;
};

// Formats `format` into `out` with the rules of `dialect`, taking arguments
// from `args`. Stops at the first character that does not fit.
void Format(Sink &out, const WChar *format, ArgReader &args, Dialect dialect);

// True when `format` holds a %n conversion (which the runtime's printf would
// write through); our engine reads its argument and writes nothing.
bool HasCountConversion(const WChar *format, Dialect dialect);

// The directives of `format` as Format parses them, with what each reads
// from its arguments.
std::vector<PrintfDirective> ListDirectives(const WChar *format, Dialect dialect);

}  // namespace kelm::platform::printf_engine

namespace kelm::platform {

// Wide printf with msvcrt's rules: %s %ls wide, %S %hs narrow, %c wide,
// %C %hc narrow, d i u o x X with h, l, ll, I64, I32 and I, flags - + space #
// 0, width and precision with '*', %p, %e %f %g %a, %%; %n reads its pointer
// and writes nothing. Floating-point ties round away from zero as Microsoft's
// do; infinities and NaNs are written as the C library writes them (inf, nan;
// msvcrt writes 1.#INF00). At most capacity - 1 characters and a terminator are
// written; returns the length, or -1 when the text was cut (or capacity is 0).
// POSIX uses it for every printf insert list; Windows where the real function
// is missing or would write through an argument.
int OwnFormatPrintf(WChar *out, size_t capacity, const WChar *format, va_list args);

// Whether the real function would write through an argument for this text.
bool PrintfWritesCount(const WChar *format);

}  // namespace kelm::platform
