// The Windows build's figures, run under Wine: the synchronous write, the
// asynchronous submission and the caller's cost while another process holds
// the lock, with the same pairs as the POSIX bench (which has Google
// Benchmark; this program runs the same shared measurements in plain loops).
// Writes its rows as JSON for the POSIX bench to put into the one table.
//   kelm_wine_bench [JSONFILE]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/installation.h"
#include "common/pairs.h"
#include "common/spdlog_reference.h"
#include "common/submission.h"
#include "common/sync_pair.h"
#include "common/timing.h"

namespace kelm::bench {
namespace {

namespace fs = std::filesystem;

// Without limit, then with the default age limit in force; on disk, then in
// memory.
void MeasureSyncWrite(Installation &inst, Figures &f) {
  for (const SyncVariant &variant : kSyncVariants) {
    TmpfsFolder memory;
    if (variant.inMemory && !memory.ok()) {
      std::printf("wine bench: no folder in Z:\\dev\\shm\n");
      continue;
    }
    SyncWritePair pair(inst, variant.aged ? kDefaultAgeLimit : Retention{}, variant.name,
                       variant.inMemory ? memory.dir() : fs::path());
    for (int round = 0; round < kSyncRounds && pair.ok(); ++round) pair.RunRound(round);
    if (!pair.Report(f))
      std::printf("wine bench: the synchronous write (%s) was not measured\n", variant.name);
  }
  inst.WriteSettings(Retention{});
}

void MeasureSubmission(Installation &inst, SampleStore &samples) {
  SpdlogReference spdlog;
  for (int threads : kSubmitThreads) {
    inst.WriteSettings(Retention{});
    Installation::RemoveDatabase(inst.databasePath());
    Barrier barrier(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        Submitter submitter(inst.library(), spdlog);
        for (int round = 0; round < kRounds; ++round)
          submitter.RunRound(barrier, round, BlockCalls(threads));
        submitter.Report(samples, threads);
      });
    }
    for (std::thread &w : workers) w.join();
  }
}

// The helper in the background, through the command processor's start.
bool StartLockHolder(const fs::path &holder, const fs::path &control) {
  const std::string command =
      "start \"\" /b \"" + holder.string() + "\" \"" + control.string() + "\"";
  return std::system(command.c_str()) == 0;
}

}  // namespace
}  // namespace kelm::bench

int main(int argc, char **argv) {
  using namespace kelm::bench;
  const fs::path programDir = ProgramStageDir().parent_path();
  const fs::path out = argc > 1 ? fs::path(argv[1]) : programDir / "wine-bench.json";
  Installation installation(ProgramStageDir(), programDir / "bench-work");
  if (!installation.ok()) {
    std::fprintf(stderr, "wine bench: %s\n", installation.error().c_str());
    return 1;
  }
  Figures figures;
  SampleStore samples;
  std::printf("wine bench: synchronous write\n");
  std::fflush(stdout);
  MeasureSyncWrite(installation, figures);
  std::printf("wine bench: asynchronous submission\n");
  std::fflush(stdout);
  MeasureSubmission(installation, samples);
  std::printf("wine bench: submission while another process holds the lock\n");
  std::fflush(stdout);
  std::string error;
  const fs::path holder = programDir / "kelm_bench_lock_holder.exe";
  if (!MeasureWhileLockHeld(
          installation, [&](const fs::path &control) { return StartLockHolder(holder, control); },
          samples, figures, error))
    std::printf("wine bench: not measured: %s\n", error.c_str());
  AddSubmissionFigures(samples, ClockOverheadNs(), figures);

  std::vector<Row> rows;
  AddSyncWriteRows(figures, "Wine: ", rows);
  AddSubmissionRows(figures, "Wine: ", rows);
  const std::string json = FormatJson(rows, {{"sqlite", installation.sqlite().libversion()}});
  if (!WriteTextFile(out.string(), json)) {
    std::fprintf(stderr, "wine bench: cannot write %s\n", out.string().c_str());
    return 1;
  }
  std::printf("%s", FormatTable(rows).c_str());
  return 0;
}
