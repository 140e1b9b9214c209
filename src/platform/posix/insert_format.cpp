// POSIX has neither FormatMessageW nor msvcrt: their imitations take their place.
#include "platform/insert_format.h"

#include "platform/emulated/format_message.h"
#include "platform/emulated/vsnwprintf.h"

namespace kelm::platform {

size_t SystemFormatMessage(const WChar *source, WChar *out, size_t capacity, va_list *args) {
  return OwnFormatMessage(source, out, capacity, args);
}

int FormatPrintf(WChar *out, size_t capacity, const WChar *format, va_list args) {
  return OwnFormatPrintf(out, capacity, format, args);
}

}  // namespace kelm::platform
