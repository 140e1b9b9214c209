// Event submission: from a caller's write to a stored or queued event.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "common/text.h"
#include "db/outcome.h"
#include "platform/strings.h"
#include "write/placeholder_cache.h"
#include "write/writer.h"

namespace kelm {

// The format buffer of a context: the formatted insert values of one write.
constexpr int kFormatBufferChars = 32768;

// The parts of a context that a write uses.
struct WriteTarget {
  EventStore store;
  Writer *writer;                       // null: the event is stored at once
  platform::StringModule messageModule;  // the templates of the source
  PlaceholderCache *placeholders;        // the module's lists found so far
  WChar *formatBuffer;                  // kFormatBufferChars characters
  // The characters at the start of formatBuffer that the last write may have
  // left non-zero; beyond them the buffer is all zero.
  size_t *formatBufferUsed;
};

// One write of the caller's: checks, refreshes the settings (without a
// writer), formats the insert values through the template's placeholders
// and submits the event.
Outcome WriteEvent(const WriteTarget &target, int32_t fennId, int32_t eventType, int32_t action,
                   int32_t messageId, va_list args);

// Stamps the event and queues it (writer) or stores it now. paramChars: the
// length of paramList.
Outcome SubmitEvent(const WriteTarget &target, int32_t fennId, int32_t eventType, int32_t action,
                    int32_t messageId, const WChar *paramList, size_t paramChars);

// Stores the event in its own transaction under the database lock, then
// applies the limit, which never takes the event just stored.
Outcome StoreEventNow(const EventStore &store, int32_t fennId, int32_t eventType, int32_t action,
                      int32_t messageId, int64_t eventDate, const WChar *paramList);

}  // namespace kelm
