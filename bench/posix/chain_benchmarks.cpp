// The chain of events' own cost: the library's storage path (the entry, the
// schema check, the transaction with its limit check, the event's rows)
// with the chain and with it switched off, on disk and in /dev/shm: one
// event per transaction as a synchronous write stores it, and a writer's
// batch of 10,000 events on its prepared statements. The two sides
// alternate in blocks, so that a drift of the disk meets both. No report
// files are written on either side: the ratio is the chain's share of the
// database work alone, stricter than that of a whole write.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_state.h"
#include "common/results.h"
#include "common/sync_pair.h"
#include "common/timing.h"
#include "db/database.h"
#include "db/prepared_insert.h"
#include "db/retention.h"
#include "db/schema.h"
#include "db/storage.h"
#include "platform/modules.h"

namespace kelm::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kSyncRounds = 10;
constexpr int kSyncBlock = 40;
constexpr int kBatchRounds = 6;
constexpr int kBatchEvents = 10000;
constexpr WChar kParams[] = u"C:\\Program Files\\Suite\\scanner.exe|Trojan.Generic.12345|quarantined|";

// A database object of the core on a fresh file, the chain on or off.
class CoreDatabase {
 public:
  CoreDatabase(const fs::path &file, bool chain) : db_(new EvtDatabase) {
    std::error_code ec;
    fs::remove(file, ec);
    std::memset(static_cast<void *>(db_.get()), 0, sizeof *db_);
    WCopy(db_->path, kPathChars, file.u16string().c_str());
    const std::u16string sqlite = (ProgramStageDir() / fs::path(platform::SqliteLibraryFileName())).u16string();
    const std::u16string lock = u"kelm-bench-chain-" + file.filename().u16string();
    ok_ = BindSqlite(db_.get(), sqlite.c_str(), lock.c_str()) && OpenOrCreateSchema(db_.get());
    db_->chain.off = !chain;
  }
  ~CoreDatabase() { static_cast<void>(UnbindSqlite(db_.get())); }
  bool ok() const { return ok_; }
  EvtDatabase *get() { return db_.get(); }

 private:
  std::unique_ptr<EvtDatabase> db_;
  bool ok_ = false;
};

// One entry and one transaction for `events` events, as the synchronous
// write (one) and the writer's batch (many, prepared) store them.
bool StoreInOneTransaction(EvtDatabase *db, int events, int64_t date) {
  DatabaseEntry entry(db);
  if (!entry || EnsureEventSchema(db, 245) != Outcome::kOk) return false;
  const PreparedInsertScope prepared(db);
  const RetentionSettings none{};
  if (!BeginLimitedTransaction(db, none)) return false;
  int32_t first = 0;
  for (int i = 0; i < events; ++i)
    if (StoreEvent(db, 245, 0, 3, 2, 100, date + i, kParams, false, false, i == 0 ? &first : nullptr) != Outcome::kOk)
      return false;
  if (CheckLimitsBeforeCommit(db, none, first) != LimitCheck::kPassed) return false;
  return CommitLimitedTransaction(db, true);
}

// Mean ns per event of each side over alternating blocks of synchronous
// writes.
void SyncWrite(benchmark::State &state, bool inMemory) {
  TmpfsFolder memory;
  if (inMemory && !memory.ok()) return state.SkipWithError("no folder in /dev/shm");
  const fs::path folder = inMemory ? memory.dir() : Run().installation->referencePath("chain").parent_path();
  CoreDatabase on(folder / "chain-on.db", true), off(folder / "chain-off.db", false);
  if (!on.ok() || !off.ok()) return state.SkipWithError("the databases cannot be made");
  int64_t ns[2] = {0, 0}, events[2] = {0, 0};
  for (auto _ : state) {
    for (int round = 0; round < kSyncRounds; ++round)
      for (int k = 0; k < 2; ++k) {
        const int side = (round + k) % 2;
        EvtDatabase *db = side == 0 ? on.get() : off.get();
        const auto from = Clock::now();
        for (int i = 0; i < kSyncBlock; ++i)
          if (!StoreInOneTransaction(db, 1, 1000 + events[side] + i)) return state.SkipWithError("a write failed");
        ns[side] += NanosecondsBetween(from, Clock::now());
        events[side] += kSyncBlock;
      }
  }
  const std::string name = inMemory ? "chain.sync.tmpfs." : "chain.sync.";
  Run().SetFigure(name + "on.ms", ns[0] / 1e6 / static_cast<double>(events[0]));
  Run().SetFigure(name + "off.ms", ns[1] / 1e6 / static_cast<double>(events[1]));
}

// The median ms of a batch of 10,000 events into a fresh file, each side.
void Batch(benchmark::State &state) {
  const fs::path folder = Run().installation->referencePath("chain").parent_path();
  std::vector<int64_t> ns[2];
  for (auto _ : state) {
    for (int round = 0; round < kBatchRounds; ++round)
      for (int k = 0; k < 2; ++k) {
        const int side = (round + k) % 2;
        CoreDatabase db(folder / (side == 0 ? "chain-batch-on.db" : "chain-batch-off.db"), side == 0);
        if (!db.ok()) return state.SkipWithError("the database cannot be made");
        const auto from = Clock::now();
        if (!StoreInOneTransaction(db.get(), kBatchEvents, 1000)) return state.SkipWithError("a batch failed");
        ns[side].push_back(NanosecondsBetween(from, Clock::now()));
      }
  }
  Run().SetFigure("chain.batch.on.ms", Median(ns[0]) / 1e6);
  Run().SetFigure("chain.batch.off.ms", Median(ns[1]) / 1e6);
}

bool Has(const Figures &f, const std::string &name) { return f.find(name) != f.end(); }

}  // namespace

void RegisterChainBenchmarks() {
  benchmark::RegisterBenchmark("chain/sync_write_disk", SyncWrite, false)->Iterations(1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("chain/sync_write_tmpfs", SyncWrite, true)->Iterations(1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("chain/writer_batch_10k", Batch)->Iterations(1)->Unit(benchmark::kMillisecond);
}

void AddChainRows(const Figures &f, std::vector<Row> &rows) {
  const std::string section = "chain of events";
  const std::string without = "the same without the chain";
  if (Has(f, "chain.sync.on.ms") && Has(f, "chain.sync.off.ms"))
    rows.push_back(MakeRow(section, "synchronous write with its link, on disk", without, "ms/event",
                           f.at("chain.sync.on.ms"), f.at("chain.sync.off.ms"), Target::RatioAtMost, 1.1));
  if (Has(f, "chain.sync.tmpfs.on.ms") && Has(f, "chain.sync.tmpfs.off.ms"))
    rows.push_back(MakeRow(section, "synchronous write with its link, in /dev/shm", without, "ms/event",
                           f.at("chain.sync.tmpfs.on.ms"), f.at("chain.sync.tmpfs.off.ms"), Target::RatioAtMost,
                           1.25));
  if (Has(f, "chain.batch.on.ms") && Has(f, "chain.batch.off.ms"))
    rows.push_back(MakeRow(section, "writer's batch of 10,000 events with their links, on disk", without, "ms/batch",
                           f.at("chain.batch.on.ms"), f.at("chain.batch.off.ms"), Target::RatioAtMost, 1.15));
}

}  // namespace kelm::bench
