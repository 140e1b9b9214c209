// What the benchmarks of one run share: the installation, the figures they
// leave, the per-call samples of the submitting threads.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/installation.h"
#include "common/pairs.h"
#include "common/results.h"
#include "common/spdlog_reference.h"
#include "common/timing.h"

namespace kelm::bench {

struct BenchRun {
  Installation *installation = nullptr;
  std::filesystem::path lockHolder;  // the helper program
  SpdlogReference *spdlog = nullptr;
  SampleStore samples;

  void SetFigure(const std::string &name, double value) {
    std::lock_guard<std::mutex> hold(lock);
    figures[name] = value;
  }
  Figures TakeFigures() {
    std::lock_guard<std::mutex> hold(lock);
    return figures;
  }

 private:
  std::mutex lock;
  Figures figures;
};

BenchRun &Run();

void RegisterStorageBenchmarks();
void RegisterSubmissionBenchmarks();
void RegisterWriterBenchmarks();
void RegisterReportBenchmarks();
void RegisterProcessBenchmarks();
void RegisterChainBenchmarks();
// The rows of the chain's own cost.
void AddChainRows(const Figures &figures, std::vector<Row> &rows);

}  // namespace kelm::bench
