// The storage pairs: the synchronous write and the writer's batch (without
// limit and with the default age limit), reading, and the limit checks at
// four database sizes up to 1,000,000 events. Each benchmark measures the
// library and its reference in alternation, one iteration holding both, so
// that a drift of the machine (the disk's syncs above all) meets both sides.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bench_state.h"
#include "common/direct_limits.h"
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
constexpr int kRetentionRepeats = 8;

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
// once per size and run (through the library, then filled directly with a
// few statements in one transaction) and copied to `target` for each
// measurement.
bool InstallDatabaseOfSize(int32_t size, const fs::path &target) {
  const fs::path base = Inst().referencePath("base-" + std::to_string(size));
  std::error_code ec;
  if (!fs::exists(base)) {
    Installation::RemoveDatabase(Inst().databasePath());
    {
      Context context(Library(), false);
      if (!context.ok()) return false;
    }
    if (!FillEvents(Sqlite(), Inst().databasePath(), size, Now() - size - 10)) return false;
    if (!fs::copy_file(Inst().databasePath(), base, ec)) return false;
  }
  fs::create_directories(target.parent_path(), ec);
  Installation::RemoveDatabase(target);
  return fs::copy_file(base, target, ec);
}

// --- synchronous write ------------------------------------------------------

// Without limit, or with the default age limit in force (nothing is old
// enough: every check finds nothing to do); on disk or in memory.
void SyncWrite(benchmark::State &state, SyncVariant variant) {
  TmpfsFolder memory;
  if (variant.inMemory && !memory.ok()) return state.SkipWithError("no folder in /dev/shm");
  SyncWritePair pair(Inst(), variant.aged ? kDefaultAgeLimit : Retention{}, variant.name,
                     variant.inMemory ? memory.dir() : fs::path());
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
int64_t LibraryBatch(const Retention &limit) {
  Inst().WriteSettings(limit);
  Installation::RemoveDatabase(Inst().databasePath());
  Context context(Library(), true);
  if (!context.ok()) return -1;
  for (int32_t i = 0; i < kBatchEvents; ++i)
    if (WriteBenchEvent(Library(), context.get()) != 0) return -1;
  const int64_t ns = TimeOf([&] { return context.Close() == 0; });
  return CountEvents(Sqlite(), Inst().databasePath()) == kBatchEvents ? ns : -1;
}

int64_t DirectBatch(const Retention &limit) {
  const fs::path path = Inst().referencePath("batch");
  if (!FreshReferenceDatabase(path)) return -1;
  return TimeOf([&] {
    return limit.limitMode == 0 ? StoreBatchAsText(Sqlite(), path, kBatchEvents)
                                : StoreAndCheckOwnConnection(Sqlite(), path, kBatchEvents, limit);
  });
}

// Without limit, or with the default age limit in force (nothing due).
void WriterBatch(benchmark::State &state, bool aged) {
  const Retention limit = aged ? kDefaultAgeLimit : Retention{};
  std::vector<int64_t> library, direct;
  int round = 0;
  for (auto _ : state) {
    const bool libraryFirst = round++ % 2 == 0;
    const int64_t first = libraryFirst ? LibraryBatch(limit) : DirectBatch(limit);
    const int64_t second = libraryFirst ? DirectBatch(limit) : LibraryBatch(limit);
    if (first < 0 || second < 0) return state.SkipWithError("a batch was not stored whole");
    library.push_back(libraryFirst ? first : second);
    direct.push_back(libraryFirst ? second : first);
  }
  const std::string name = aged ? "batch.age." : "batch.";
  Run().SetFigure(name + "library.eps", kBatchEvents / MedianSeconds(library));
  Run().SetFigure(name + "direct.eps", kBatchEvents / MedianSeconds(direct));
  Inst().WriteSettings(Retention{});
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
  auto directRead = [&](bool utf16) {
    return TimeOf([&] {
      const char *sql = "select * from Events";
      return (utf16 ? ReadAllUtf16(Sqlite(), Inst().databasePath(), sql)
                    : ReadAllUtf8(Sqlite(), Inst().databasePath(), sql)) == kReadEvents;
    });
  };
  // The three sides in an order that turns with the round.
  std::vector<int64_t> times[3];
  int round = 0;
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) {
      const int side = (round + i) % 3;
      const int64_t ns = side == 0 ? libraryRead() : directRead(side == 2);
      if (ns < 0) return state.SkipWithError("not every row was read");
      times[side].push_back(ns);
    }
    ++round;
  }
  Run().SetFigure("read.library.rps", kReadEvents / MedianSeconds(times[0]));
  Run().SetFigure("read.direct.rps", kReadEvents / MedianSeconds(times[1]));
  Run().SetFigure("read.direct16.rps", kReadEvents / MedianSeconds(times[2]));
}

// --- retention ----------------------------------------------------------------

