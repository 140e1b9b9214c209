// Writing events: the exports, on a context's parts.
#include <cstdarg>

#include "api/context.h"
#include "api/live_contexts.h"
#include "api/result_codes.h"
#include "platform/guarded.h"
#include "write/submission.h"

namespace kelm {
namespace {

int32_t WriteEventBody(EvtLogContext *c, int32_t fennId, int32_t eventType, int32_t action,
                       int32_t messageId, va_list args) {
  // Called from the row callback of this context's own query: refused, so
  // that nothing of the running query is reused.
  if (c->queryInProgress) return EDBERR_FAILED;
  return ResultCodeOf(WriteEvent(WriteTargetOf(c), fennId, eventType, action, messageId, args));
}

}  // namespace
}  // namespace kelm

extern "C" KELM_API int32_t KELM_CALL KelmEvtLog_WriteEvent2(EvtLogContext *context,
                                                            int32_t fennId, int32_t eventType,
                                                            int32_t action, int32_t messageId,
                                                            va_list args) {
  // va_list may be an array type: hand the body a copy it can take apart.
  // Held outside the guard, so that a fault inside gives it back too: no
  // close of the context frees what the write uses.
  const kelm::LiveContextUse use(context);
  if (!use) return EDBERR_NOTINITED;
  va_list copy;
  va_copy(copy, args);
  const int32_t result = kelm::Guarded([&] {
    return kelm::WriteEventBody(context, fennId, eventType, action, messageId, copy);
  });
  va_end(copy);
  return result;
}

extern "C" KELM_API int32_t KELM_CALL KelmEvtLog_WriteEvent(EvtLogContext *context,
                                                           int32_t eventType, int32_t action,
                                                           int32_t messageId, va_list args) {
  return KelmEvtLog_WriteEvent2(context, 0, eventType, action, messageId, args);
}
