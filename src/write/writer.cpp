#include "write/writer.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <exception>
#include <new>

#include "db/prepared_insert.h"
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

// The bytes of an item's block with room for paramChars characters and the
// terminator (none without a list).
size_t BlockBytes(const WChar *paramList, size_t paramChars) {
  return kTextOffset + (paramList ? paramChars + 1 : 0) * sizeof(WChar);
}

// The item in block, with the fields of event and a copy of paramList.
EvtQueueItemPtr BuildItem(void *block, ItemChunk *chunk, size_t bytes, const EvtQueueItem &event,
                          const WChar *paramList, size_t paramChars) {
  EvtQueueItemPtr item(new (block) EvtQueueItem(event));
  item->paramList.text = nullptr;
  item->reported = false;
  item->blockBytes = static_cast<uint32_t>(bytes);
  item->chunk = chunk;
  if (paramList) {
    auto *text = reinterpret_cast<WChar *>(static_cast<unsigned char *>(block) + kTextOffset);
    std::memcpy(text, paramList, (paramChars + 1) * sizeof(WChar));  // with its terminator
    item->paramList.text = text;
  }
  return item;
}

// At the stop, a last batch that the database does not take is tried again
// for this long (each try waits up to the busy time-out per statement, and
// for the cross-process lock), a pause between tries.
constexpr auto kLastBatchRetries = std::chrono::seconds(10);
constexpr auto kRetryPause = std::chrono::milliseconds(250);

// A chunk's pages stay in the connection's memory until its commit (room for
// more than the writer's bound holds, taken only as the chunk fills it), so
// that the engine never writes them out early under the file's exclusive
// lock: readers of other connections are kept out only while it commits.
// The memory goes with the connection at the end of the entry.
constexpr WChar kChunkCache[] = u"PRAGMA cache_size = -65536;";

}  // namespace

void FreeQueueItem::operator()(EvtQueueItem *item) const {
  ItemChunk *chunk = item->chunk;
  item->~EvtQueueItem();
  ItemArena::Release(chunk);
}

