// The common shape of a placeholder list, formatted without the printf
// engine: FormatMessageFromString takes it this way on both builds, with the
// text that FormatMessageW gives for it.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "common/text.h"

namespace kelm::platform {

// A source is plain when it holds only printable text without '%' and
// inserts %n or %n!f! with f one of s d i u x X (numbers 1 to 99), and no
// string insert's value is null. For a plain source: writes what
// FormatMessageW(FORMAT_MESSAGE_FROM_STRING) writes into out (capacity
// characters, terminator included), sets *written to its length, or to 0 on
// failure (text and terminator do not fit, or no text), and returns true.
// For any other source returns false (out may have been written, *args is
// not read: the platform's formatter formats it from the start).
bool FormatPlainInserts(const WChar *source, WChar *out, size_t capacity, va_list *args,
                        size_t *written);

}  // namespace kelm::platform
