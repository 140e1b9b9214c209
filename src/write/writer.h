// The background writer of an asynchronous context: events are queued in
// memory and stored every 2000 ms as one batch (one entry into the database,
// one transaction, one limit check).
#pragma once

#include <cstdint>

#include "common/text.h"

struct EvtLogContext;

namespace kelm {

// One queued event; the queue runs newest first.
struct EvtQueueItem {
  int32_t fennId;
  int32_t eventType;
  int32_t action;
  int32_t messageId;
  int32_t eventDate;
  WChar *paramList;  // own copy, or null
  EvtQueueItem *next;
};

// Queues a copy of the event. 0 queued, 1 no context, 16 bad attributes,
// 2 no memory (nothing queued, nothing kept).
int32_t EnqueueEvent(EvtLogContext *context, int32_t fennId, int32_t eventType, int32_t action,
                     int32_t messageId, int32_t eventDate, const WChar *paramList);

// The writer thread's body.
void WriterThreadMain(EvtLogContext *context);

// Starts the writer of an opened context (stop signal, queue lock, thread).
// Returns 0, or 2 when any of them cannot be made (nothing is left behind).
int32_t StartWriter(EvtLogContext *context);
// True when the context has a writer thread in this process. A child made
// by fork has none: the parent's writer is not there, so the child's events
// are stored at once instead of queued for nobody.
bool WriterRunsHere(const EvtLogContext *context);

// Signals the writer, waits for it to store its last batch and end, and
// releases it and whatever is still queued. Nothing happens without a writer.
void StopWriter(EvtLogContext *context);

// Frees a list of items with their parameter lists.
void FreeQueueItems(EvtQueueItem *item);

}  // namespace kelm
