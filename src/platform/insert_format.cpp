// The formatter of placeholder lists on both builds: the common shapes our
// own quick way, the rest by the platform's formatter. The real FormatMessageW
// allocates and parses its own copy of the source on every call, most of a
// queued write's cost under Wine.
#include "platform/insert_format.h"

#include "platform/emulated/plain_inserts.h"

namespace kelm::platform {

size_t FormatMessageFromString(const WChar *source, WChar *out, size_t capacity, va_list *args) {
  size_t written = 0;
  if (FormatPlainInserts(source, out, capacity, args, &written)) return written;
  return SystemFormatMessage(source, out, capacity, args);
}

}  // namespace kelm::platform
