/*
 * Turns measured figures into comparison rows, each setting a figure beside a reference, some with
 * a target ratio. AddSubmissionFigures has to run before AddSubmissionRows, because it derives
 * from the raw samples the .ns and .ns.mean entries that those rows look up by name. The other
 * functions read figures already in the map. Rows are appended to the caller's vector in call
 * order, and a row whose figures are missing is left out. An empty prefix stands for a native run
 * and selects its limits.
 */
#include "pairs.h"

#include <iterator>

namespace kelm::bench {
namespace {

// A figure of zero or less counts as missing. This guards the f.at calls, which would throw on an
// absent name, and the divisions by a figure, as in EventsPerSecond.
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
  // Without a library mean there is no note at all. Adding 0.5 before the cut to a whole number
  // rounds 812.6 to 813.
  if (lib == f.end()) return {};
  std::string note =
      "means: library " + std::to_string(static_cast<long long>(lib->second + 0.5)) + " ns";
  if (ref != f.end())
    note += ", reference " + std::to_string(static_cast<long long>(ref->second + 0.5)) + " ns";
  return note;
}

std::string Size(int n) {
  std::string digits = std::to_string(n);
  // From the right, so that a comma does not shift the places still to come: for 1000000, i = 4
  // gives 1000,000 and i = 1 gives 1,000,000. Stopping at 0 keeps 100000 from getting a leading
  // comma.
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
    digits.insert(static_cast<size_t>(i), ",");
  return digits;
}

std::string EventsPerSecond(double libraryMs, double referenceMs) {
  // Milliseconds per event to events per second: 0.8 ms gives 1,250. The callers have ruled out
  // zero with Has.
  auto rate = [](double ms) { return std::to_string(static_cast<long long>(1000 / ms + 0.5)); };
  return "events/s: library " + rate(libraryMs) + ", reference " + rate(referenceMs);
}

}  // namespace

std::string SubmitSampleName(int threads, const std::string &who) {
  return "submit." + std::to_string(threads) + "." + who;
}

void AddSubmissionFigures(const SampleStore &samples, double clockOverheadNs, Figures &figures) {
  std::vector<std::pair<std::string, double>> names;  // and the clock's cost in a sample
  // These samples are spread over kCallsPerSample calls, so each call carries that share of the
  // clock's cost; the idle and blocked samples below carry all of it.
  for (int threads : kSubmitThreads)
    for (const char *who : {"library", "floor", "memcpy", "format", "lean", "spdlog", "spdlog.own"})
      names.emplace_back(SubmitSampleName(threads, who), clockOverheadNs / kCallsPerSample);
  names.emplace_back("submit.idle.library", clockOverheadNs);
  names.emplace_back("submit.blocked.library", clockOverheadNs);
  for (const auto &[name, overhead] : names) {
    const std::vector<int64_t> all = samples.Get(name);
    if (all.empty()) continue;
    // Has takes zero or less for missing, so a median at or below the clock's cost is lifted to 1
    // instead of losing its row: 20 ns less 25 gives 1, not -5.
    figures[name + ".ns"] = std::max(1.0, Median(all) - overhead);
    figures[name + ".ns.mean"] = std::max(1.0, Mean(all) - overhead);
  }
}

// On disk the target is that the library adds little to the disk's syncs;
// in memory, where nothing waits for the disk, that its own work stays small
// beside the same statements done directly.
void AddSyncWriteRows(const Figures &f, const std::string &prefix, std::vector<Row> &rows) {
  const std::string section = prefix + "synchronous write";
  // The same rows twice, on disk from sync.library.ms and its like, then from
  // sync.tmpfs.library.ms. A run that measured one place alone yields the rows of that place.
  for (const bool inMemory : {false, true}) {
    const std::string place = inMemory ? "sync.tmpfs." : "sync.";
    const std::string where = inMemory ? ", on tmpfs" : "";
    // In memory: 1.08 natively, 1.15 under Wine.
    const double limit = inMemory ? (prefix.empty() ? 1.08 : 1.15) : 1.3;
    const std::string lib = place + "library.ms", direct = place + "direct.ms";
    const std::string floor = place + "floor.ms";
    const std::string agedLib = place + "age.library.ms", agedDirect = place + "age.direct.ms";
    const std::string plain = "WriteEvent2, no limit" + where;
    if (Has(f, {lib, direct}))
      rows.push_back(MakeRow(section, plain, "SQLite per event (open, busy time-out, BEGIN IMMEDIATE, text, COMMIT, close)",
                             "ms/event", f.at(lib), f.at(direct), Target::RatioAtMost, limit,
                             EventsPerSecond(f.at(lib), f.at(direct))));
    // No target here: the floor shares one transaction among its events and so pays no commit for
    // each.
    if (Has(f, {lib, floor}))
      rows.push_back(MakeRow(section, plain, "floor (prepared, one transaction)", "ms/event",
                             f.at(lib), f.at(floor), Target::None, 0,
                             EventsPerSecond(f.at(lib), f.at(floor))));
    const std::string aged = "WriteEvent2, default age limit (30 days, nothing due)" + where;
    if (Has(f, {agedLib, agedDirect}))
      rows.push_back(MakeRow(section, aged, "SQLite per event, the same check before its COMMIT", "ms/event",
                             f.at(agedLib), f.at(agedDirect), Target::RatioAtMost, limit,
                             EventsPerSecond(f.at(agedLib), f.at(agedDirect))));
    if (Has(f, {agedLib, lib}))
      rows.push_back(MakeRow(section, aged, "WriteEvent2, no limit (measured before it)",
                             "ms/event", f.at(agedLib), f.at(lib)));
  }
}

