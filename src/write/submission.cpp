#include "write/submission.h"

#include <cstdarg>
#include <cstring>

#include "db/retention.h"
#include "db/schema.h"
#include "db/storage.h"
#include "platform/clock.h"
#include "platform/insert_format.h"
#include "write/placeholders.h"

namespace kelm {
namespace {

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
// *paramList to null when the template has no inserts. Returns kOk or kNotFormatted.
Outcome FormatParamList(WChar *buffer, size_t *used, const WChar *list, va_list args,
                        const WChar **paramList, size_t *paramChars) {
  *paramList = nullptr;
  *paramChars = 0;
  if (!HasPercentSign(list)) return Outcome::kOk;  // args are not read
  FormatBufferUse use(buffer, used);
  if (HasFirstInsert(list)) {
    va_list copy;
    va_copy(copy, args);
    const size_t written = platform::FormatMessageFromString(list, buffer, kFormatBufferChars, &copy);
    va_end(copy);
    if (written == 0) return Outcome::kNotFormatted;
    use.Wrote(written);
    *paramChars = written;
  } else {
    // Output beyond the buffer is cut; the last character stays the terminator.
    const int length = platform::FormatPrintf(buffer, kFormatBufferChars, list, args);
    if (length >= 0) use.Wrote(static_cast<size_t>(length));
    *paramChars = length >= 0 ? static_cast<size_t>(length) : kFormatBufferChars - 1;
  }
  *paramList = buffer;
  return Outcome::kOk;
}

}  // namespace

Outcome WriteEvent(const WriteTarget &t, int32_t fennId, int32_t eventType, int32_t action,
                   int32_t messageId, va_list args) {
  ContextSettings *settings = t.store.settings;
  if (ReadSkipEventDb(settings)) return Outcome::kOk;  // accepted and dropped
  if (action < 1 || messageId < 1) return Outcome::kWrongParams;
  if (!t.writer && !RefreshSettings(settings)) return Outcome::kSettingsUnread;
  WChar scratch[kPlaceholderListChars];
  const WChar *list = t.placeholders->Find(t.messageModule, messageId, scratch);
  if (!list) return Outcome::kNoTemplate;
  const WChar *paramList = nullptr;
  size_t paramChars = 0;
  const Outcome formatted =
      FormatParamList(t.formatBuffer, t.formatBufferUsed, list, args, &paramList, &paramChars);
  if (formatted != Outcome::kOk) return formatted;
  return SubmitEvent(t, fennId, eventType, action, messageId, paramList, paramChars);
}

Outcome SubmitEvent(const WriteTarget &t, int32_t fennId, int32_t eventType, int32_t action,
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
// check, the event is stored again on its own (its report was made). A file
// that another connection held past the busy time-out is named as such, not
// as a file found unusable or a failed insert.
Outcome StoreEventNow(const EventStore &store, int32_t fennId, int32_t eventType, int32_t action,
                      int32_t messageId, int64_t eventDate, const WChar *paramList) {
  if (action < 1 || messageId < 1) return Outcome::kWrongParams;
  EvtDatabase *db = store.database;
  DatabaseEntry entry(db);
  if (!entry) return Outcome::kEnterFailed;
  const Outcome schema = EnsureEventSchema(db, store.source);
  if (schema != Outcome::kOk) return FailureOrBusy(db, schema);
  const RetentionSettings limits = ReadRetentionSettings(store.settings);
  if (!BeginLimitedTransaction(db, limits)) return FailureOrBusy(db, Outcome::kBeginFailed);
  int32_t eventId = 0;
  const Outcome stored = StoreEvent(db, store.source, fennId, action, eventType, messageId, eventDate,
                                    paramList, false, true, &eventId);
  if (stored != Outcome::kOk) {
    RollBackTransaction(db);
    return FailureOrBusy(db, stored);
  }
  const LimitCheck checked = CheckLimitsBeforeCommit(db, limits, eventId);
  if (checked == LimitCheck::kTransactionLost) {
    const Outcome again = StoreEvent(db, store.source, fennId, action, eventType, messageId, eventDate,
                                     paramList, true, false);
    return again == Outcome::kOk ? Outcome::kLimitsFailed : FailureOrBusy(db, again);
  }
  if (!CommitLimitedTransaction(db, true)) {
    RollBackTransaction(db);  // a failed COMMIT leaves the transaction open
    return FailureOrBusy(db, Outcome::kCommitFailed);
  }
  return checked == LimitCheck::kPassed ? Outcome::kOk : Outcome::kLimitsFailed;
}

}  // namespace kelm
