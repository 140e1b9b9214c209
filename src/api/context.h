// The context record and the library's module state.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "common/text.h"
#include "db/database.h"
#include "kelmevtlog.h"
#include "platform/strings.h"

namespace kelm {

constexpr int kPathChars = 260;
constexpr int kFormatBufferChars = 32768;

struct EvtQueueItem;

// Manual-reset signal that tells the writer to stop.
struct StopSignal {
  std::mutex mutex;
  std::condition_variable changed;
  bool signalled = false;
  uint32_t forkGeneration = 0;  // of the process whose thread the writer is
};

}  // namespace kelm

// Fields in the documented order; the handle that callers hold is its
// address. Created zeroed by KelmEvtLog_Init.
struct EvtLogContext {
  kelm::WChar regMasterKey[kelm::kPathChars];
  kelm::WChar appDataValueName[kelm::kPathChars];
  kelm::WChar iniFileName[kelm::kPathChars];
  kelm::WChar iniPath[kelm::kPathChars];
  kelm::WChar moduleDir[kelm::kPathChars];
  kelm::WChar dbFileName[kelm::kPathChars];
  kelm::WChar dbPath[kelm::kPathChars];
  kelm::WChar sqliteDllPath[kelm::kPathChars];
  int32_t limitMode;
  int32_t maxCount;
  int32_t maxAgeDays;
  kelm::platform::StringModule messageModule;
  int32_t source;
  kelm::EvtDatabase database;
  int32_t dbOpen;
  int32_t skipEventDb;
  int32_t asyncMode;
  std::thread *writerThread;
  kelm::StopSignal *stopEvent;
  std::mutex *queueLock;
  kelm::WChar *formatBuffer;
  kelm::EvtQueueItem *queueHead;

  // Guards the settings fields (paths, retention, skipEventDb) against a
  // writer thread's refresh running beside a caller's: held only to copy them.
  std::mutex settingsLock;

  // 1 while KelmEvtLog_ExecSQLQuery runs on this context (its row callback
  // may call into the library): calls that would reuse the context's
  // connection or release it answer EDBERR_FAILED meanwhile.
  int32_t queryInProgress;
};

namespace kelm {

// Module state, one per process.
extern EvtLogContext *legacyContext;

}  // namespace kelm
