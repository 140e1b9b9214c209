#include "write/submission.h"

#include <cstdarg>
#include <cstring>

#include "db/retention.h"
#include "db/storage.h"
#include "kelmevtlog.h"
#include "platform/clock.h"
#include "platform/insert_format.h"
#include "write/placeholders.h"

namespace kelm {
namespace {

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

// Formats the insert values through the placeholder list into the format
// buffer. Sets *paramList to it, or to null when the template has no
// inserts. Returns EDBERR_OK or EDBERR_UNSPECIFIED.
int32_t FormatParamList(WChar *buffer, const WChar *list, va_list args, const WChar **paramList) {
  *paramList = nullptr;
  if (!HasPercentSign(list)) return EDBERR_OK;  // args are not read
  std::memset(buffer, 0, kFormatBufferChars * sizeof(WChar));
  if (HasFirstInsert(list)) {
    va_list copy;
    va_copy(copy, args);
    const size_t written = platform::FormatMessageFromString(list, buffer, kFormatBufferChars, &copy);
    va_end(copy);
    if (written == 0) return EDBERR_UNSPECIFIED;
  } else {
    // Output beyond the buffer is cut; the last character stays the terminator.
    platform::FormatPrintf(buffer, kFormatBufferChars, list, args);
  }
  *paramList = buffer;
  return EDBERR_OK;
}

}  // namespace

int32_t WriteEvent(const WriteTarget &t, int32_t fennId, int32_t eventType, int32_t action,
                   int32_t messageId, va_list args) {
  ContextSettings *settings = t.store.settings;
  if (ReadSkipEventDb(settings)) return EDBERR_OK;  // accepted and dropped
  if (action < 1 || messageId < 1) return EDBERR_WRONG_PARAMS;
  if (!t.writer && !RefreshSettings(settings)) return EDBERR_LOADDATAFROMKELMWININI;
  WChar list[kPlaceholderListChars] = {};
  if (!GetPlaceholderList(t.messageModule, messageId, list, kPlaceholderListChars))
    return EDBERR_LOADSTRINGFAILED;
  const WChar *paramList = nullptr;
  const int32_t formatted = FormatParamList(t.formatBuffer, list, args, &paramList);
  if (formatted != EDBERR_OK) return formatted;
  return SubmitEvent(t, fennId, eventType, action, messageId, paramList);
}

int32_t SubmitEvent(const WriteTarget &t, int32_t fennId, int32_t eventType, int32_t action,
                    int32_t messageId, const WChar *paramList) {
  const auto eventDate = static_cast<int32_t>(platform::CurrentTimeSeconds());
  if (t.writer)
    return EnqueueEvent(t.writer, fennId, eventType, action, messageId, eventDate, paramList);
  return StoreEventNow(t.store, fennId, eventType, action, messageId, eventDate, paramList);
}

int32_t StoreEventNow(const EventStore &store, int32_t fennId, int32_t eventType, int32_t action,
                      int32_t messageId, int32_t eventDate, const WChar *paramList) {
  if (action < 1 || messageId < 1) return EDBERR_WRONG_PARAMS;
  DatabaseEntry entry(store.database);
  if (!entry) return EDBERR_ENTERDB_FAILED;
  const int32_t stored = StoreEvent(store.database, store.source, fennId, action, eventType,
                                    messageId, eventDate, paramList, true);
  // A file that another connection held past the busy time-out is named as
  // such, not as a failed insert.
  if (stored != kStored)
    return MetBusyDatabase(store.database) ? EDBERR_FAILED : MapStoreResult(stored);
  return CheckLimits(store.database, ReadRetentionSettings(store.settings))
             ? EDBERR_OK
             : EDBERR_CHECKLIMITSFAILED;
}

}  // namespace kelm
