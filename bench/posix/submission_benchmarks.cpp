// The submission pairs: the caller's cost of a write on an asynchronous
// context at 1, 4 and 8 threads against the allocate-copy-push floor, the
// floor with the formatting, and spdlog's asynchronous logger, in
// alternating blocks (common/submission.h); the same cost while another
// process holds the database lock; and the memory of the queue at 100,000
// events.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "bench_state.h"
#include "common/library_driver.h"
#include "common/submission.h"
#include "support/process_memory.h"

namespace kelm::bench {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kMemoryEvents = 100000;

Installation &Inst() { return *Run().installation; }
const LibraryExports &Library() { return Inst().library(); }

void FreshDatabase(const benchmark::State &) {
  Inst().WriteSettings(Retention{});
  Installation::RemoveDatabase(Inst().databasePath());
}

Barrier &BarrierFor(int threads) {
  static std::mutex lock;
  static std::map<int, std::unique_ptr<Barrier>> barriers;
  std::lock_guard<std::mutex> hold(lock);
  auto &barrier = barriers[threads];
  if (!barrier) barrier = std::make_unique<Barrier>(threads);
  return *barrier;
}

// Each iteration is one round: a block of calls of every subject.
void Submit(benchmark::State &state) {
  Submitter submitter(Library(), *Run().spdlog);
  Barrier &barrier = BarrierFor(state.threads());
  int round = 0;
  for (auto _ : state) submitter.RunRound(barrier, round++, BlockCalls(state.threads()));
  if (!submitter.ok()) return state.SkipWithError("a call failed");
  submitter.Report(Run().samples, state.threads());
  state.SetItemsProcessed(state.iterations() * kSubjects * BlockCalls(state.threads()));
}

bool StartLockHolder(const fs::path &control) {
  const std::string command =
      "\"" + Run().lockHolder.string() + "\" \"" + control.string() + "\" &";
  return std::system(command.c_str()) == 0;
}

void SubmitWhileLockHeld(benchmark::State &state) {
  for (auto _ : state) {
    Figures figures;
    std::string error;
    if (!MeasureWhileLockHeld(Inst(), StartLockHolder, Run().samples, figures, error))
      return state.SkipWithError(error.c_str());
    for (const auto &[name, value] : figures) Run().SetFigure(name, value);
  }
}

void MemoryOfQueue(benchmark::State &state) {
  for (auto _ : state) {
    // A bound with room for all of them: the writer neither starts a batch
    // early (at half its bound) nor makes the last ones wait for room.
    {
      std::ofstream ini(Inst().dir() / "kelmwin.ini", std::ios::binary | std::ios::app);
      ini << "MaxQueuedEvents=" << 4 * (kMemoryEvents + 1000) << "\r\n";
    }
    Context context(Library(), true);
    if (!context.ok()) return state.SkipWithError("open failed");
    // A first thousand settles the allocator and touches the context's buffers.
    for (int i = 0; i < 1000; ++i) WriteBenchEvent(Library(), context.get());
    const uint64_t heapBefore = test::HeapBytesInUse();
    const uint64_t residentBefore = test::ResidentBytes();
    bool queued = true;
    for (int32_t i = 0; i < kMemoryEvents && queued; ++i)
      queued = WriteBenchEvent(Library(), context.get()) == 0;
    const uint64_t heapAfter = test::HeapBytesInUse();
    const uint64_t residentAfter = test::ResidentBytes();
    if (!queued || heapAfter <= heapBefore) return state.SkipWithError("cannot measure");
    Run().SetFigure("memory.library.bytes",
                    static_cast<double>(heapAfter - heapBefore) / kMemoryEvents);
    if (residentAfter > residentBefore)
      Run().SetFigure("memory.resident.bytes",
                      static_cast<double>(residentAfter - residentBefore) / kMemoryEvents);
    // What an item must hold: five 32-bit fields, the parameter-list and next
    // pointers, and the parameter list with its terminator in UTF-16.
    const double needed = 5 * 4 + 2 * sizeof(void *) + (ExpectedParamList().size() + 1) * 2;
    Run().SetFigure("memory.needed.bytes", needed);
  }
  Inst().WriteSettings(Retention{});
}

}  // namespace

void RegisterSubmissionBenchmarks() {
  for (int threads : kSubmitThreads)
    benchmark::RegisterBenchmark("submit/library_floor_formatting_spdlog", Submit)
        ->Setup(FreshDatabase)
        ->Threads(threads)
        ->Iterations(kRounds)
        ->UseRealTime();
  benchmark::RegisterBenchmark("submit/library_writer_waiting_for_the_lock_vs_idle",
                               SubmitWhileLockHeld)
      ->Setup(FreshDatabase)
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("memory/queue_100k", MemoryOfQueue)
      ->Setup(FreshDatabase)
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace kelm::bench
