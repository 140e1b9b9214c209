// The context record and the library's module state.
#pragma once

#include <cstdint>
#include <memory>

#include "common/text.h"
#include "config/settings.h"
#include "db/database.h"
#include "kelmevtlog.h"
#include "platform/strings.h"
#include "write/placeholder_cache.h"
#include "write/submission.h"
#include "write/writer.h"

// The handle that callers hold is its address: the settings, the message
// module, the database and the writer of one context. Created zeroed by
// KelmEvtLog_Init.
struct EvtLogContext {
  kelm::ContextSettings settings;
  kelm::platform::StringModule messageModule;
  kelm::PlaceholderCache placeholders;  // the lists of messageModule's templates
  int32_t source;
  kelm::EvtDatabase database;
  bool dbOpen;
  bool asyncMode;
  std::unique_ptr<kelm::Writer> writer;  // none unless the writer was started
  std::unique_ptr<kelm::WChar[]> formatBuffer;
  size_t formatBufferUsed;  // the start of formatBuffer that may be non-zero

  // True while KelmEvtLog_ExecSQLQuery runs on this context (its row callback
  // may call into the library): calls that would reuse the context's
  // connection or release it answer EDBERR_FAILED meanwhile.
  bool queryInProgress;
};

namespace kelm {

// Where the context's events go, and what one write of it uses.
EventStore EventStoreOf(EvtLogContext *context);
WriteTarget WriteTargetOf(EvtLogContext *context);

// Module state, one per process.
extern EvtLogContext *legacyContext;

}  // namespace kelm
