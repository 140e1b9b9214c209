// The writer under load. A batch of 100,000 events queued within the
// writer's first interval and stored by the closing, against the same
// inserts prepared once and bound per row in one transaction (measured in
// alternation). And a sustained submission at 100,000 events a second for
// 30 s with the writer's default bounds: a reader on a second connection runs
// a small select in a loop beside it, timing each one and reading the newest
// event id (the events stored: the database starts empty and keeps all), so
// that the lag (accepted, not yet stored) is sampled with it; the heap is
// sampled by the submitting thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_state.h"
#include "common/library_driver.h"
#include "common/references.h"
#include "common/writer_rows.h"
#include "platform/clock.h"
#include "support/process_memory.h"
#include "write/batch_interval.h"

namespace kelm::bench {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kBigBatch = 100000;
constexpr int kBatchRounds = 3;

Installation &Inst() { return *Run().installation; }
const SqliteApi &Sqlite() { return Inst().sqlite(); }
const LibraryExports &Library() { return Inst().library(); }

// No limit; with extraBounds, bounds with room for the whole batch, so that
// the writer neither starts early (at half its bound) nor refuses.
void WriteSettings(bool extraBounds) {
  Inst().WriteSettings(Retention{});
  if (!extraBounds) return;
  std::ofstream ini(Inst().dir() / "kelmwin.ini", std::ios::binary | std::ios::app);
  ini << "MaxQueuedEvents=" << 4 * kBigBatch << "\r\n"
      << "MaxQueuedBytes=" << 512 * 1024 * 1024 << "\r\n";
}

// The closing stores the batch: its time, or -1 when the batch was not
// queued within the interval or not stored whole.
int64_t LibraryBigBatch() {
  WriteSettings(true);
  Installation::RemoveDatabase(Inst().databasePath());
  Context context(Library(), true);
  if (!context.ok()) return -1;
  const auto opened = Clock::now();
  for (int32_t i = 0; i < kBigBatch; ++i)
    if (WriteBenchEvent(Library(), context.get()) != 0) return -1;
  if (Clock::now() - opened > kBatchInterval / 2) return -1;  // the first interval may have taken a part
  const auto from = Clock::now();
  if (context.Close() != 0) return -1;
  const int64_t ns = NanosecondsBetween(from, Clock::now());
  return CountEvents(Sqlite(), Inst().databasePath()) == kBigBatch ? ns : -1;
}

int64_t PreparedBigBatch() {
  const fs::path path = Inst().referencePath("batch100k");
  Installation::RemoveDatabase(path);
  if (!CreateSchema(Sqlite(), path)) return -1;
  const auto from = Clock::now();
  if (!StorePrepared(Sqlite(), path, kBigBatch, static_cast<int32_t>(platform::CurrentTimeSeconds()), 0))
    return -1;
  return NanosecondsBetween(from, Clock::now());
}

void BigBatch(benchmark::State &state) {
  std::vector<int64_t> library, prepared;
  int round = 0;
  for (auto _ : state) {
    const bool libraryFirst = round++ % 2 == 0;
    const int64_t first = libraryFirst ? LibraryBigBatch() : PreparedBigBatch();
    const int64_t second = libraryFirst ? PreparedBigBatch() : LibraryBigBatch();
    if (first < 0 || second < 0) return state.SkipWithError("a batch was not stored whole");
    library.push_back(libraryFirst ? first : second);
    prepared.push_back(libraryFirst ? second : first);
  }
  Run().SetFigure("batch100k.library.eps", kBigBatch / (Median(library) / 1e9));
  Run().SetFigure("batch100k.prepared.eps", kBigBatch / (Median(prepared) / 1e9));
  Inst().WriteSettings(Retention{});
}

// --- sustained submission ------------------------------------------------------

int NewestId(void *data, int columns, char **values, char **) {
  *static_cast<int64_t *>(data) = columns > 0 && values[0] ? std::stoll(values[0]) : 0;
  return 0;
}

// The reader beside the writer: a select in a loop on a connection of its
// own (which waits for a held file up to its busy time-out), each timed.
class Reader {
 public:
  explicit Reader(const fs::path &db, const std::atomic<int64_t> &accepted)
      : db_(db), accepted_(accepted), thread_([this] { Loop(); }) {}
  ~Reader() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool ok() const { return ok_; }
  int64_t stored() const { return stored_; }
  int64_t peakLag() const { return peakLag_; }
  std::vector<int64_t> &waits() { return waits_; }

