// The storage pairs: the synchronous write, the writer's batch, reading, and
// the limit check at three database sizes. Each benchmark measures the
// library and its reference in alternation, one iteration holding both, so
// that a drift of the machine (the disk's syncs above all) meets both sides.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bench_state.h"
#include "common/library_driver.h"
#include "common/references.h"
#include "common/sync_pair.h"
#include "platform/clock.h"

namespace kelm::bench {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kBatchEvents = 10000;
constexpr int32_t kReadEvents = 100000;
constexpr int32_t kDay = 86400;
constexpr int kPairIterations = 5;
constexpr int kRetentionRounds = 5;

Installation &Inst() { return *Run().installation; }
const SqliteApi &Sqlite() { return Inst().sqlite(); }
const LibraryExports &Library() { return Inst().library(); }

int32_t Now() { return static_cast<int32_t>(platform::CurrentTimeSeconds()); }

double MedianSeconds(const std::vector<int64_t> &ns) { return Median(ns) / 1e9; }

// Times fn; -1 when it failed.
template <class Fn>
int64_t TimeOf(Fn &&fn) {
  const auto from = Clock::now();
  const bool ok = fn();
  const auto to = Clock::now();
  return ok ? NanosecondsBetween(from, to) : -1;
}

bool FreshReferenceDatabase(const fs::path &path) {
  Installation::RemoveDatabase(path);
  return CreateSchema(Sqlite(), path);
}

// A database of the library's with `size` events, each with the bench's
// three parameters, dated one second apart and ending just before now; made
// once per size (through the library, then filled directly) and copied to
// `target` for each measurement.
bool InstallDatabaseOfSize(int32_t size, const fs::path &target) {
  const fs::path base = Inst().referencePath("base-" + std::to_string(size));
  std::error_code ec;
  if (!fs::exists(base)) {
    Installation::RemoveDatabase(Inst().databasePath());
    {
      Context context(Library(), false);
      if (!context.ok()) return false;
    }
    if (!StorePrepared(Sqlite(), Inst().databasePath(), size, Now() - size - 10, 1)) return false;
    if (!fs::copy_file(Inst().databasePath(), base, ec)) return false;
  }
  fs::create_directories(target.parent_path(), ec);
  Installation::RemoveDatabase(target);
  return fs::copy_file(base, target, ec);
}

// --- synchronous write ------------------------------------------------------

void SyncWrite(benchmark::State &state) {
  SyncWritePair pair(Inst());
  if (!pair.ok()) return state.SkipWithError("the databases cannot be made");
  int round = 0;
  for (auto _ : state) pair.RunRound(round++);
  Figures figures;
  if (!pair.Report(figures)) return state.SkipWithError("a write failed or stored other values");
  for (const auto &[name, value] : figures) Run().SetFigure(name, value);
}

// --- writer batch -------------------------------------------------------------

// 10,000 events queued well within the writer's first interval (kBatchInterval),
// then the closing, which stores them as one batch, is timed.
int64_t LibraryBatch() {
  Installation::RemoveDatabase(Inst().databasePath());
  Context context(Library(), true);
  if (!context.ok()) return -1;
  for (int32_t i = 0; i < kBatchEvents; ++i)
    if (WriteBenchEvent(Library(), context.get()) != 0) return -1;
  const int64_t ns = TimeOf([&] { return context.Close() == 0; });
  return CountEvents(Sqlite(), Inst().databasePath()) == kBatchEvents ? ns : -1;
}

int64_t DirectBatch() {
  const fs::path path = Inst().referencePath("batch");
  if (!FreshReferenceDatabase(path)) return -1;
  return TimeOf([&] { return StoreBatchAsText(Sqlite(), path, kBatchEvents); });
}

void WriterBatch(benchmark::State &state) {
  Inst().WriteSettings(Retention{});
  std::vector<int64_t> library, direct;
  int round = 0;
  for (auto _ : state) {
    const bool libraryFirst = round++ % 2 == 0;
    const int64_t first = libraryFirst ? LibraryBatch() : DirectBatch();
    const int64_t second = libraryFirst ? DirectBatch() : LibraryBatch();
    if (first < 0 || second < 0) return state.SkipWithError("a batch was not stored whole");
    library.push_back(libraryFirst ? first : second);
    direct.push_back(libraryFirst ? second : first);
  }
  Run().SetFigure("batch.library.eps", kBatchEvents / MedianSeconds(library));
  Run().SetFigure("batch.direct.eps", kBatchEvents / MedianSeconds(direct));
}

// --- reading ----------------------------------------------------------------

void Read(benchmark::State &state) {
  Inst().WriteSettings(Retention{});
  if (!InstallDatabaseOfSize(kReadEvents, Inst().databasePath()))
    return state.SkipWithError("the database cannot be made");
  Context context(Library(), false);
  if (!context.ok()) return state.SkipWithError("open failed");
  auto libraryRead = [&] {
    return TimeOf([&] {
      return ReadAllThroughLibrary(Library(), context.get(), u"select * from Events") ==
             kReadEvents;
    });
  };
  auto directRead = [&] {
    return TimeOf([&] {
      return ReadAllUtf8(Sqlite(), Inst().databasePath(), "select * from Events") == kReadEvents;
    });
  };
  std::vector<int64_t> library, direct;
  int round = 0;
  for (auto _ : state) {
    const bool libraryFirst = round++ % 2 == 0;
    const int64_t first = libraryFirst ? libraryRead() : directRead();
    const int64_t second = libraryFirst ? directRead() : libraryRead();
    if (first < 0 || second < 0) return state.SkipWithError("not every row was read");
    library.push_back(libraryFirst ? first : second);
    direct.push_back(libraryFirst ? second : first);
  }
  Run().SetFigure("read.library.rps", kReadEvents / MedianSeconds(library));
  Run().SetFigure("read.direct.rps", kReadEvents / MedianSeconds(direct));
}

// --- retention ----------------------------------------------------------------

// One database at its limit, with a context of its own (its own database and
// INI file): every measured check or write finds exactly one event over the
// limit. In age mode that is an expired event added just before; in count
// mode the event one past the count (added just before a check, or the write
// itself).
class LimitedDatabase {
 public:
  LimitedDatabase(bool ageMode, int32_t size) : ageMode_(ageMode), size_(size) {
    const std::string name = std::string(ageMode ? "age-" : "count-") + std::to_string(size);
    const fs::path folder = Inst().dir() / ("limit-" + name);
    db_ = folder / "EVENTDB" / "kelmevent.db";
    const fs::path ini = folder / "kelmwin.ini";
    if (!InstallDatabaseOfSize(size, db_)) return;
    Installation::WriteSettingsFile(ini, ageMode ? Retention{1, 1000, 30} : Retention{2, size, 30});
    context_ = std::make_unique<Context>(Library(), false, db_.u16string(), ini.u16string());
  }
  bool ok() const { return context_ && context_->ok(); }

