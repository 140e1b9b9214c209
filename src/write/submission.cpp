#include "write/submission.h"

#include <cstdarg>
#include <cstring>

#include "api/context.h"
#include "common/guarded.h"
#include "config/settings.h"
#include "db/retention.h"
#include "db/storage.h"
#include "platform/clock.h"
#include "platform/insert_format.h"
#include "write/placeholders.h"
#include "write/writer.h"

namespace kelm {
namespace {

constexpr int32_t kListChars = 260;

int32_t MapStoreResult(int32_t stored) {
  switch (stored) {
    case kStoreTypeFailed:
      return EDBERR_GETTYPEID_FAILED;
    case kStoreEventFailed:
      return EDBERR_INSERTEVENT_FAILED;
    case kStoreParamFailed:
      return EDBERR_INSERTPARAM_FAILED;
    default:
      return EDBERR_UNSPECIFIED;
  }
}

// Formats the insert values through the placeholder list into the context's
// format buffer. Sets *paramList to it, or to null when the template has no
// inserts. Returns 0 or 2.
int32_t FormatParamList(EvtLogContext *c, const WChar *list, va_list args,
                        const WChar **paramList) {
  *paramList = nullptr;
  if (!HasPercentSign(list)) return EDBERR_OK;  // args are not read
  std::memset(c->formatBuffer, 0, kFormatBufferChars * sizeof(WChar));
  if (HasFirstInsert(list)) {
    va_list copy;
    va_copy(copy, args);
    const size_t written =
        platform::FormatMessageFromString(list, c->formatBuffer, kFormatBufferChars, &copy);
    va_end(copy);
    if (written == 0) return EDBERR_UNSPECIFIED;
  } else {
    // Output beyond the buffer is cut; the last character stays the terminator.
    platform::FormatPrintf(c->formatBuffer, kFormatBufferChars, list, args);
  }
  *paramList = c->formatBuffer;
  return EDBERR_OK;
}

int32_t WriteEventBody(EvtLogContext *c, int32_t fennId, int32_t eventType, int32_t action,
                       int32_t messageId, va_list args) {
  if (!c) return EDBERR_NOTINITED;
  // Called from the row callback of this context's own query: refused, so
  // that nothing of the running query is reused.
  if (c->queryInProgress) return EDBERR_FAILED;
  if (ReadSkipEventDb(c)) return EDBERR_OK;  // accepted and dropped
  if (action < 1 || messageId < 1) return EDBERR_WRONG_PARAMS;
  if (!WriterRunsHere(c) && !RefreshSettings(c)) return EDBERR_LOADDATAFROMKELMWININI;
  WChar list[kListChars] = {};
  if (!GetPlaceholderList(c, messageId, list, kListChars)) return EDBERR_LOADSTRINGFAILED;
  const WChar *paramList = nullptr;
  const int32_t formatted = FormatParamList(c, list, args, &paramList);
  if (formatted != EDBERR_OK) return formatted;
  return SubmitEvent(c, fennId, eventType, action, messageId, paramList);
}

}  // namespace

int32_t SubmitEvent(EvtLogContext *c, int32_t fennId, int32_t eventType, int32_t action,
                    int32_t messageId, const WChar *paramList) {
  const auto eventDate = static_cast<int32_t>(platform::CurrentTimeSeconds());
  if (WriterRunsHere(c))
    return EnqueueEvent(c, fennId, eventType, action, messageId, eventDate, paramList);
  return StoreEventNow(c, fennId, eventType, action, messageId, eventDate, paramList);
}

int32_t StoreEventNow(EvtLogContext *c, int32_t fennId, int32_t eventType, int32_t action,
                      int32_t messageId, int32_t eventDate, const WChar *paramList) {
  if (!c) return EDBERR_NOTINITED;
  if (action < 1 || messageId < 1) return EDBERR_WRONG_PARAMS;
  DatabaseEntry entry(&c->database);
  if (!entry) return EDBERR_ENTERDB_FAILED;
  const int32_t stored = StoreEvent(&c->database, c->source, fennId, action, eventType, messageId,
                                    eventDate, paramList, true);
  if (stored != kStored) return MapStoreResult(stored);
  return CheckLimits(c) ? EDBERR_OK : EDBERR_CHECKLIMITSFAILED;
}

}  // namespace kelm

extern "C" KELM_API int32_t KELM_CALL KelmEvtLog_WriteEvent2(EvtLogContext *context,
                                                            int32_t fennId, int32_t eventType,
                                                            int32_t action, int32_t messageId,
                                                            va_list args) {
  // va_list may be an array type: hand the body a copy it can take apart.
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