void AddSubmissionRows(const Figures &f, const std::string &prefix, std::vector<Row> &rows) {
  const std::string section = prefix + "asynchronous submission";
  // Submission at most 6x its floor natively and 2x under Wine, where the
  // heap's cost is in both; faster than spdlog's shared asynchronous logger.
  // Natively, with more threads than one: at most 3x the memcpy floor and
  // faster than spdlog with a logger per thread, which no lock of the
  // process slows either.
  const bool native = prefix.empty();
  const double floorLimit = native ? 6.0 : 2.0;
  for (int threads : kSubmitThreads) {
    const bool scaling = native && threads > 1;
    const std::string lib = SubmitSampleName(threads, "library") + ".ns";
    const std::string measure = "WriteEvent2 median, " + Threads(threads);
    // Adds one row for this thread count, or none when either median is missing, so a reference
    // that was not run needs no case of its own. The names with .ns also serve Means, which
    // appends .mean.
    auto pair = [&](const char *who, const std::string &reference, Target target, double limit) {
      const std::string ref = SubmitSampleName(threads, who) + ".ns";
      if (Has(f, std::vector<std::string>{lib, ref}))
        rows.push_back(MakeRow(section, measure, reference, "ns/call", f.at(lib), f.at(ref), target,
                               limit, Means(f, lib, ref)));
    };
    // A floor of 150 ns allows 900 ns natively and 300 ns with a prefix.
    pair("floor", "floor (allocate, copy, push)", Target::RatioAtMost, floorLimit);
    pair("memcpy", "memcpy floor (one block, memcpy, push)", scaling ? Target::RatioAtMost : Target::None,
         3.0);
    pair("lean", "floor + lean formatting (copies and digits by hand)", Target::None, 0);
    pair("format", "floor + formatting (the library's insert formatter)", Target::None, 0);
    pair("spdlog", "spdlog async logger, one shared by the threads", Target::RatioAtMost, 1.0);
    pair("spdlog.own", "spdlog async logger, one per thread", scaling ? Target::RatioAtMost : Target::None,
         1.0);
  }
  if (Has(f, {"submit.blocked.library.ns", "submit.idle.library.ns"})) {
    // Looked up with find, not Has, because zero has a meaning of its own: something was stored
    // during the lock. A missing entry gives an empty note.
    auto verified = f.find("submit.blocked.verified");
    const std::string note = verified == f.end() ? std::string()
                             : verified->second > 0
                                 ? "nothing was stored while the lock was held: the writer waited"
                                 : "something was stored while the lock was held";
    // The writer's wait should hardly show in the caller's time: with 500 ns idle, the limit is
    // 600 ns blocked.
    rows.push_back(MakeRow(
        section, "median, 1 thread, its writer waits for the lock another process holds",
        "a context whose writer is idle, alternating", "ns/call", f.at("submit.blocked.library.ns"),
        f.at("submit.idle.library.ns"), Target::RatioAtMost, 1.2, note));
  }
}

void AddWriterBatchRows(const Figures &f, std::vector<Row> &rows) {
  // More is better here, hence RatioAtLeast: 200,000 events/s directly ask 100,000 of the library.
  // The 10,000 in the text is fixed and has to agree with the run that fills the figures.
  if (Has(f, {"batch.library.eps", "batch.direct.eps"}))
    rows.push_back(MakeRow("writer batch", "10,000 queued events stored by the writer",
                           "the same statements in one transaction", "events/s",
                           f.at("batch.library.eps"), f.at("batch.direct.eps"),
                           Target::RatioAtLeast, 0.5));
  if (Has(f, {"batch.age.library.eps", "batch.age.direct.eps"}))
    rows.push_back(MakeRow("writer batch",
                           "10,000 queued events stored by the writer, default age limit",
                           "the same statements and the same check in one transaction",
                           "events/s", f.at("batch.age.library.eps"), f.at("batch.age.direct.eps"),
                           Target::RatioAtLeast, 0.5));
}

void AddReadingRows(const Figures &f, std::vector<Row> &rows) {
  const std::string measure = "ExecSQLQuery select * from Events, 100,000 events";
  if (Has(f, {"read.library.rps", "read.direct.rps"}))
    rows.push_back(MakeRow("reading", measure, "sqlite3_exec, UTF-8 callback", "rows/s",
                           f.at("read.library.rps"), f.at("read.direct.rps"),
                           Target::RatioAtLeast, 0.85));
  if (Has(f, {"read.library.rps", "read.direct16.rps"}))
    rows.push_back(MakeRow("reading", measure,
                           "sqlite3_exec, each value converted to UTF-16 into reused buffers",
                           "rows/s", f.at("read.library.rps"), f.at("read.direct16.rps")));
}

