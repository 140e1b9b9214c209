// The submission measurements, shared by both programs. Each submitting
// thread has its own context (calls on one context must not overlap) and its
// own reference queues; the subjects (the library and its references)
// run in alternating blocks of calls, all threads on the same subject at the
// same time, so that a drift of the machine meets every subject alike.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "installation.h"
#include "library_driver.h"
#include "memcpy_floor.h"
#include "pairs.h"
#include "references.h"
#include "spdlog_reference.h"
#include "timing.h"

namespace kelm::bench {

// Lets a fixed number of threads pass only together; reusable.
class Barrier {
 public:
  explicit Barrier(int count) : count_(count) {}
  void Wait();

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  const int count_;
  int waiting_ = 0;
  uint64_t generation_ = 0;
};

// The subjects, in the names of their samples.
enum Subject { kLibrary, kFormat, kLeanFormat, kFloor, kMemcpyFloor, kSpdlog, kSpdlogOwn, kSubjects };
const char *SubjectName(Subject subject);

// Calls per block and rounds of blocks, by thread count.
int BlockCalls(int threads);
constexpr int kRounds = 10;

// One submitting thread's subjects and samples. Each sample is the mean of
// kCallsPerSample calls (pairs.h) timed together: Wine's clock steps in
// 100 ns, the native one in about 10 ns, each more than a tenth of a call.
class Submitter {
 public:
  Submitter(const LibraryExports &lib, SpdlogReference &spdlog);
  bool ok() const { return context_.ok() && !failed_; }
  // One round: every subject once, in an order that turns with the round,
  // each block entered by all threads together. A thread whose calls fail
  // still takes part in the barriers, so no other thread waits for it.
  void RunRound(Barrier &barrier, int round, int calls);
  // Adds this thread's samples under their names; the context is closed
  // afterwards (storing what it queued) by the destructor.
  void Report(SampleStore &store, int threads) const;

 private:
  bool Call(Subject subject);

  const LibraryExports &lib_;
  SpdlogReference &spdlog_;
  Context context_;
  SpdlogReference ownSpdlog_;  // this thread's own logger, queue and worker
  QueueFloor format_;
  QueueFloor leanFormat_;
  QueueFloor floor_;
  MemcpyFloor memcpyFloor_;
  std::u16string paramList_;
  std::vector<int64_t> samples_[kSubjects];
  bool failed_ = false;
};

// The caller's cost while another process holds the database lock and the
// writer waits for it: two asynchronous contexts of this process on a fresh
// database without limit, one whose writer waits for the lock that the helper
// process holds, one whose writer is idle (nothing queued at its wake-up),
// written to in alternating blocks within one interval of the writers.
// startHolder starts the helper on the control folder; it takes the lock at
// take-N and gives it up at release-N. Adds the samples
// "submit.blocked.library" and "submit.idle.library" and the figure
// "submit.blocked.verified" (1 when nothing was stored while the lock was
// held, so the one writer was indeed waiting). False when it could not be
// measured.
bool MeasureWhileLockHeld(const Installation &inst,
                          const std::function<bool(const std::filesystem::path &)> &startHolder,
                          SampleStore &samples, Figures &figures, std::string &error);

}  // namespace kelm::bench