std::unique_ptr<Writer> Writer::Start(const EventStore &store) {
  std::unique_ptr<Writer> writer(platform::NewZeroed<Writer>());
  if (!writer || platform::ShouldFail(platform::FailPoint::ThreadStart)) return nullptr;
  writer->store_ = store;
  writer->RefreshBounds();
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

void Writer::SetBounds(const QueueBounds &bounds) {
  {
    std::lock_guard<std::mutex> hold(queueLock_);
    bounds_ = bounds;
  }
  roomGiven_.notify_all();  // a bound made larger makes room
}

QueueBounds Writer::Bounds() {
  std::lock_guard<std::mutex> hold(queueLock_);
  return bounds_;
}

ItemCount Writer::Held() {
  std::lock_guard<std::mutex> hold(queueLock_);
  return held_;
}

// The bounds of the settings' last refresh.
void Writer::RefreshBounds() { SetBounds(ReadQueueBoundsSetting(store_.settings)); }

bool Writer::HasRoom(size_t bytes) const {
  if (held_.events == 0) return true;  // one event always fits
  return held_.events < static_cast<size_t>(bounds_.maxEvents) &&
         held_.bytes + bytes <= static_cast<size_t>(bounds_.maxBytes);
}

// Half the bound in the queue: the writer does not wait out its interval.
bool Writer::Behind() const {
  return queue_.size() >= static_cast<size_t>(bounds_.maxEvents) / 2 ||
         queuedBytes_ >= static_cast<size_t>(bounds_.maxBytes) / 2;
}

void Writer::WakeWriter() {
  behind_ = true;
  // Taken once, so that a writer about to wait sees the flag or the notice.
  { std::lock_guard<std::mutex> hold(stopEvent_.mutex); }
  stopEvent_.changed.notify_all();
}

Writer::PushResult Writer::Push(const EvtQueueItem &event, const WChar *paramList, size_t paramChars) {
  const size_t bytes = BlockBytes(paramList, paramChars);
  bool wake = false;
  {
    std::unique_lock<std::mutex> hold(queueLock_);
    if (!HasRoom(bytes)) {
      WakeWriter();
      if (!roomGiven_.wait_for(hold, kRoomWait, [&] { return HasRoom(bytes); })) return PushResult::Full;
    }
    ItemChunk *chunk = nullptr;
    void *block = arena_.Allocate(bytes, &chunk);
    if (!block) return PushResult::NoMemory;
    EvtQueueItemPtr item = BuildItem(block, chunk, bytes, event, paramList, paramChars);
    try {
      queue_.push_back(std::move(item));
    } catch (const std::bad_alloc &) {
      return PushResult::NoMemory;
    }
    held_.events += 1;
    held_.bytes += bytes;
    queuedBytes_ += bytes;
    wake = !behind_ && Behind();
  }
  if (wake) WakeWriter();
  return PushResult::Queued;
}

EvtQueue Writer::TakeQueue() {
  EvtQueue taken;
  std::lock_guard<std::mutex> hold(queueLock_);
  taken.swap(queue_);
  queuedBytes_ = 0;
  behind_ = false;
  return taken;
}

// Releases items[from..] (their room is given back by GiveRoom, outside the
// database).
void Writer::Free(EvtQueue &items, size_t from) {
  for (size_t i = from; i < items.size(); ++i) {
    freed_.events += 1;
    freed_.bytes += items[i]->blockBytes;
  }
  items.resize(from);
}

void Writer::GiveRoom() {
  if (freed_.events == 0) return;
  {
    std::lock_guard<std::mutex> hold(queueLock_);
    held_.events -= freed_.events;
    held_.bytes -= freed_.bytes;
  }
  freed_ = ItemCount{};
  roomGiven_.notify_all();
}

// Waits up to one interval, less when the queue is behind; true when the
// stop signal is set.
bool Writer::WaitForStop() {
  std::unique_lock<std::mutex> hold(stopEvent_.mutex);
  return stopEvent_.changed.wait_for(hold, kBatchInterval, [&] { return stopEvent_.signalled || behind_; }) &&
         stopEvent_.signalled;
}

// One chunk inside an entry: stores items newest first (from the back)
// inside one transaction until the batch is done or the hold reaches
// `until` (one item at least), and commits them; the stored items leave the
// batch. An item whose own data the database refuses is dropped alone and
// counted, and the chunk is stored again without it. False when the rest is
// to be kept: any other failure (busy, I/O, a full disk, no memory, ...), or
// a BEGIN or COMMIT that failed; the transaction is then rolled back, and
// the items it stored are marked as reported, so a later try makes no
// second report. A committed chunk lowers firstStoredId to the smallest id
// it stored. The chunk that ends the batch carries the limit check, so that
// its deletion commits with it; a batch has no caller to answer, so a failed
// check goes unreported (the limit is checked again after the next batch).
bool Writer::StoreChunk(EvtQueue &batch, std::chrono::steady_clock::time_point until,
                        int64_t &firstStoredId) {
  EvtDatabase *db = store_.database;
  static_cast<void>(ExecuteStatement(db, kChunkCache, nullptr, nullptr));  // the engine's default otherwise
  const PreparedInsertScope prepared(db);  // rows bound to statements where the engine offers them
  const RetentionSettings limits = ReadRetentionSettings(store_.settings);
  for (;;) {
    if (!BeginLimitedTransaction(db, limits)) return false;
    size_t left = batch.size();
    Outcome result = Outcome::kOk;
    int64_t chunkFirstId = kNoOwnEvents;
    while (left > 0 && (left == batch.size() || std::chrono::steady_clock::now() < until)) {
      EvtQueueItem &item = *batch[left - 1];
      int32_t eventId = 0;
      result = StoreEvent(db, store_.source, item.fennId, item.action, item.eventType, item.messageId,
                          item.eventDate, item.paramList.get(), false, !item.reported, &eventId);
      if (result != Outcome::kOk) break;
      item.reported = true;
      chunkFirstId = std::min<int64_t>(chunkFirstId, eventId);
      --left;
    }
    if (result == Outcome::kOk) {
      if (left == 0 && CheckLimitsBeforeCommit(db, limits, std::min(firstStoredId, chunkFirstId)) ==
                           LimitCheck::kTransactionLost)
        return false;
      // A failed COMMIT leaves the transaction open.
      if (!CommitLimitedTransaction(db, chunkFirstId != kNoOwnEvents)) {
        RollBackTransaction(db);
        return false;
      }
      Free(batch, left);
      firstStoredId = std::min(firstStoredId, chunkFirstId);
      return true;
    }
    const bool eventsOwn = result != Outcome::kNoMemory && LastFailureIsEventsOwn(db);
    RollBackTransaction(db);
    if (!eventsOwn) return false;
    const auto refused = batch.begin() + static_cast<std::ptrdiff_t>(left - 1);
    freed_.events += 1;
    freed_.bytes += (*refused)->blockBytes;
    ++dropped_;
    batch.erase(refused);
  }
}

// One batch: refresh, then chunks, each in an entry of its own, with a pause
// between them; the limit check in the last one. True when the batch is
// settled (stored, or dropped), false when what is left of it is to be kept:
// the chunks committed before stay stored.
bool Writer::RunBatch(EvtQueue &batch) {
  // A failed refresh (a path emptied by a command that cannot be computed
  // again without being cut) leaves the settings as they were: the database
  // is open, and nobody would hear of a dropped batch. SkipEventDB switched
  // on drops it silently.
  static_cast<void>(RefreshSettings(store_.settings));
  RefreshBounds();
  if (ReadSkipEventDb(store_.settings)) {
    Free(batch, 0);
    return true;
  }
  int64_t firstStoredId = kNoOwnEvents;  // the limit check keeps this batch's events
  for (;;) {
    {
      // A file that cannot be made usable keeps the batch, as a busy one
      // does.
      DatabaseEntry entry(store_.database);
      if (!entry || EnsureEventSchema(store_.database, store_.source) != Outcome::kOk ||
          !StoreChunk(batch, std::chrono::steady_clock::now() + kChunkHold, firstStoredId))
        return false;
      if (batch.empty()) return true;
    }
    GiveRoom();
    std::this_thread::sleep_for(kChunkPause);
  }
}

// One try at the batch. True when it is settled: stored, or dropped for
// good and counted; false when what it did not commit is kept for another
// try.
bool Writer::TryBatch(EvtQueue &batch) {
  bool settled = true;
  // A fault or exception ends this try; what it did not store is dropped.
  Guarded([&] {
    settled = RunBatch(batch);
    return 0;
  });
  if (settled) Drop(batch);
  GiveRoom();
  return settled;
}

// Keeps the batch for the next one, whole: it counts against the writer's
// bound, so a database held for long makes submitters wait and then answers
// them, instead of losing what they were told was queued.
void Writer::Keep(EvtQueue &batch) { kept_.swap(batch); }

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
  Free(items, 0);
}

