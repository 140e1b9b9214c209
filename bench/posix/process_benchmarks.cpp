// Writers in several processes at once: N = 1, 2, 4 and 8 processes each
// writing synchronously into one database on disk, through the library and,
// as the reference, through SQLite with the same statements per event (open,
// busy time-out, BEGIN IMMEDIATE, the statements, COMMIT, close). The total
// rate of all processes and the 99th percentile of one write, the two sides
// in turn, their order turning with the round.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bench_state.h"
#include "common/process_pairs.h"
#include "common/references.h"
#include "support/host_process.h"

namespace kelm::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kEventsPerProcess = 150;
constexpr int kProcessRounds = 3;

Installation &Inst() { return *Run().installation; }

// The writer program lies beside the lock holder.
fs::path WriterProgram() { return Run().lockHolder.parent_path() / "kelm_bench_process_writer"; }

bool WaitFor(const fs::path &path) {
  const auto deadline = Clock::now() + std::chrono::minutes(2);
  while (!fs::exists(path)) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct Side {
  double eventsPerSecond = 0;
  double p99Ms = 0;
  double maxMs = 0;
  int64_t failed = 0;
};

// The times that writer `index` wrote: its first start and last end, its
// failed writes, then each write's duration; added to the totals.
bool ReadTimes(const fs::path &file, int64_t &first, int64_t &last, int64_t &failed,
               std::vector<int64_t> &durations) {
  std::ifstream in(file);
  int64_t from = 0, to = 0, failures = 0;
  if (!(in >> from >> to >> failures)) return false;
  first = std::min(first, from);
  last = std::max(last, to);
  failed += failures;
  int64_t ns = 0;
  int count = 0;
  while (in >> ns) {
    durations.push_back(ns);
    ++count;
  }
  return count == kEventsPerProcess;
}

double Percentile99(std::vector<int64_t> samples) {
  std::sort(samples.begin(), samples.end());
  return static_cast<double>(samples[(samples.size() * 99) / 100]);
}

// N writers of one side on a fresh database, started together.
bool RunWriters(const char *mode, int n, Side &side) {
  const bool library = std::string(mode) == "library";
  const fs::path database = library ? Inst().dir() / "PROCESSES" / "kelmevent.db"
                                    : Inst().referencePath("processes");
  std::error_code ec;
  fs::create_directories(database.parent_path(), ec);
  Installation::RemoveDatabase(database);
  if (!library && !CreateSchema(Inst().sqlite(), database)) return false;
  const fs::path control = Inst().dir() / ("processes-" + std::string(mode) + "-" + std::to_string(n));
  fs::remove_all(control, ec);
  fs::create_directories(control, ec);
  std::vector<std::unique_ptr<test::ChildProcess>> writers;
  for (int i = 0; i < n; ++i)
    writers.push_back(std::make_unique<test::ChildProcess>(
        WriterProgram().u16string(),
        std::vector<std::string>{mode, Inst().dir().string(), database.string(), std::to_string(kEventsPerProcess),
                                 control.string(), std::to_string(i)},
        (control / ("out-" + std::to_string(i))).u16string(), (control / ("err-" + std::to_string(i))).u16string()));
  bool ok = true;
  for (int i = 0; i < n && ok; ++i) ok = writers[static_cast<size_t>(i)]->started() &&
                                         WaitFor(control / ("ready-" + std::to_string(i)));
  std::ofstream(control / "go").put('\n');
  for (auto &w : writers) ok = w->Wait() == 0 && ok;
  if (!ok) return false;
  int64_t first = INT64_MAX, last = INT64_MIN, failed = 0;
  std::vector<int64_t> durations;
  for (int i = 0; i < n; ++i)
    if (!ReadTimes(control / ("times-" + std::to_string(i)), first, last, failed, durations)) return false;
  // Every write that did not fail stored its event once.
  const int64_t stored = static_cast<int64_t>(durations.size()) - failed;
  if (CountEvents(Inst().sqlite(), database) != stored) return false;
  side.eventsPerSecond = static_cast<double>(stored) / ((last - first) / 1e9);
  side.failed = failed;
  side.p99Ms = Percentile99(durations) / 1e6;
  side.maxMs = static_cast<double>(*std::max_element(durations.begin(), durations.end())) / 1e6;
  return true;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void ProcessesWriting(benchmark::State &state) {
  Inst().WriteSettings(Retention{});
  std::vector<double> eps[2][std::size(kWriterProcesses)], p99[2][std::size(kWriterProcesses)],
      longest[2][std::size(kWriterProcesses)];
  int64_t failed[2][std::size(kWriterProcesses)] = {};
  int round = 0;
  for (auto _ : state) {
    for (size_t k = 0; k < std::size(kWriterProcesses); ++k)
      for (int s = 0; s < 2; ++s) {
        const int who = (round + s) % 2;  // 0 the library, 1 SQLite
        Side side;
        if (!RunWriters(who == 0 ? "library" : "sqlite", kWriterProcesses[k], side))
          return state.SkipWithError("a writer process failed or stored other than its events");
        eps[who][k].push_back(side.eventsPerSecond);
        p99[who][k].push_back(side.p99Ms);
        longest[who][k].push_back(side.maxMs);
        failed[who][k] += side.failed;
      }
    ++round;
  }
  for (size_t k = 0; k < std::size(kWriterProcesses); ++k)
    for (int who = 0; who < 2; ++who) {
      const std::string name = ProcessFigureName(kWriterProcesses[k], who == 0 ? "library" : "direct");
      Run().SetFigure(name + ".eps", Median(eps[who][k]));
      Run().SetFigure(name + ".p99.ms", Median(p99[who][k]));
      Run().SetFigure(name + ".max.ms", Median(longest[who][k]));
      Run().SetFigure(name + ".failed", static_cast<double>(failed[who][k]));
    }
}

}  // namespace

void RegisterProcessBenchmarks() {
  benchmark::RegisterBenchmark("processes/sync_write_1_2_4_8_library_sqlite", ProcessesWriting)
      ->Iterations(kProcessRounds)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace kelm::bench
