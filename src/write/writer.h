// The background writer of an asynchronous context: events are queued in
// memory and stored every 2000 ms as one batch (one entry into the database,
// one transaction, one limit check).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/text.h"
#include "config/settings.h"
#include "db/database.h"
#include "platform/fail_points.h"

namespace kelm {

// The parameter text of a queued item: the item's own copy, which lives in
// the item's block right behind it, or null.
struct QueuedText {
  const WChar *text;
  const WChar *get() const { return text; }
};

// One queued event.
struct EvtQueueItem {
  int32_t fennId;
  int32_t eventType;
  int32_t action;
  int32_t messageId;
  int64_t eventDate;  // seconds since 1970 UTC, taken at submission
  QueuedText paramList;
  bool reported;  // a try that was rolled back made its report already
};

// An item and its text are one allocation (one block), released as one.
struct FreeQueueItem {
  void operator()(EvtQueueItem *item) const;
};
using EvtQueueItemPtr = std::unique_ptr<EvtQueueItem, FreeQueueItem>;

// The queue in the order of queueing: the newest item is the last. Its
// storage is working memory like the items.
using EvtQueue = std::vector<EvtQueueItemPtr, platform::WorkingMemoryAllocator<EvtQueueItemPtr>>;

// Where a context's events go: its database, its event source, and the
// settings whose limit applies after storing. Parts of the context, which
// outlive its writer.
struct EventStore {
  EvtDatabase *database;
  int32_t source;
  ContextSettings *settings;
};

// Manual-reset signal that tells the writer to stop.
struct StopSignal {
  std::mutex mutex;
  std::condition_variable changed;
  bool signalled = false;
};

// The writer: its thread, its stop signal and its queue with the queue's
// lock. A writer that was never started only queues.
class Writer {
 public:
  Writer() = default;
  // Signals the thread and waits until it has stored its last batch and
  // ended; what was queued after its last take is released unstored.
  ~Writer();
  Writer(const Writer &) = delete;
  Writer &operator=(const Writer &) = delete;

  // A writer whose thread stores into `store`; null when there is no memory
  // for it or the thread cannot be started (nothing is left behind).
  static std::unique_ptr<Writer> Start(const EventStore &store);

  // True when the thread is one of this process. In a child made by fork it
  // is not (the parent's writer is not there): the child's events are then
  // stored at once instead of queued for nobody.
  bool RunsHere() const;

  // Adds an item under the queue's lock. False when there is no memory.
  [[nodiscard]] bool Push(EvtQueueItemPtr item);
  // The whole queue; the queue is empty afterwards.
  EvtQueue TakeQueue();

  // Events taken for storing that were never stored: beyond the bound of
  // kept events, at the end of the retries at the stop, or in a batch that
  // failed for good.
  uint64_t DroppedEvents() const { return dropped_.load(); }

  // A batch that could not be stored because the database was busy (or
  // could not be entered) is kept, and stored before newer events by the
  // next batch; of the kept events at most this many, the newest, stay.
  static constexpr size_t kMaxKeptEvents = 10000;

 private:
  void RunLoop();
  bool WaitForStop();
  EvtQueue NextBatch();
  [[nodiscard]] bool TryBatch(EvtQueue &batch);
  [[nodiscard]] bool RunBatch(EvtQueue &batch);
  [[nodiscard]] bool StoreBatch(EvtQueue &batch);
  void Keep(EvtQueue &batch);
  void StoreLastBatch(EvtQueue &batch);
  void Drop(EvtQueue &items);

  EventStore store_{};
  uint32_t forkGeneration_ = 0;  // of the process whose thread it is
  std::thread writerThread_;
  StopSignal stopEvent_;
  std::mutex queueLock_;
  EvtQueue queue_;
  EvtQueue kept_;  // oldest first; only the writer's thread uses it
  std::atomic<uint64_t> dropped_{0};
};

// Stops and releases the writer (see ~Writer). In a child made by fork the
// parent's writer, its queue and its locks are copies in whatever state the
// fork found them (the queued events are the parent's to store): they are
// left alone, not joined or freed.
void ReleaseWriter(std::unique_ptr<Writer> &writer);

// Queues a copy of the event. EDBERR_OK queued, EDBERR_NOTINITED no writer,
// EDBERR_WRONG_PARAMS bad attributes, EDBERR_UNSPECIFIED no memory (nothing
// queued, nothing kept).
int32_t EnqueueEvent(Writer *writer, int32_t fennId, int32_t eventType, int32_t action,
                     int32_t messageId, int64_t eventDate, const WChar *paramList);
// The same with the length of paramList known (its characters before the
// terminator).
int32_t EnqueueEvent(Writer *writer, int32_t fennId, int32_t eventType, int32_t action,
                     int32_t messageId, int64_t eventDate, const WChar *paramList, size_t paramChars);

}  // namespace kelm
