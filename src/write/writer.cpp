#include "write/writer.h"

#include <chrono>
#include <cstddef>
#include <cstring>
#include <exception>
#include <new>

#include "db/retention.h"
#include "db/schema.h"
#include "db/storage.h"
#include "platform/fail_points.h"
#include "platform/fork.h"
#include "platform/guarded.h"
#include "platform/modules.h"
#include "write/batch_interval.h"

namespace kelm {
namespace {

// The text goes right behind the item, in the same block.
constexpr size_t kTextOffset = (sizeof(EvtQueueItem) + alignof(WChar) - 1) / alignof(WChar) * alignof(WChar);

// A zeroed item in a block of its own with room for a copy of paramList
// (null: none; paramChars long), the copy made. Null when there is no memory.
EvtQueueItemPtr NewQueueItem(const WChar *paramList, size_t paramChars) {
  const size_t chars = paramList ? paramChars + 1 : 0;
  unsigned char *block = platform::NewZeroedArray<unsigned char>(kTextOffset + chars * sizeof(WChar));
  if (!block) return nullptr;
  EvtQueueItemPtr item(new (block) EvtQueueItem());
  if (paramList) {
    auto *text = reinterpret_cast<WChar *>(block + kTextOffset);
    std::memcpy(text, paramList, chars * sizeof(WChar));  // with its terminator
    item->paramList.text = text;
  }
  return item;
}

// At the stop, a last batch that the database does not take is tried again
// for this long (each try waits up to the busy time-out per statement, and
// for the cross-process lock), a pause between tries.
constexpr auto kLastBatchRetries = std::chrono::seconds(10);
constexpr auto kRetryPause = std::chrono::milliseconds(250);

}  // namespace

void FreeQueueItem::operator()(EvtQueueItem *item) const {
  item->~EvtQueueItem();
  delete[] reinterpret_cast<unsigned char *>(item);
}

std::unique_ptr<Writer> Writer::Start(const EventStore &store) {
  std::unique_ptr<Writer> writer(platform::NewZeroed<Writer>());
  if (!writer || platform::ShouldFail(platform::FailPoint::ThreadStart)) return nullptr;
  writer->store_ = store;
  writer->forkGeneration_ = platform::ForkGeneration();
  Writer *self = writer.get();
  platform::PinLibrary();  // the thread runs our code until it is joined
  try {
    writer->writerThread_ = std::thread([self] {
      Guarded([self] {
        self->RunLoop();
        return 0;
      });
    });
  } catch (...) {
    platform::UnpinLibrary();
    return nullptr;  // the thread could not be started
  }
  return writer;
}

bool Writer::RunsHere() const { return forkGeneration_ == platform::ForkGeneration(); }

void ReleaseWriter(std::unique_ptr<Writer> &writer) {
  if (writer && !writer->RunsHere())
    writer.release();  // the parent's
  else
    writer.reset();
}

Writer::~Writer() {
  if (!writerThread_.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(stopEvent_.mutex);
    stopEvent_.signalled = true;
  }
  stopEvent_.changed.notify_all();
  writerThread_.join();
  platform::UnpinLibrary();
}

bool Writer::Push(EvtQueueItemPtr item) {
  std::lock_guard<std::mutex> hold(queueLock_);
  try {
    queue_.push_back(std::move(item));
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

EvtQueue Writer::TakeQueue() {
  EvtQueue taken;
  std::lock_guard<std::mutex> hold(queueLock_);
  taken.swap(queue_);
  return taken;
}

// Waits up to one interval; true when the stop signal is set.
bool Writer::WaitForStop() {
  std::unique_lock<std::mutex> hold(stopEvent_.mutex);
  return stopEvent_.changed.wait_for(hold, kBatchInterval, [&] { return stopEvent_.signalled; });
}

// Stores the items newest first (from the back) inside one transaction.
// True when the batch is settled: committed (the batch is then empty), or
// failed at an item for a reason of its own, which would fail it again
// (what is left is dropped). False when it is to be kept: the file was busy,
// or the transaction could not begin or commit; the transaction is rolled
// back whole, the batch stays as it was and its stored items are marked as
// reported, so a later try makes no second report.
bool Writer::StoreBatch(EvtQueue &batch) {
  EvtDatabase *db = store_.database;
  if (!BeginTransaction(db)) return false;
  size_t left = batch.size();
  for (; left > 0; --left) {
    EvtQueueItem &item = *batch[left - 1];
    if (StoreEvent(db, store_.source, item.fennId, item.action, item.eventType, item.messageId,
                   item.eventDate, item.paramList.get(), false, !item.reported) != kStored)
      break;
    item.reported = true;
  }
  const bool committed = left == 0 && EndTransaction(db, 1);
  // A failed COMMIT leaves the transaction open; the limit check needs it
  // ended.
  if (!committed) RollBackTransaction(db);
  const bool settled = committed || (left > 0 && !MetBusyDatabase(db));
  if (committed) batch.clear();
  // A kept batch added nothing, and the file is held: no limit check then.
  // A batch has no caller to answer: a failed limit check goes unreported
  // (the limit is checked again after the next batch).
  if (settled) static_cast<void>(CheckLimits(db, ReadRetentionSettings(store_.settings)));
  return settled;
}

// One batch: refresh, enter, store, limit, leave. True when settled (what
// the batch still holds is dropped), false when it is to be kept.
bool Writer::RunBatch(EvtQueue &batch) {
  // A failed refresh (a path emptied by a command that cannot be computed
  // again without being cut) leaves the settings as they were: the database
  // is open, and nobody would hear of a dropped batch. SkipEventDB switched
  // on drops it silently.
  static_cast<void>(RefreshSettings(store_.settings));
  if (ReadSkipEventDb(store_.settings)) {
    batch.clear();
    return true;
  }
  // A file that cannot be made usable keeps the batch, as a busy one does.
  DatabaseEntry entry(store_.database);
  return entry && EnsureEventSchema(store_.database, store_.source) == SchemaCheck::kUsable &&
         StoreBatch(batch);
}

// One try at the batch. True when it is settled: stored, or dropped for
// good and counted; false when it is kept whole for another try.
bool Writer::TryBatch(EvtQueue &batch) {
  bool settled = true;
  // A fault or exception ends this try; what it did not store is dropped.
  Guarded([&] {
    settled = RunBatch(batch);
    return 0;
  });
  if (settled) Drop(batch);
  return settled;
}

// Keeps the batch for the next one: its newest kMaxKeptEvents events, the
// older ones beyond them are dropped.
void Writer::Keep(EvtQueue &batch) {
  if (batch.size() > kMaxKeptEvents) {
    const size_t excess = batch.size() - kMaxKeptEvents;
    batch.erase(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(excess));
    dropped_ += excess;
  }
  kept_.swap(batch);
}

// The kept events, then those queued since (newer), in the order of
// queueing. Without memory to join the two, the kept events are dropped.
EvtQueue Writer::NextBatch() {
  EvtQueue fresh = TakeQueue();
  if (kept_.empty()) return fresh;
  EvtQueue batch;
  batch.swap(kept_);
  try {
    batch.reserve(batch.size() + fresh.size());
  } catch (const std::exception &) {
    Drop(batch);
    return fresh;
  }
  for (auto &item : fresh) batch.push_back(std::move(item));
  return batch;
}

// The last batch, at the stop: tried again after a pause for a bounded
// time, then dropped.
void Writer::StoreLastBatch(EvtQueue &batch) {
  const auto end = std::chrono::steady_clock::now() + kLastBatchRetries;
  while (!TryBatch(batch)) {
    if (std::chrono::steady_clock::now() >= end) {
      Drop(batch);
      return;
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

void Writer::Drop(EvtQueue &items) {
  dropped_ += items.size();
  items.clear();
}

void Writer::RunLoop() {
  for (;;) {
    const bool stopping = WaitForStop();
    EvtQueue batch = NextBatch();
    if (!batch.empty()) {
      if (stopping)
        StoreLastBatch(batch);
      else if (!TryBatch(batch))
        Keep(batch);
    }
    if (stopping) return;
  }
}

int32_t EnqueueEvent(Writer *writer, int32_t fennId, int32_t eventType, int32_t action,
                     int32_t messageId, int32_t eventDate, const WChar *paramList) {
  return EnqueueEvent(writer, fennId, eventType, action, messageId, eventDate, paramList,
                      WLength(paramList));
}

int32_t EnqueueEvent(Writer *writer, int32_t fennId, int32_t eventType, int32_t action,
                     int32_t messageId, int32_t eventDate, const WChar *paramList, size_t paramChars) {
  if (!writer) return EDBERR_NOTINITED;
  if (action < 1 || messageId < 1) return EDBERR_WRONG_PARAMS;
  EvtQueueItemPtr item = NewQueueItem(paramList, paramChars);
  if (!item) return EDBERR_UNSPECIFIED;
  item->fennId = fennId;
  item->eventType = eventType;
  item->action = action;
  item->messageId = messageId;
  item->eventDate = eventDate;
  return writer->Push(std::move(item)) ? EDBERR_OK : EDBERR_UNSPECIFIED;
}

}  // namespace kelm