// One database at its limit, with a context of its own (its own database and
// INI file): every measured check or write finds exactly one event over the
// limit. In age mode that is an expired event added just before; in count
// mode the event one past the count (added just before a check, or the write
// itself). The library and the direct reference each work on a copy of the
// same file, each the only writer of its copy, as a product's database has
// none but the library: in count mode the event before a check comes from
// a second context of the library without limit (the library keeps its
// count across its contexts), the direct reference adds its own; in age mode
// the expired event is added directly to either file.
class LimitedDatabase {
 public:
  LimitedDatabase(bool ageMode, int32_t size)
      : ageMode_(ageMode), size_(size), limit_(ageMode ? kDefaultAgeLimit : Retention{2, size, 30}) {
    const std::string name = std::string(ageMode ? "age-" : "count-") + std::to_string(size);
    const fs::path folder = Inst().dir() / ("limit-" + name);
    db_ = folder / "EVENTDB" / "kelmevent.db";
    direct_ = folder / "direct" / "kelmevent.db";
    const fs::path ini = folder / "kelmwin.ini", unlimitedIni = folder / "unlimited.ini";
    if (!InstallDatabaseOfSize(size, db_) || !InstallDatabaseOfSize(size, direct_)) return;
    Installation::WriteSettingsFile(ini, limit_);
    Installation::WriteSettingsFile(unlimitedIni, Retention{});
    context_ = std::make_unique<Context>(Library(), false, db_.u16string(), ini.u16string());
    adder_ = std::make_unique<Context>(Library(), false, db_.u16string(), unlimitedIni.u16string());
  }
  bool ok() const { return context_ && context_->ok() && adder_ && adder_->ok(); }

  // One "check limits" after one event over the limit; -1 on failure.
  int64_t TimedCheck() {
    return AddEventOverLimit() ? TimeOf([&] { return LibraryCheck(); }) : -1;
  }
  int64_t TimedDirectCheck() {
    return AddDirectEventOverLimit() ? TimeOf([&] { return DirectCheck(); }) : -1;
  }
  // One check with nothing over the limit.
  int64_t TimedIdleCheck() { return TimeOf([&] { return LibraryCheck(); }); }
  int64_t TimedDirectIdleCheck() { return TimeOf([&] { return DirectCheck(); }); }
  // One write with its limit check; -1 on failure.
  int64_t TimedWrite() {
    if (ageMode_ && !AddEventOverLimit()) return -1;
    return TimedWriteOf(kept_, [&] { return WriteBenchEvent(Library(), context_->get()) == 0; });
  }
  int64_t TimedDirectWrite() {
    if (ageMode_ && !AddDirectEventOverLimit()) return -1;
    return TimedWriteOf(directKept_, [&] { return DirectWrite(); });
  }
  // One write with its check finding nothing due (age mode).
  int64_t TimedIdleWrite() {
    ++kept_;
    return TimeOf([&] { return WriteBenchEvent(Library(), context_->get()) == 0; });
  }
  int64_t TimedDirectIdleWrite() {
    ++directKept_;
    return TimeOf([&] { return DirectWrite(); });
  }
  // Every check and write removed exactly the event over the limit.
  bool HeldItsSize() const {
    return CountEvents(Sqlite(), db_) == size_ + kept_ && CountEvents(Sqlite(), direct_) == size_ + directKept_;
  }

 private:
  bool AddEventOverLimit() {
    if (ageMode_) return StorePrepared(Sqlite(), db_, 1, Now() - 40 * kDay, 0);
    return WriteBenchEvent(Library(), adder_->get()) == 0;
  }
  bool AddDirectEventOverLimit() {
    if (ageMode_) return StorePrepared(Sqlite(), direct_, 1, Now() - 40 * kDay, 0);
    // Above the highest id the direct side keeps: its next check adds it.
    return StoreAndCheckOwnConnection(Sqlite(), direct_, 1, Retention{});
  }
  bool LibraryCheck() { return RunCheckLimits(Library(), context_->get()) == 0; }
  bool DirectCheck() { return CheckLimitOwnConnection(Sqlite(), direct_, limit_, &directCount_); }
  bool DirectWrite() { return StoreAndCheckOwnConnection(Sqlite(), direct_, 1, limit_, &directCount_); }
  template <class Fn>
  int64_t TimedWriteOf(int64_t &kept, Fn &&write) {
    const int64_t ns = TimeOf(write);
    if (ageMode_) ++kept;  // the written event is young and stays
    return ns;
  }

  bool ageMode_;
  int32_t size_;
  Retention limit_;
  int64_t kept_ = 0, directKept_ = 0;
  fs::path db_, direct_;
  DirectCount directCount_;
  std::unique_ptr<Context> context_, adder_;
};

