#include "write/submission.h"

#include <cstdarg>
#include <cstring>

#include "db/retention.h"
#include "db/schema.h"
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

// A file that the write could not make usable answers as an open would.
int32_t MapSchemaCheck(SchemaCheck check, bool busy) {
  if (busy) return EDBERR_FAILED;
  return check == SchemaCheck::kSourceNotAdded ? EDBERR_GETSOURCEID_FAILED : EDBERR_VERSIONCHECK_FAILED;
}

// Clears what the last write left in the format buffer, so that the
// formatter starts from an all-zero buffer, and records what this one may
// leave: all of it until the formatter has answered (a fault inside it ends
// the write), then the text and its terminator.
class FormatBufferUse {
 public:
  FormatBufferUse(WChar *buffer, size_t *used) : used_(used) {
    std::memset(buffer, 0, *used * sizeof(WChar));
    *used = kFormatBufferChars;
  }
  void Wrote(size_t length) { *used_ = length + 1; }

 private:
  size_t *used_;
};

// Formats the insert values through the placeholder list into the format
// buffer. Sets *paramList to it and *paramChars to its length, or
// *paramList to null when the template has no inserts. Returns EDBERR_OK or EDBERR_UNSPECIFIED.
int32_t FormatParamList(WChar *buffer, size_t *used, const WChar *list, va_list args,
                        const WChar **paramList, size_t *paramChars) {
  *paramList = nullptr;
  *paramChars = 0;
  if (!HasPercentSign(list)) return EDBERR_OK;  // args are not read
  FormatBufferUse use(buffer, used);
  if (HasFirstInsert(list)) {
    va_list copy;
    va_copy(copy, args);
    const size_t written = platform::FormatMessageFromString(list, buffer, kFormatBufferChars, &copy);
    va_end(copy);
    if (written == 0) return EDBERR_UNSPECIFIED;
    use.Wrote(written);
    *paramChars = written;
  } else {
    // Output beyond the buffer is cut; the last character stays the terminator.
    const int length = platform::FormatPrintf(buffer, kFormatBufferChars, list, args);
    if (length >= 0) use.Wrote(static_cast<size_t>(length));
    *paramChars = length >= 0 ? static_cast<size_t>(length) : kFormatBufferChars - 1;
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
  WChar scratch[kPlaceholderListChars];
  const WChar *list = t.placeholders->Find(t.messageModule, messageId, scratch);
  if (!list) return EDBERR_LOADSTRINGFAILED;
  const WChar *paramList = nullptr;
  size_t paramChars = 0;
  const int32_t formatted =
      FormatParamList(t.formatBuffer, t.formatBufferUsed, list, args, &paramList, &paramChars);
  if (formatted != EDBERR_OK) return formatted;
  return SubmitEvent(t, fennId, eventType, action, messageId, paramList, paramChars);
}

int32_t SubmitEvent(const WriteTarget &t, int32_t fennId, int32_t eventType, int32_t action,
                    int32_t messageId, const WChar *paramList, size_t paramChars) {
  const int64_t eventDate = platform::CurrentTimeSeconds();
  if (t.writer)
    return EnqueueEvent(t.writer, fennId, eventType, action, messageId, eventDate, paramList,
                        paramChars);
  return StoreEventNow(t.store, fennId, eventType, action, messageId, eventDate, paramList);
}

// The event and the limit check in one transaction: the deletion the check
// causes commits with the event. A failed check leaves the event stored and
// is answered as such; when the engine ended the whole transaction in the
// check, the event is stored again on its own (its report was made).
int32_t StoreEventNow(const EventStore &store, int32_t fennId, int32_t eventType, int32_t action,
                      int32_t messageId, int64_t eventDate, const WChar *paramList) {
  if (action < 1 || messageId < 1) return EDBERR_WRONG_PARAMS;
  EvtDatabase *db = store.database;
  DatabaseEntry entry(db);
  if (!entry) return EDBERR_ENTERDB_FAILED;
  const SchemaCheck schema = EnsureEventSchema(db, store.source);
  if (schema != SchemaCheck::kUsable) return MapSchemaCheck(schema, MetBusyDatabase(db));
  const RetentionSettings limits = ReadRetentionSettings(store.settings);
  // A file that another connection held past the busy time-out is named as
  // such, not as a failed insert.
  auto failed = [&](int32_t stored) { return MetBusyDatabase(db) ? EDBERR_FAILED : MapStoreResult(stored); };
  if (!BeginLimitedTransaction(db, limits)) return failed(kStoreBeginFailed);
  int32_t eventId = 0;
  const int32_t stored = StoreEvent(db, store.source, fennId, action, eventType, messageId, eventDate,
                                    paramList, false, true, &eventId);
  if (stored != kStored) {
    RollBackTransaction(db);
    return failed(stored);
  }
  const LimitCheck checked = CheckLimitsBeforeCommit(db, limits, eventId);
  if (checked == LimitCheck::kTransactionLost) {
    const int32_t again = StoreEvent(db, store.source, fennId, action, eventType, messageId, eventDate,
                                     paramList, true, false);
    return again == kStored ? EDBERR_CHECKLIMITSFAILED : failed(again);
  }
  if (!CommitLimitedTransaction(db, true)) {
    RollBackTransaction(db);  // a failed COMMIT leaves the transaction open
    return failed(kStoreCommitFailed);
  }
  return checked == LimitCheck::kPassed ? EDBERR_OK : EDBERR_CHECKLIMITSFAILED;
}

}  // namespace kelm
