// Closing a context: the writer, the database object and the message module.
#pragma once

#include <cstdint>

#include "api/live_contexts.h"

struct EvtLogContext;

namespace kelm {

// Stops the writer (storing what is queued), closes the database object and
// releases the message module; what is not held is skipped. EDBERR_OK, or
// EDBERR_FAILED while the context's own query runs.
int32_t CloseContext(EvtLogContext *context);

// The answer to a close that could not start: EDBERR_NOTINITED for no live
// context, EDBERR_FAILED while another thread closes it.
int32_t ClosingRefused(const ContextClosing &closing);

}  // namespace kelm
