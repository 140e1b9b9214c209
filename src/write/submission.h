// Event submission: from a caller's write to a stored or queued event.
#pragma once

#include <cstdint>

#include "common/text.h"

struct EvtLogContext;

namespace kelm {

// Stamps the event and queues it (writer thread) or stores it now.
int32_t SubmitEvent(EvtLogContext *context, int32_t fennId, int32_t eventType, int32_t action,
                    int32_t messageId, const WChar *paramList);

// Stores the event in its own transaction under the database lock, then
// applies the limit.
int32_t StoreEventNow(EvtLogContext *context, int32_t fennId, int32_t eventType, int32_t action,
                      int32_t messageId, int32_t eventDate, const WChar *paramList);

}  // namespace kelm