  // One "check limits" after one event over the limit; -1 on failure.
  int64_t TimedCheck() {
    if (!AddEventOverLimit()) return -1;
    return TimeOf([&] { return RunCheckLimits(Library(), context_->get()) == 0; });
  }
  // One write with its limit check; -1 on failure.
  int64_t TimedWrite() {
    if (ageMode_ && !AddEventOverLimit()) return -1;
    const int64_t ns = TimeOf([&] { return WriteBenchEvent(Library(), context_->get()) == 0; });
    if (ageMode_) ++kept_;  // the written event is young and stays
    return ns;
  }
  // Every check and write removed exactly the event over the limit.
  bool HeldItsSize() const { return CountEvents(Sqlite(), db_) == size_ + kept_; }

 private:
  bool AddEventOverLimit() {
    return StorePrepared(Sqlite(), db_, 1, ageMode_ ? Now() - 40 * kDay : Now(), 0);
  }

  bool ageMode_;
  int32_t size_;
  int64_t kept_ = 0;
  fs::path db_;
  std::unique_ptr<Context> context_;
};

// Each round writes on a context without limit, and checks and writes at
// each size; the smaller sizes more often, for samples enough.
void RetentionAtThreeSizes(benchmark::State &state, bool ageMode) {
  Inst().WriteSettings(Retention{});
  std::vector<std::unique_ptr<LimitedDatabase>> databases;
  for (int32_t size : kRetentionSizes)
    databases.push_back(std::make_unique<LimitedDatabase>(ageMode, size));
  for (const auto &db : databases)
    if (!db->ok()) return state.SkipWithError("a database cannot be made");
  Installation::RemoveDatabase(Inst().databasePath());
  Context unlimited(Library(), false);
  if (!unlimited.ok()) return state.SkipWithError("open failed");
  const int repeats[] = {5, 2, 1};
  std::vector<int64_t> plain, checks[3], writes[3];
  int round = 0;
  for (auto _ : state) {
    const bool reverse = round++ % 2 == 1;
    for (int k = 0; k < 3; ++k) {
      const int i = reverse ? 2 - k : k;
      for (int r = 0; r < repeats[i]; ++r) {
        const int64_t write =
            TimeOf([&] { return WriteBenchEvent(Library(), unlimited.get()) == 0; });
        const int64_t check = databases[i]->TimedCheck();
        const int64_t limited = databases[i]->TimedWrite();
        if (write < 0 || check < 0 || limited < 0)
          return state.SkipWithError("a check or write failed");
        plain.push_back(write);
        checks[i].push_back(check);
        writes[i].push_back(limited);
      }
    }
  }
  for (const auto &db : databases)
    if (!db->HeldItsSize())
      return state.SkipWithError("a limit did not hold its database at its size");
  const char *mode = ageMode ? "age" : "count";
  Run().SetFigure(std::string("retention.") + mode + ".plain.ms", Median(plain) / 1e6);
  for (int i = 0; i < 3; ++i) {
    Run().SetFigure(RetentionName(mode, kRetentionSizes[i], "check") + ".ms",
                    Median(checks[i]) / 1e6);
    Run().SetFigure(RetentionName(mode, kRetentionSizes[i], "write") + ".ms",
                    Median(writes[i]) / 1e6);
  }
}

}  // namespace

void RegisterStorageBenchmarks() {
  benchmark::RegisterBenchmark("sync_write/library_sqlite_per_event_floor", SyncWrite)
      ->Iterations(kSyncRounds)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("writer_batch/library_sqlite_one_transaction_10k", WriterBatch)
      ->Iterations(kPairIterations)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("read/library_sqlite_exec_100k", Read)
      ->Iterations(kPairIterations)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  for (bool ageMode : {true, false})
    benchmark::RegisterBenchmark(
        ageMode ? "retention/age_1k_10k_100k" : "retention/count_1k_10k_100k",
        RetentionAtThreeSizes, ageMode)
        ->Iterations(kRetentionRounds)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

}  // namespace kelm::bench