// After a batch that was settled: more queued than the batch took means
// that the submitters outpace the interval, so the next batch follows after
// the pause between chunks (in which other processes take the lock) instead.
void Writer::FollowUpIfBehind(size_t taken) {
  {
    std::lock_guard<std::mutex> hold(queueLock_);
    if (queue_.size() <= taken) return;
  }
  std::this_thread::sleep_for(kChunkPause);
  WakeWriter();
}

void Writer::RunLoop() {
  for (;;) {
    const bool stopping = WaitForStop();
    EvtQueue batch = NextBatch();
    if (!batch.empty()) {
      const size_t taken = batch.size();
      if (stopping)
        StoreLastBatch(batch);
      else if (!TryBatch(batch))
        Keep(batch);  // the interval passes before the next try
      else
        FollowUpIfBehind(taken);
    }
    GiveRoom();
    if (stopping) return;
  }
}

Outcome EnqueueEvent(Writer *writer, int32_t fennId, int32_t eventType, int32_t action,
                     int32_t messageId, int64_t eventDate, const WChar *paramList) {
  return EnqueueEvent(writer, fennId, eventType, action, messageId, eventDate, paramList,
                      WLength(paramList));
}

Outcome EnqueueEvent(Writer *writer, int32_t fennId, int32_t eventType, int32_t action,
                     int32_t messageId, int64_t eventDate, const WChar *paramList, size_t paramChars) {
  if (!writer) return Outcome::kNoWriter;
  if (action < 1 || messageId < 1) return Outcome::kWrongParams;
  EvtQueueItem event{};
  event.fennId = fennId;
  event.eventType = eventType;
  event.action = action;
  event.messageId = messageId;
  event.eventDate = eventDate;
  switch (writer->Push(event, paramList, paramChars)) {
    case Writer::PushResult::Queued:
      return Outcome::kOk;
    case Writer::PushResult::Full:
      return Outcome::kQueueFull;
    default:
      return Outcome::kNoMemory;
  }
}

}  // namespace kelm
