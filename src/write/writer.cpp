#include "write/writer.h"

#include <chrono>
#include <cstring>
#include <new>

#include "db/retention.h"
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
// (null: none), the copy made. Null when there is no memory.
EvtQueueItemPtr NewQueueItem(const WChar *paramList) {
  const size_t chars = paramList ? WLength(paramList) + 1 : 0;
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

// Stores the items newest first (from the back) inside one transaction; the
// first failure rolls the whole batch back. Stored items leave `pending` as
// they go.
void Writer::StoreBatch(EvtQueue &pending) {
  EvtDatabase *db = store_.database;
  if (BeginTransaction(db)) {
    bool failed = false;
    while (!pending.empty()) {
      const EvtQueueItem &item = *pending.back();
      if (StoreEvent(db, store_.source, item.fennId, item.action, item.eventType, item.messageId,
                     item.eventDate, item.paramList.get(), false) != kStored) {
        failed = true;
        break;
      }
      pending.pop_back();
    }
    EndTransaction(db, failed ? 0 : 1);
  }
  CheckLimits(db, ReadRetentionSettings(store_.settings));
}

// One batch: refresh, enter, store, limit, leave. Items it does not store
// stay in `pending` for the caller to drop.
void Writer::RunBatch(EvtQueue &pending) {
  // A failed refresh, or SkipEventDB switched on, drops the batch silently.
  if (!RefreshSettings(store_.settings) || ReadSkipEventDb(store_.settings)) return;
  DatabaseEntry entry(store_.database);
  if (entry) StoreBatch(pending);
}

void Writer::RunLoop() {
  for (;;) {
    const bool stopping = WaitForStop();
    EvtQueue pending = TakeQueue();
    if (!pending.empty()) {
      // A fault or exception ends only this batch; what it did not store is
      // dropped with `pending`.
      Guarded([&] {
        RunBatch(pending);
        return 0;
      });
    }
    if (stopping) return;
  }
}

int32_t EnqueueEvent(Writer *writer, int32_t fennId, int32_t eventType, int32_t action,
                     int32_t messageId, int32_t eventDate, const WChar *paramList) {
  if (!writer) return EDBERR_NOTINITED;
  if (action < 1 || messageId < 1) return EDBERR_WRONG_PARAMS;
  EvtQueueItemPtr item = NewQueueItem(paramList);
  if (!item) return EDBERR_UNSPECIFIED;
  item->fennId = fennId;
  item->eventType = eventType;
  item->action = action;
  item->messageId = messageId;
  item->eventDate = eventDate;
  return writer->Push(std::move(item)) ? EDBERR_OK : EDBERR_UNSPECIFIED;
}

}  // namespace kelm