std::string RetentionName(const char *mode, int size, const char *what) {
  return std::string("retention.") + mode + "." + std::to_string(size) + "." + what;
}

// The rows of one figure at every size (or at onlySize), against another
// figure of the same size (or one figure for all sizes when referenceWhat is
// null); the target applies at targetSize (and above it with andLarger), or
// at every size for 0.
void AddRowPerSize(const Figures &f, const std::string &section, const char *mode,
                   const std::string &measure, const char *what, const std::string &reference,
                   const char *referenceWhat, const std::string &plain, std::vector<Row> &rows,
                   int targetSize = 0, Target target = Target::None, double limit = 0,
                   int onlySize = 0, bool andLarger = false) {
  for (int size : kRetentionSizes) {
    if (onlySize && size != onlySize) continue;
    const std::string lib = RetentionName(mode, size, what) + ".ms";
    // plain is a complete figure name with its .ms, whereas what and referenceWhat are parts
    // completed here. With referenceWhat given, plain is not used.
    const std::string ref = referenceWhat ? RetentionName(mode, size, referenceWhat) + ".ms" : plain;
    if (!Has(f, std::vector<std::string>{lib, ref})) continue;
    // With targetSize 100,000 and andLarger, a row at 10,000 gets no target and one at 1,000,000
    // does; without andLarger, 100,000 alone would.
    const bool targeted = targetSize == 0 || targetSize == size || (andLarger && size > targetSize);
    rows.push_back(MakeRow(section, measure + " at " + Size(size) + " events", reference, "ms",
                           f.at(lib), f.at(ref), targeted ? target : Target::None, limit));
  }
}

void AddRetentionRows(const Figures &f, std::vector<Row> &rows) {
  for (const char *mode : {"age", "count"}) {
    const std::string section = std::string("retention, ") + mode + " mode";
    // Medians of the same run, the write without limit taken in turn with them.
    const std::string plain = std::string("retention.") + mode + ".plain.ms";
    // Zero marks the first size, which is set against a plain write; later sizes are set against
    // the one before. After the loop it holds the last size, used below.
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
      // Moves on even when this size had no figure: the next size then finds no partner and gets
      // no growth row either.
      previous = size;
    }
    // The growth factors above have no target; this row holds the whole range to one: 2 ms at the
    // first size allow 3 ms at the last. It relies on kRetentionSizes ascending.
    const int smallest = kRetentionSizes[0];
    const std::string first = RetentionName(mode, smallest, "check") + ".ms";
    const std::string last = RetentionName(mode, previous, "check") + ".ms";
    if (Has(f, std::vector<std::string>{first, last}))
      rows.push_back(MakeRow(section, "one check at " + Size(previous) + " events",
                             "at " + Size(smallest), "ms", f.at(last), f.at(first),
                             Target::RatioAtMost, 1.5));
    // The check deletes one event, in the write's own commit: at 100,000
    // events and above no dearer than a third of a write more.
    AddRowPerSize(f, section, mode, "WriteEvent2 with its check", "write", "a write without limit",
                  nullptr, plain, rows, 100000, Target::RatioAtMost, 1.3, 0, true);
    AddRowPerSize(f, section, mode, "one check", "check",
                  "SQLite, the same statements on a copy of the file", "direct.check", plain, rows);
    AddRowPerSize(f, section, mode, "WriteEvent2 with its check", "write",
                  "SQLite, the event and the same check in one transaction on a copy of the file", "direct.write", plain,
                  rows);
  }
  const std::string commit = "retention.age.commit.ms";
  const std::string section = "retention, age mode, nothing due";
  // One commit figure serves all sizes, and target size 0 applies the limit to each: a commit of 5
  // ms allows a check of 1 ms.
  AddRowPerSize(f, section, "age", "one check", "idle", "a commit (SQLite, one event)", nullptr,
                commit, rows, 0, Target::RatioAtMost, 0.2);
  // Target::None and 0 are spelled out below to reach onlySize, which confines the two direct
  // comparisons to this size; commit is passed but not used there.
  const int largest = kRetentionSizes[std::size(kRetentionSizes) - 1];
  AddRowPerSize(f, section, "age", "one check", "idle", "SQLite, the same probe on a copy of the file",
                "direct.idle", commit, rows, 0, Target::None, 0, largest);
  AddRowPerSize(f, section, "age", "WriteEvent2 with its check", "idle.write",
                "a write without limit", nullptr, "retention.age.plain.ms", rows, 100000,
                Target::RatioAtMost, 1.3);
  AddRowPerSize(f, section, "age", "WriteEvent2 with its check", "idle.write",
                "SQLite, the event and the same probe in one transaction on a copy of the file", "direct.idle.write",
                commit, rows, 0, Target::None, 0, largest);
}

void AddMemoryRows(const Figures &f, std::vector<Row> &rows) {
  // Both byte figures or no row at all; the resident growth is an extra note. With 200 bytes
  // needed, up to 400 on the heap meet the target.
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
