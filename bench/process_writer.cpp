// One of N processes writing synchronously into one database, for the
// measurement of writers in several processes at once:
//   kelm_bench_process_writer library|sqlite INSTALLATION DATABASE EVENTS CONTROL INDEX
// library: a synchronous context of the installation's library with the
// database and the installation's INI file (no limit) writes EVENTS bench
// events through WriteEvent2; sqlite: the installation's SQLite does the
// same statements per event (open, busy time-out, BEGIN IMMEDIATE, the
// statements as text, COMMIT, close). Once ready it creates CONTROL/ready-INDEX,
// waits for CONTROL/go, writes, and writes to CONTROL/times-INDEX the steady
// clock's nanoseconds at the first write's start and the last one's end,
// the number of writes that failed (SQLite's after its busy time-out), then
// each write's duration in nanoseconds, one number a line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "api/export_table.h"
#include "common/library_driver.h"
#include "common/references.h"
#include "common/sqlite_api.h"
#include "common/timing.h"
#include "platform/modules.h"

namespace {

namespace fs = std::filesystem;
using namespace kelm::bench;

void Touch(const fs::path &path) { std::ofstream(path).put('\n'); }

// Waits for the file; false after two minutes.
bool WaitFor(const fs::path &path) {
  const auto deadline = Clock::now() + std::chrono::minutes(2);
  while (!fs::exists(path)) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

template <class Write>
int Measure(int events, const fs::path &control, const std::string &index, Write &&write) {
  std::vector<int64_t> durations;
  durations.reserve(static_cast<size_t>(events));
  Touch(control / ("ready-" + index));
  if (!WaitFor(control / "go")) return 4;
  int failed = 0;
  const auto first = Clock::now();
  for (int i = 0; i < events; ++i) {
    const auto from = Clock::now();
    if (!write()) ++failed;
    durations.push_back(NanosecondsBetween(from, Clock::now()));
  }
  const auto last = Clock::now();
  std::ofstream out(control / ("times-" + index), std::ios::trunc);
  out << first.time_since_epoch().count() << "\n" << last.time_since_epoch().count() << "\n" << failed << "\n";
  for (int64_t ns : durations) out << ns << "\n";
  return out ? 0 : 6;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: kelm_bench_process_writer library|sqlite INSTALLATION DATABASE EVENTS CONTROL INDEX\n");
    return 1;
  }
  const std::string mode = argv[1];
  const fs::path installation = argv[2], database = argv[3], control = argv[5];
  const int events = std::atoi(argv[4]);
  if (mode == "sqlite") {
    SqliteLibrary sqlite((installation / kelm::platform::SqliteLibraryFileName()).u16string());
    if (!sqlite.ok()) return 2;
    return Measure(events, control, argv[6], [&] { return StoreEventOwnConnection(sqlite.api(), database); });
  }
  const fs::path library = installation / kelm::platform::SharedLibraryFileName(u"kelmevtlog");
  kelm::platform::ModuleHandle module = kelm::platform::OpenLibrary(library.u16string().c_str());
  LibraryExports exports{};
  if (!module || kelm::BindExports(module, exports)) return 2;
  int result = 3;
  {
    Context context(exports, false, database.u16string(), (installation / "kelmwin.ini").u16string());
    if (context.ok())
      result = Measure(events, control, argv[6], [&] { return WriteBenchEvent(exports, context.get()) == 0; });
  }
  kelm::platform::CloseLibrary(module);
  return result;
}
