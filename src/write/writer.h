// The background writer of an asynchronous context: events are queued in
// memory and stored every 2000 ms as one batch (one limit check), in chunks
// that each hold the cross-process lock for a bounded time; a queue that is
// behind is stored without waiting out the interval. What the writer
// holds (queued, in hand or kept) has a bound in events and in bytes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/text.h"
#include "config/queue_bounds.h"
#include "config/settings.h"
#include "db/database.h"
#include "db/outcome.h"
#include "platform/fail_points.h"
#include "write/item_arena.h"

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
  uint32_t blockBytes;  // the size of the item's block, counted against the bound
  ItemChunk *chunk;     // where the block lives (write/item_arena.h)
};

// An item and its text are one block, released as one.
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

// Manual-reset signal that tells the writer to stop; it also wakes the
// writer early when its queue is behind.
struct StopSignal {
  std::mutex mutex;
  std::condition_variable changed;
  bool signalled = false;
};

// A number of items and the bytes of their blocks.
struct ItemCount {
  size_t events = 0;
  size_t bytes = 0;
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

  enum class PushResult { Queued, NoMemory, Full };
  // Adds an item with the fields of `event` and its own copy of paramList
  // (null: none; paramChars long) under the queue's lock, its block from the
  // writer's arena. When the writer holds its bound, it waits up to
  // kRoomWait for room (the writer gives room back as it stores) and
  // answers Full when there is none; nothing is then queued.
  [[nodiscard]] PushResult Push(const EvtQueueItem &event, const WChar *paramList, size_t paramChars);
  // The whole queue; the queue is empty afterwards.
  EvtQueue TakeQueue();

  // Events taken for storing that were never stored: one whose own data the
  // database refused, the rest of a batch that a fault ended, at the end of
  // the retries at the stop, or without memory to join a kept batch.
  uint64_t DroppedEvents() const { return dropped_.load(); }

  // The bound in force and what the writer holds now: queued, in the batch
  // in hand and kept.
  void SetBounds(const QueueBounds &bounds);
  QueueBounds Bounds();
  ItemCount Held();

  // A full writer makes a submitter wait this long for room: a burst that
  // the writer drains within it is absorbed, and no host thread is held for
  // longer than a second.
  static constexpr std::chrono::milliseconds kRoomWait{1000};
  // One chunk of a batch holds the cross-process lock about this long: after
  // it the chunk commits and the writer leaves the database for a moment, so
  // that readers and writers of other processes (busy time-out 2 s) get in.
  static constexpr std::chrono::milliseconds kChunkHold{200};
  static constexpr std::chrono::milliseconds kChunkPause{5};

 private:
  void RunLoop();
  bool WaitForStop();
  void WakeWriter();
  EvtQueue NextBatch();
  [[nodiscard]] bool TryBatch(EvtQueue &batch);
  [[nodiscard]] bool RunBatch(EvtQueue &batch);
  [[nodiscard]] bool StoreChunk(EvtQueue &batch, std::chrono::steady_clock::time_point until,
                                int64_t &firstStoredId);
  void RefreshBounds();
  void FollowUpIfBehind(size_t taken);
  void Keep(EvtQueue &batch);
  void StoreLastBatch(EvtQueue &batch);
  void Drop(EvtQueue &items);
  void Free(EvtQueue &items, size_t from);
  void GiveRoom();
  bool HasRoom(size_t bytes) const;  // under queueLock_
  bool Behind() const;               // under queueLock_

  EventStore store_{};
  uint32_t forkGeneration_ = 0;  // of the process whose thread it is
  std::thread writerThread_;
  StopSignal stopEvent_;
  std::atomic<bool> behind_{false};  // the queue passed half its bound: wake now
  std::mutex queueLock_;             // guards the queue, the bound, the counts and the arena
  std::condition_variable roomGiven_;
  ItemArena arena_;  // the blocks of the queued and kept items (counted: either may go first)
  EvtQueue queue_;
  size_t queuedBytes_ = 0;
  ItemCount held_;
  QueueBounds bounds_ = kDefaultQueueBounds;
  // Only the writer's thread uses these: the kept events, oldest first, and
  // what it released and has not yet given back as room.
  EvtQueue kept_;
  ItemCount freed_;
  std::atomic<uint64_t> dropped_{0};
};

// Stops and releases the writer (see ~Writer). In a child made by fork the
// parent's writer, its queue and its locks are copies in whatever state the
// fork found them (the queued events are the parent's to store): they are
// left alone, not joined or freed.
void ReleaseWriter(std::unique_ptr<Writer> &writer);

// Queues a copy of the event. kOk queued, kNoWriter no writer, kWrongParams
// bad attributes, kNoMemory no memory, kQueueFull the writer holds its bound
// and gave no room within Writer::kRoomWait (in each failure nothing is
// queued, nothing kept).
Outcome EnqueueEvent(Writer *writer, int32_t fennId, int32_t eventType, int32_t action,
                     int32_t messageId, int64_t eventDate, const WChar *paramList);
// The same with the length of paramList known (its characters before the
// terminator).
Outcome EnqueueEvent(Writer *writer, int32_t fennId, int32_t eventType, int32_t action,
                     int32_t messageId, int64_t eventDate, const WChar *paramList, size_t paramChars);

}  // namespace kelm