// Samples by figure name; false when the measurement failed.
struct RetentionSamples {
  std::map<std::string, std::vector<int64_t>> byName;
  bool Add(const std::string &name, int64_t ns) {
    if (ns < 0) return false;
    byName[name].push_back(ns);
    return true;
  }
  // The library's side and the direct one, in the order of the round.
  template <class Lib, class Direct>
  bool Pair(const std::string &name, const std::string &direct, bool libraryFirst, Lib &&lib,
            Direct &&ref) {
    if (libraryFirst) return Add(name, lib()) && Add(direct, ref());
    return Add(direct, ref()) && Add(name, lib());
  }
};

// Each round writes on a context without limit, and checks and writes at
// each size, the library and its direct reference in turn; in age mode also
// a check and a write with nothing due, and a commit of one event done
// directly.
void RetentionAtScale(benchmark::State &state, bool ageMode) {
  Inst().WriteSettings(Retention{});
  std::vector<std::unique_ptr<LimitedDatabase>> databases;
  for (int32_t size : kRetentionSizes)
    databases.push_back(std::make_unique<LimitedDatabase>(ageMode, size));
  for (const auto &db : databases)
    if (!db->ok()) return state.SkipWithError("a database cannot be made");
  Installation::RemoveDatabase(Inst().databasePath());
  Context unlimited(Library(), false);
  if (!unlimited.ok()) return state.SkipWithError("open failed");
  const fs::path commitPath = Inst().referencePath("commit");
  if (!FreshReferenceDatabase(commitPath)) return state.SkipWithError("no reference database");
  const char *mode = ageMode ? "age" : "count";
  const int sizes = static_cast<int>(databases.size());
  RetentionSamples samples;
  int round = 0;
  for (auto _ : state) {
    const bool reverse = round++ % 2 == 1;
    for (int k = 0; k < sizes; ++k) {
      const int i = reverse ? sizes - 1 - k : k;
      LimitedDatabase &db = *databases[i];
      auto name = [&](const char *what) { return RetentionName(mode, kRetentionSizes[i], what); };
      for (int r = 0; r < kRetentionRepeats; ++r) {
        const bool libraryFirst = (round + r) % 2 == 0;
        bool ok = samples.Add(std::string("retention.") + mode + ".plain",
                              TimeOf([&] { return WriteBenchEvent(Library(), unlimited.get()) == 0; }));
        ok = ok && samples.Pair(name("check"), name("direct.check"), libraryFirst,
                                [&] { return db.TimedCheck(); }, [&] { return db.TimedDirectCheck(); });
        ok = ok && samples.Pair(name("write"), name("direct.write"), libraryFirst,
                                [&] { return db.TimedWrite(); }, [&] { return db.TimedDirectWrite(); });
        if (ageMode) {
          ok = ok && samples.Pair(name("idle"), name("direct.idle"), libraryFirst,
                                  [&] { return db.TimedIdleCheck(); },
                                  [&] { return db.TimedDirectIdleCheck(); });
          ok = ok && samples.Pair(name("idle.write"), name("direct.idle.write"), libraryFirst,
                                  [&] { return db.TimedIdleWrite(); },
                                  [&] { return db.TimedDirectIdleWrite(); });
          ok = ok && samples.Add("retention.age.commit", TimeOf([&] {
                                   return StoreEventOwnConnection(Sqlite(), commitPath);
                                 }));
        }
        if (!ok) return state.SkipWithError("a check or write failed");
      }
    }
  }
  for (const auto &db : databases)
    if (!db->HeldItsSize())
      return state.SkipWithError("a limit did not hold its database at its size");
  for (const auto &[name, ns] : samples.byName) Run().SetFigure(name + ".ms", Median(ns) / 1e6);
}

}  // namespace

void RegisterStorageBenchmarks() {
  for (const SyncVariant &variant : kSyncVariants) {
    const std::string name = std::string("sync_write/") + (variant.inMemory ? "tmpfs_" : "") +
                             (variant.aged ? "default_age_limit_library_sqlite"
                                           : "library_sqlite_per_event_floor");
    benchmark::RegisterBenchmark(name.c_str(), SyncWrite, variant)
        ->Iterations(kSyncRounds)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  for (bool aged : {false, true}) {
    benchmark::RegisterBenchmark(aged ? "writer_batch/default_age_limit_library_sqlite_10k"
                                      : "writer_batch/library_sqlite_one_transaction_10k",
                                 WriterBatch, aged)
        ->Iterations(kPairIterations)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("read/library_sqlite_exec_100k", Read)
      ->Iterations(kPairIterations)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  for (bool ageMode : {true, false})
    benchmark::RegisterBenchmark(
        ageMode ? "retention/age_1k_to_1m_library_sqlite" : "retention/count_1k_to_1m_library_sqlite",
        RetentionAtScale, ageMode)
        ->Iterations(kRetentionRounds)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

}  // namespace kelm::bench
