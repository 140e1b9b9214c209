// What KelmEvtLog_Init fixes from the text table: names, paths and the
// source's message module.
#pragma once

#include <cstdint>

#include "api/context.h"
#include "config/message_source.h"
#include "platform/modules.h"

namespace kelm {

// Fills the context's names from the text table beside the library and loads
// the source's message module. True for success.
[[nodiscard]] bool LoadContextResources(EvtLogContext *context,
                                        platform::ModuleHandle libraryModule);

}  // namespace kelm
