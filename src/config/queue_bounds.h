// How much an asynchronous context's writer may hold: the events queued and
// those it keeps for a later batch, counted in events and in the bytes of
// their blocks. Taken from the INI file's EVENTLOG section by the settings
// refresh of every batch, from the same reading as the retention keys.
#pragma once

#include <cstdint>

#include "common/text.h"
#include "platform/ini.h"

namespace kelm {

struct QueueBounds {
  int32_t maxEvents;
  int32_t maxBytes;
};

inline constexpr WChar kMaxQueuedEventsKey[] = u"MaxQueuedEvents";
inline constexpr WChar kMaxQueuedBytesKey[] = u"MaxQueuedBytes";

// About two seconds of the writer's drain (some 50,000 events a second), so
// a burst is absorbed, and 32 MiB, far below what any host can spare (an
// event of ordinary size takes 100 to 200 bytes, one of the largest 64 KiB).
inline constexpr QueueBounds kDefaultQueueBounds{100000, 32 * 1024 * 1024};
// Below these a value takes the default: a bound that small would refuse the
// ordinary traffic of one interval (and 1 MiB holds 16 of the largest events).
inline constexpr QueueBounds kMinimumQueueBounds{100, 1024 * 1024};

// The two keys of the section's entries; each one missing, without digits
// or below its minimum gives its default.
QueueBounds QueueBoundsOf(const platform::IniSection &section);

}  // namespace kelm
