#include "config/queue_bounds.h"

#include <optional>

#include "platform/ini.h"

namespace kelm {
namespace {

// A key's number with the INI file's number rules; the default unless it has
// digits and is at least the minimum.
int32_t BoundOf(const platform::IniSection &section, const WChar *key, int32_t def, int32_t minimum) {
  const std::optional<platform::IniNumber> number = platform::IniSectionNumber(section, key);
  return number && number->hasDigits && number->value >= minimum ? number->value : def;
}

}  // namespace

QueueBounds QueueBoundsOf(const platform::IniSection &section) {
  return {BoundOf(section, kMaxQueuedEventsKey, kDefaultQueueBounds.maxEvents, kMinimumQueueBounds.maxEvents),
          BoundOf(section, kMaxQueuedBytesKey, kDefaultQueueBounds.maxBytes, kMinimumQueueBounds.maxBytes)};
}

}  // namespace kelm