 private:
  void Loop() {
    SqliteConnection connection(Sqlite(), db_.u16string());
    ok_ = connection.ok() && connection.Exec("PRAGMA busy_timeout = 10000;");
    while (ok_ && !stop_) {
      const int64_t accepted = accepted_.load();  // before the read: the lag is not understated
      int64_t newest = 0;
      const auto from = Clock::now();
      ok_ = connection.Exec("select max(EventsId) from Events;", NewestId, &newest);
      waits_.push_back(NanosecondsBetween(from, Clock::now()));
      stored_ = newest;
      peakLag_ = std::max(peakLag_.load(), accepted - newest);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  fs::path db_;
  const std::atomic<int64_t> &accepted_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ok_{true};
  std::atomic<int64_t> stored_{0};
  std::atomic<int64_t> peakLag_{0};
  std::vector<int64_t> waits_;
  std::thread thread_;
};

void Sustained(benchmark::State &state) {
  for (auto _ : state) {
    WriteSettings(false);  // the writer's default bounds
    Installation::RemoveDatabase(Inst().databasePath());
    Context context(Library(), true);
    if (!context.ok()) return state.SkipWithError("open failed");
    for (int i = 0; i < 1000; ++i) WriteBenchEvent(Library(), context.get());  // settles the allocator
    std::atomic<int64_t> accepted{1000};
    int64_t refused = 0;
    const uint64_t heapBefore = test::HeapBytesInUse();
    uint64_t heapPeak = heapBefore;
    Reader reader(Inst().databasePath(), accepted);
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(kSustainedSeconds);
    int64_t offered = 0;
    auto nextHeapSample = start;
    for (auto now = start; now < end; now = Clock::now()) {
      const int64_t due = static_cast<int64_t>(std::chrono::duration<double>(now - start).count() * kSustainedRate);
      for (; offered < due; ++offered) {
        if (WriteBenchEvent(Library(), context.get()) == 0)
          accepted.fetch_add(1);
        else
          ++refused;
      }
      if (now >= nextHeapSample) {
        heapPeak = std::max(heapPeak, test::HeapBytesInUse());
        nextHeapSample = now + std::chrono::milliseconds(100);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const uint64_t heapEnd = test::HeapBytesInUse();
    // The stored events at the end: the reader's next reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int64_t storedAtEnd = reader.stored();
    const int64_t lagAtEnd = accepted.load() - storedAtEnd;
    reader.Stop();
    if (!reader.ok() || reader.waits().empty()) return state.SkipWithError("the reader failed");
    if (context.Close() != 0) return state.SkipWithError("close failed");
    auto &waits = reader.waits();
    Run().SetFigure("sustained.stored.eps", static_cast<double>(storedAtEnd - 1000) / kSustainedSeconds);
    Run().SetFigure("sustained.lag.peak", static_cast<double>(reader.peakLag()));
    Run().SetFigure("sustained.lag.end", static_cast<double>(lagAtEnd));
    Run().SetFigure("sustained.refused", static_cast<double>(refused));
    Run().SetFigure("sustained.heap.mb", (static_cast<double>(heapEnd) - static_cast<double>(heapBefore)) / (1 << 20));
    Run().SetFigure("sustained.heap.peak.mb", (static_cast<double>(heapPeak) - static_cast<double>(heapBefore)) / (1 << 20));
    Run().SetFigure("sustained.reader.max.ms", *std::max_element(waits.begin(), waits.end()) / 1e6);
    Run().SetFigure("sustained.reader.median.ms", Median(waits) / 1e6);
    Run().SetFigure("sustained.reader.selects", static_cast<double>(waits.size()));
  }
  Inst().WriteSettings(Retention{});
}

}  // namespace

void RegisterWriterBenchmarks() {
  benchmark::RegisterBenchmark("writer_load/batch_100k_library_prepared_reference", BigBatch)
      ->Iterations(kBatchRounds)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("writer_load/sustained_100k_per_s_30s", Sustained)
      ->Iterations(1)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace kelm::bench
