#include "write/writer.h"

#include <chrono>

#include "api/context.h"
#include "common/guarded.h"
#include "config/settings.h"
#include "db/retention.h"
#include "db/storage.h"
#include "platform/fail_points.h"
#include "platform/fork.h"
#include "platform/modules.h"

namespace kelm {
namespace {

constexpr auto kBatchInterval = std::chrono::milliseconds(2000);

// Waits up to one interval; true when the stop signal is set.
bool WaitForStop(StopSignal &stop) {
  std::unique_lock<std::mutex> hold(stop.mutex);
  return stop.changed.wait_for(hold, kBatchInterval, [&] { return stop.signalled; });
}

EvtQueueItem *TakeQueue(EvtLogContext *c) {
  std::lock_guard<std::mutex> hold(*c->queueLock);
  EvtQueueItem *list = c->queueHead;
  c->queueHead = nullptr;
  return list;
}

// Stores the items newest first inside one transaction; the first failure
// rolls the whole batch back. Stored items are freed as they go.
void StoreBatch(EvtLogContext *c, EvtQueueItem *&pending) {
  EvtDatabase *db = &c->database;
  if (BeginTransaction(db)) {
    bool failed = false;
    while (pending) {
      EvtQueueItem *item = pending;
      if (StoreEvent(db, c->source, item->fennId, item->action, item->eventType, item->messageId,
                     item->eventDate, item->paramList, false) != kStored) {
        failed = true;
        break;
      }
      pending = item->next;
      item->next = nullptr;
      FreeQueueItems(item);
    }
    EndTransaction(db, failed ? 0 : 1);
  }
  CheckLimits(c);
}

// One batch: refresh, enter, store, limit, leave. Items it does not store
// stay in `pending` for the caller to drop.
int32_t RunBatch(EvtLogContext *c, EvtQueueItem *&pending) {
  // A failed refresh, or SkipEventDB switched on, drops the batch silently.
  if (!RefreshSettings(c) || ReadSkipEventDb(c)) return 0;
  DatabaseEntry entry(&c->database);
  if (entry) StoreBatch(c, pending);
  return 0;
}

void RunWriterLoop(EvtLogContext *c) {
  for (;;) {
    const bool stopping = WaitForStop(*c->stopEvent);
    EvtQueueItem *pending = TakeQueue(c);
    if (pending) {
      // A fault or exception ends only this batch; what it did not store is
      // dropped.
      Guarded([&] { return RunBatch(c, pending); });
      FreeQueueItems(pending);
    }
    if (stopping) return;
  }
}

}  // namespace

void FreeQueueItems(EvtQueueItem *item) {
  while (item) {
    EvtQueueItem *next = item->next;
    delete[] item->paramList;
    delete item;
    item = next;
  }
}

int32_t EnqueueEvent(EvtLogContext *c, int32_t fennId, int32_t eventType, int32_t action,
                     int32_t messageId, int32_t eventDate, const WChar *paramList) {
  if (!c) return EDBERR_NOTINITED;
  if (action < 1 || messageId < 1) return EDBERR_WRONG_PARAMS;
  auto *item = platform::NewZeroed<EvtQueueItem>();
  if (!item) return EDBERR_UNSPECIFIED;
  item->fennId = fennId;
  item->eventType = eventType;
  item->action = action;
  item->messageId = messageId;
  item->eventDate = eventDate;
  if (paramList) {
    const size_t length = WLength(paramList);
    item->paramList = platform::NewZeroedArray<WChar>(length + 1);
    if (!item->paramList) {
      delete item;
      return EDBERR_UNSPECIFIED;
    }
    WCopy(item->paramList, length + 1, paramList);
  }
  std::lock_guard<std::mutex> hold(*c->queueLock);
  item->next = c->queueHead;
  c->queueHead = item;
  return EDBERR_OK;
}

void WriterThreadMain(EvtLogContext *c) {
  Guarded([c] {
    RunWriterLoop(c);
    return 0;
  });
}

bool WriterRunsHere(const EvtLogContext *c) {
  return c->writerThread && c->stopEvent->forkGeneration == platform::ForkGeneration();
}

int32_t StartWriter(EvtLogContext *c) {
  c->stopEvent = platform::NewZeroed<StopSignal>();
  c->queueLock = platform::NewZeroed<std::mutex>();
  if (c->stopEvent) c->stopEvent->forkGeneration = platform::ForkGeneration();
  if (c->stopEvent && c->queueLock && !platform::ShouldFail(platform::FailPoint::ThreadStart)) {
    try {
      platform::PinLibrary();  // the thread runs our code until StopWriter
      c->writerThread = new std::thread(WriterThreadMain, c);
      return EDBERR_OK;
    } catch (...) {
      platform::UnpinLibrary();
      c->writerThread = nullptr;  // the thread could not be started
    }
  }
  delete c->stopEvent;
  delete c->queueLock;
  c->stopEvent = nullptr;
  c->queueLock = nullptr;
  return EDBERR_UNSPECIFIED;
}

// In a child made by fork the writer, its locks and its queue are copies of
// the parent's, in whatever state the fork found them (the queue's events
// are the parent's to store): they are left alone, not joined or freed.
void AbandonParentsWriter(EvtLogContext *c) {
  c->writerThread = nullptr;
  c->stopEvent = nullptr;
  c->queueLock = nullptr;
  c->queueHead = nullptr;
}

void StopWriter(EvtLogContext *c) {
  if (!c->writerThread) return;
  if (!WriterRunsHere(c)) return AbandonParentsWriter(c);
  {
    std::lock_guard<std::mutex> hold(c->stopEvent->mutex);
    c->stopEvent->signalled = true;
  }
  c->stopEvent->changed.notify_all();
  c->writerThread->join();
  delete c->writerThread;
  c->writerThread = nullptr;
  platform::UnpinLibrary();
  delete c->stopEvent;
  c->stopEvent = nullptr;
  // Events queued after the writer's last take are not stored; free them.
  FreeQueueItems(c->queueHead);
  c->queueHead = nullptr;
  delete c->queueLock;
  c->queueLock = nullptr;
}

}  // namespace kelm
