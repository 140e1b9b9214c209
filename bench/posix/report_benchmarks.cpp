// Reports on vs off, on disk (in the installation's folder) and on tmpfs.
// The agent is installed through the bench's own registry file (named by
// KELMEVTLOG_REGISTRY, as `run bench` sets it), which holds the agent's key
// from the opening of the context with reports to the end of the pair.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include "bench_state.h"
#include "common/report_pair.h"
#include "common/sync_pair.h"

namespace kelm::bench {
namespace {

namespace fs = std::filesystem;

// The bench's own registry file (empty, or missing, outside this pair),
// with the agent's key from Install to the end; removed after.
class AgentRegistry {
 public:
  AgentRegistry() {
    const char *path = std::getenv("KELMEVTLOG_REGISTRY");
    if (path && *path) path_ = path;
  }
  ~AgentRegistry() {
    std::error_code ec;
    if (written_) fs::remove(path_, ec);
  }
  AgentRegistry(const AgentRegistry &) = delete;
  AgentRegistry &operator=(const AgentRegistry &) = delete;
  // False without a registry file of the bench's own to write.
  bool usable() const { return !path_.empty(); }
  bool Install() {
    std::ofstream file(path_, std::ios::binary | std::ios::trunc);
    file << "Windows Registry Editor Version 5.00\r\n\r\n"
         << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brindor\\Trelvane\\Agent]\r\n"
         << "\"Path\"=\"C:\\\\Program Files\\\\Trelvane\\\\Agent\"\r\n";
    written_ = true;
    file.close();
    // Dated back as a deployed file is: the library reads it once.
    std::error_code ec;
    fs::last_write_time(path_, fs::last_write_time(path_, ec) - std::chrono::hours(1), ec);
    return static_cast<bool>(file);
  }

 private:
  fs::path path_;
  bool written_ = false;
};

void ReportsOnVsOff(benchmark::State &state, bool inMemory) {
  AgentRegistry registry;
  if (!registry.usable())
    return state.SkipWithError("KELMEVTLOG_REGISTRY names no registry file of the bench's own");
  TmpfsFolder memory;
  if (inMemory && !memory.ok()) return state.SkipWithError("no folder in /dev/shm");
  ReportPair pair(*Run().installation, inMemory ? memory.dir() : Run().installation->dir(),
                  inMemory ? "tmpfs" : "disk", [&] { return registry.Install(); });
  if (!pair.ok()) return state.SkipWithError("the contexts cannot be opened");
  int round = 0;
  for (auto _ : state) pair.RunRound(round++);
  Figures figures;
  if (!pair.Report(figures)) return state.SkipWithError("a write failed or the reports are not one per event");
  for (const auto &[name, value] : figures) Run().SetFigure(name, value);
}

}  // namespace

void RegisterReportBenchmarks() {
  for (bool inMemory : {false, true})
    benchmark::RegisterBenchmark(inMemory ? "reports/tmpfs_on_vs_off" : "reports/on_vs_off", ReportsOnVsOff,
                                 inMemory)
        ->Iterations(kReportRounds)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

}  // namespace kelm::bench
