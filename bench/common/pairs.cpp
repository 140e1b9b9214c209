#include "pairs.h"

#include <iterator>

namespace kelm::bench {
namespace {

bool Has(const Figures &f, std::initializer_list<const char *> names) {
  for (const char *name : names)
    if (f.find(name) == f.end() || f.at(name) <= 0) return false;
  return true;
}

bool Has(const Figures &f, const std::vector<std::string> &names) {
  for (const std::string &name : names)
    if (f.find(name) == f.end() || f.at(name) <= 0) return false;
  return true;
}

std::string Threads(int n) { return n == 1 ? "1 thread" : std::to_string(n) + " threads"; }

// The means beside the medians: a long tail shows there.
std::string Means(const Figures &f, const std::string &library, const std::string &reference) {
  auto lib = f.find(library + ".mean");
  auto ref = f.find(reference + ".mean");
  if (lib == f.end()) return {};
  std::string note =
      "means: library " + std::to_string(static_cast<long long>(lib->second + 0.5)) + " ns";
  if (ref != f.end())
    note += ", reference " + std::to_string(static_cast<long long>(ref->second + 0.5)) + " ns";
  return note;
}

std::string Size(int n) {
  std::string digits = std::to_string(n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
    digits.insert(static_cast<size_t>(i), ",");
  return digits;
}

std::string EventsPerSecond(double libraryMs, double referenceMs) {
  auto rate = [](double ms) { return std::to_string(static_cast<long long>(1000 / ms + 0.5)); };
  return "events/s: library " + rate(libraryMs) + ", reference " + rate(referenceMs);
}

}  // namespace

std::string SubmitSampleName(int threads, const std::string &who) {
  return "submit." + std::to_string(threads) + "." + who;
}

void AddSubmissionFigures(const SampleStore &samples, double clockOverheadNs, Figures &figures) {
  std::vector<std::string> names;
  for (int threads : kSubmitThreads)
    for (const char *who : {"library", "floor", "format", "spdlog"})
      names.push_back(SubmitSampleName(threads, who));
  names.push_back("submit.idle.library");
  names.push_back("submit.blocked.library");
  for (const std::string &name : names) {
    const std::vector<int64_t> all = samples.Get(name);
    if (all.empty()) continue;
    figures[name + ".ns"] = std::max(1.0, Median(all) - clockOverheadNs);
    figures[name + ".ns.mean"] = std::max(1.0, Mean(all) - clockOverheadNs);
  }
}

void AddSyncWriteRows(const Figures &f, const std::string &prefix, std::vector<Row> &rows) {
  const std::string section = prefix + "synchronous write";
  if (Has(f, {"sync.library.ms", "sync.direct.ms"}))
    rows.push_back(MakeRow(section, "WriteEvent2, no limit",
                           "SQLite per event (open, BEGIN, text, COMMIT, close)", "ms/event",
                           f.at("sync.library.ms"), f.at("sync.direct.ms"), Target::RatioAtMost,
                           1.3, EventsPerSecond(f.at("sync.library.ms"), f.at("sync.direct.ms"))));
  if (Has(f, {"sync.library.ms", "sync.floor.ms"}))
    rows.push_back(MakeRow(section, "WriteEvent2, no limit", "floor (prepared, one transaction)",
                           "ms/event", f.at("sync.library.ms"), f.at("sync.floor.ms"), Target::None,
                           0, EventsPerSecond(f.at("sync.library.ms"), f.at("sync.floor.ms"))));
  const std::string aged = "WriteEvent2, default age limit (30 days, nothing due)";
  if (Has(f, {"sync.age.library.ms", "sync.age.direct.ms"}))
    rows.push_back(MakeRow(section, aged, "SQLite per event, then the same check", "ms/event",
                           f.at("sync.age.library.ms"), f.at("sync.age.direct.ms"),
                           Target::RatioAtMost, 1.3,
                           EventsPerSecond(f.at("sync.age.library.ms"), f.at("sync.age.direct.ms"))));
  if (Has(f, {"sync.age.library.ms", "sync.library.ms"}))
    rows.push_back(MakeRow(section, aged, "WriteEvent2, no limit (measured before it)", "ms/event",
                           f.at("sync.age.library.ms"), f.at("sync.library.ms")));
}

void AddSubmissionRows(const Figures &f, const std::string &prefix, std::vector<Row> &rows) {
  const std::string section = prefix + "asynchronous submission";
  for (int threads : kSubmitThreads) {
    const std::string lib = SubmitSampleName(threads, "library") + ".ns";
    const std::string measure = "WriteEvent2 median, " + Threads(threads);
    const std::string floor = SubmitSampleName(threads, "floor") + ".ns";
    const std::string format = SubmitSampleName(threads, "format") + ".ns";
    const std::string spdlog = SubmitSampleName(threads, "spdlog") + ".ns";
    if (threads == 1 && Has(f, std::vector<std::string>{lib}))
      rows.push_back(MakeRow(section, measure, "1 µs", "ns/call", f.at(lib), 1000,
                             Target::RatioAtMost, 1.0, Means(f, lib, "")));
    if (Has(f, std::vector<std::string>{lib, format}))
      rows.push_back(MakeRow(section, measure, "floor + formatting", "ns/call", f.at(lib),
                             f.at(format), Target::RatioAtMost, 2.0, Means(f, lib, format)));
    if (Has(f, std::vector<std::string>{lib, floor}))
      rows.push_back(MakeRow(section, measure, "floor (allocate, copy, push)", "ns/call", f.at(lib),
                             f.at(floor), Target::None, 0, Means(f, lib, floor)));
    if (Has(f, std::vector<std::string>{lib, spdlog}))
      rows.push_back(MakeRow(section, measure, "spdlog async logger", "ns/call", f.at(lib),
                             f.at(spdlog), Target::None, 0, Means(f, lib, spdlog)));
  }
  if (Has(f, {"submit.blocked.library.ns", "submit.idle.library.ns"})) {
    auto verified = f.find("submit.blocked.verified");
    const std::string note = verified == f.end() ? std::string()
                             : verified->second > 0
                                 ? "nothing was stored while the lock was held: the writer waited"
                                 : "something was stored while the lock was held";
    rows.push_back(MakeRow(
        section, "median, 1 thread, its writer waits for the lock another process holds",
        "a context whose writer is idle, alternating", "ns/call", f.at("submit.blocked.library.ns"),
        f.at("submit.idle.library.ns"), Target::RatioAtMost, 1.2, note));
  }
}

void AddWriterBatchRows(const Figures &f, std::vector<Row> &rows) {
  if (Has(f, {"batch.library.eps", "batch.direct.eps"}))
    rows.push_back(MakeRow("writer batch", "10,000 queued events stored by the writer",
                           "the same statements in one transaction", "events/s",
                           f.at("batch.library.eps"), f.at("batch.direct.eps"),
                           Target::RatioAtLeast, 0.5));
  if (Has(f, {"batch.age.library.eps", "batch.age.direct.eps"}))
    rows.push_back(MakeRow("writer batch",
                           "10,000 queued events stored by the writer, default age limit",
                           "the same statements in one transaction, then the same check",
                           "events/s", f.at("batch.age.library.eps"), f.at("batch.age.direct.eps"),
                           Target::RatioAtLeast, 0.5));
}

void AddReadingRows(const Figures &f, std::vector<Row> &rows) {
  if (Has(f, {"read.library.rps", "read.direct.rps"}))
    rows.push_back(MakeRow("reading", "ExecSQLQuery select * from Events, 100,000 events",
                           "sqlite3_exec, UTF-8 callback", "rows/s", f.at("read.library.rps"),
                           f.at("read.direct.rps"), Target::RatioAtLeast, 0.7));
}

std::string RetentionName(const char *mode, int size, const char *what) {
  return std::string("retention.") + mode + "." + std::to_string(size) + "." + what;
}

// The rows of one figure at every size (or at onlySize), against another
// figure of the same size (or one figure for all sizes when referenceWhat is
// null); the target applies at targetSize, or at every size for 0.
void AddRowPerSize(const Figures &f, const std::string &section, const char *mode,
                   const std::string &measure, const char *what, const std::string &reference,
                   const char *referenceWhat, const std::string &plain, std::vector<Row> &rows,
                   int targetSize = 0, Target target = Target::None, double limit = 0,
                   int onlySize = 0) {
  for (int size : kRetentionSizes) {
    if (onlySize && size != onlySize) continue;
    const std::string lib = RetentionName(mode, size, what) + ".ms";
    const std::string ref = referenceWhat ? RetentionName(mode, size, referenceWhat) + ".ms" : plain;
    if (!Has(f, std::vector<std::string>{lib, ref})) continue;
    const bool targeted = targetSize == 0 || targetSize == size;
    rows.push_back(MakeRow(section, measure + " at " + Size(size) + " events", reference, "ms",
                           f.at(lib), f.at(ref), targeted ? target : Target::None, limit));
  }
}

void AddRetentionRows(const Figures &f, std::vector<Row> &rows) {
  for (const char *mode : {"age", "count"}) {
    const std::string section = std::string("retention, ") + mode + " mode";
    // Medians of the same run, the write without limit taken in turn with them.
    const std::string plain = std::string("retention.") + mode + ".plain.ms";
    int previous = 0;
    for (int size : kRetentionSizes) {
      const std::string check = RetentionName(mode, size, "check") + ".ms";
      if (previous == 0) {
        if (Has(f, std::vector<std::string>{check, plain}))
          rows.push_back(MakeRow(section, "one check at " + Size(size) + " events",
                                 "a write without limit", "ms", f.at(check), f.at(plain)));
      } else {
        const std::string before = RetentionName(mode, previous, "check") + ".ms";
        if (Has(f, std::vector<std::string>{check, before}))
          rows.push_back(MakeRow(section, "one check at " + Size(size) + " events",
                                 "at " + Size(previous) + " (growth factor)", "ms", f.at(check),
                                 f.at(before)));
      }
      previous = size;
    }
    const int smallest = kRetentionSizes[0];
    const std::string first = RetentionName(mode, smallest, "check") + ".ms";
    const std::string last = RetentionName(mode, previous, "check") + ".ms";
    if (Has(f, std::vector<std::string>{first, last}))
      rows.push_back(MakeRow(section, "one check at " + Size(previous) + " events",
                             "at " + Size(smallest), "ms", f.at(last), f.at(first),
                             Target::RatioAtMost, 1.5));
    AddRowPerSize(f, section, mode, "WriteEvent2 with its check", "write", "a write without limit",
                  nullptr, plain, rows, 100000, Target::RatioAtMost, 1.3);
    AddRowPerSize(f, section, mode, "one check", "check",
                  "SQLite, the same statements on the same file", "direct.check", plain, rows);
    AddRowPerSize(f, section, mode, "WriteEvent2 with its check", "write",
                  "SQLite, the event and the same check on the same file", "direct.write", plain,
                  rows);
  }
  const std::string commit = "retention.age.commit.ms";
  const std::string section = "retention, age mode, nothing due";
  AddRowPerSize(f, section, "age", "one check", "idle", "a commit (SQLite, one event)", nullptr,
                commit, rows, 0, Target::RatioAtMost, 0.2);
  const int largest = kRetentionSizes[std::size(kRetentionSizes) - 1];
  AddRowPerSize(f, section, "age", "one check", "idle", "SQLite, the same probe on the same file",
                "direct.idle", commit, rows, 0, Target::None, 0, largest);
  AddRowPerSize(f, section, "age", "WriteEvent2 with its check", "idle.write",
                "a write without limit", nullptr, "retention.age.plain.ms", rows, 100000,
                Target::RatioAtMost, 1.3);
  AddRowPerSize(f, section, "age", "WriteEvent2 with its check", "idle.write",
                "SQLite, the event and the same probe on the same file", "direct.idle.write",
                commit, rows, 0, Target::None, 0, largest);
}

void AddMemoryRows(const Figures &f, std::vector<Row> &rows) {
  if (!Has(f, {"memory.library.bytes", "memory.needed.bytes"})) return;
  std::string note;
  auto resident = f.find("memory.resident.bytes");
  if (resident != f.end())
    note = "resident set grew by " +
           std::to_string(static_cast<long long>(resident->second + 0.5)) + " bytes per event";
  rows.push_back(MakeRow("memory", "heap bytes per queued event, 100,000 queued",
                         "fields and parameter text of an event", "bytes/event",
                         f.at("memory.library.bytes"), f.at("memory.needed.bytes"),
                         Target::RatioAtMost, 2.0, note));
}

}  // namespace kelm::bench
