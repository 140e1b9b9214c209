// The POSIX bench: every pair of the table measured in one run with Google
// Benchmark, then the table of ratios (with the Windows build's rows, when
// its program ran under Wine first) printed and written as JSON.
//   kelm_bench [--work DIR] [--out DIR] [--wine-json FILE] [benchmark flags]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bench_state.h"
#include "common/writer_rows.h"
#include "common/report_pair.h"
#include "common/process_pairs.h"

namespace kelm::bench {

// Built on the first call and shared by main and whatever else calls this. It outlives main's
// locals, to which it holds plain pointers, so those pointers must not be used once main has
// returned.
BenchRun &Run() {
  static BenchRun run;
  return run;
}

namespace {

namespace fs = std::filesystem;

struct Options {
  fs::path work;
  fs::path out;
  // Empty unless the flag is given, which means no Windows rows.
  fs::path wineJson;
};

fs::path ProgramDir() { return ProgramStageDir().parent_path(); }

// Takes our own flags out of argv and leaves the rest to Google Benchmark.
Options ParseOptions(int &argc, char **argv) {
  Options options{ProgramDir() / "bench-work", ProgramDir() / "bench-results", {}};
  // Kept arguments are moved down in place; kept never passes i, so no unread argument is
  // overwritten. With "prog --work d --benchmark_filter=x", the filter moves to index 1 and argc
  // becomes 2.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    // One of our flags without a value after it stays in argv, so main reports it as unrecognized
    // and returns 2.
    const bool hasValue = i + 1 < argc;
    if (hasValue && std::strcmp(argv[i], "--work") == 0)
      options.work = argv[++i];
    else if (hasValue && std::strcmp(argv[i], "--out") == 0)
      options.out = argv[++i];
    else if (hasValue && std::strcmp(argv[i], "--wine-json") == 0)
      options.wineJson = argv[++i];
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  return options;
}

// The rows that the Windows program wrote, when there are any.
std::vector<Row> ReadWineRows(const fs::path &path, std::string &sqliteVersion) {
  std::vector<Row> rows;
  if (path.empty() || !fs::exists(path)) return rows;
  // A missing field takes its default, but a missing "rows" or a value of the wrong type throws.
  // The rows read before that point are kept and the run goes on.
  try {
    std::ifstream in(path);
    const nlohmann::json doc = nlohmann::json::parse(in);
    sqliteVersion = doc.value("sqlite", "");
    for (const auto &r : doc.at("rows")) {
      Row row;
      row.section = r.value("section", "");
      row.measure = r.value("measure", "");
      row.reference = r.value("reference", "");
      row.unit = r.value("unit", "");
      row.library = r.value("library", 0.0);
      row.referenceValue = r.value("reference_value", 0.0);
      // Ratio and status are taken as written, not computed again from the two values.
      row.ratio = r.value("ratio", 0.0);
      row.target = r.value("target", "");
      row.status = r.value("status", "");
      row.note = r.value("note", "");
      rows.push_back(row);
    }
  } catch (const std::exception &e) {
    std::fprintf(stderr, "bench: cannot read %s: %s\n", path.string().c_str(), e.what());
  }
  return rows;
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", std::localtime(&now));
  return text;
}

}  // namespace
}  // namespace kelm::bench

int main(int argc, char **argv) {
  using namespace kelm::bench;
  // Our flags must be gone before Google Benchmark checks the arguments, or it would reject them.
  const Options options = ParseOptions(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

  Installation installation(ProgramStageDir(), options.work);
  if (!installation.ok()) {
    std::fprintf(stderr, "bench: %s\n", installation.error().c_str());
    return 1;
  }
  SpdlogReference spdlog;
  // Set before anything is registered or run; both objects live in main until after the results
  // are written.
  Run().installation = &installation;
  Run().spdlog = &spdlog;
  Run().lockHolder = ProgramDir() / "kelm_bench_lock_holder";

  RegisterStorageBenchmarks();
  RegisterSubmissionBenchmarks();
  RegisterWriterBenchmarks();
  RegisterReportBenchmarks();
  RegisterProcessBenchmarks();
  RegisterChainBenchmarks();
  // Taken while no benchmark is running; it serves the submission figures and is also written
  // among the facts.
  const double clockOverhead = ClockOverheadNs();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  Figures figures = Run().TakeFigures();
  // Adds to the same map that the row functions read, so it has to come before them.
  AddSubmissionFigures(Run().samples, clockOverhead, figures);
  std::vector<Row> rows;
  AddSyncWriteRows(figures, "", rows);
  AddSubmissionRows(figures, "", rows);
  AddReportRows(figures, rows);
  AddWriterBatchRows(figures, rows);
  AddWriterLoadRows(figures, rows);
  AddReadingRows(figures, rows);
  AddRetentionRows(figures, rows);
  AddProcessRows(figures, rows);
  AddChainRows(figures, rows);
  AddMemoryRows(figures, rows);
  std::string wineSqlite;
  // Must run before the facts are put together: it also fills wineSqlite, which is copied there
  // and stays empty when no file was read.
  for (Row &row : ReadWineRows(options.wineJson, wineSqlite)) rows.push_back(row);

  const std::vector<std::pair<std::string, std::string>> facts = {
      {"date", Today()},
      {"build", "POSIX x86-64 (native); Windows i686 rows under Wine"},
      {"sqlite", installation.sqlite().libversion()},
      {"sqlite_windows", wineSqlite},
      {"hardware_threads", std::to_string(std::thread::hardware_concurrency())},
      {"clock_overhead_ns", std::to_string(clockOverhead)},
  };
  // With an error code the call does not throw when the folder cannot be made, so the program does
  // not end here before the table is printed.
  std::error_code ec;
  fs::create_directories(options.out, ec);
  const std::string table = FormatTable(rows);
  WriteTextFile((options.out / "results.json").string(), FormatJson(rows, facts));
  WriteTextFile((options.out / "table.md").string(), table);
  std::printf("\n%s", table.c_str());
  // The exit code says nothing about the targets: a row that misses its ratio still ends in 0.
  return 0;
}
