/*
 * Times four kinds of write in short blocks: the library with and without reports, and direct
 * SQLite with and without a report-sized file. The constructor prepares the four folders, RunRound
 * adds time and events to each side, and Report checks the report files on disk before giving
 * means, which AddReportRows turns into rows. All steps share ok_: once one fails, later blocks
 * write nothing and Report gives no figures.
 */
#include "report_pair.h"

#include <fstream>
#include <string>
#include <system_error>

#include "references.h"
#include "timing.h"

namespace kelm::bench {
namespace {

constexpr int kBlockEvents = 10;
// The size of the library's report of the bench's event.
constexpr size_t kReportBytes = 816;

// Counts finished reports only, by extension. A folder that can't be opened counts as 0, since the
// error goes into ec.
size_t ReportFiles(const std::filesystem::path &folder) {
  std::error_code ec;
  size_t count = 0;
  for (const auto &entry : std::filesystem::directory_iterator(folder / "EVENTS", ec))
    if (entry.path().extension() == ".rpt") ++count;
  return count;
}

}  // namespace

ReportPair::ReportPair(const Installation &inst, const std::filesystem::path &folder,
                       const std::string &name, const std::function<bool()> &installAgent)
    : inst_(inst), name_(name) {
  ok_ = OpenSide(off_, folder / "reports-off") && installAgent() && OpenSide(on_, folder / "reports-on") &&
        MakeDirectSide(directOn_, folder / "direct-on") && MakeDirectSide(directOff_, folder / "direct-off");
}

// The old folder has to go first: create_directories returns false for a folder that already
// exists, which would make the set-up fail.
bool ReportPair::MakeDirectSide(Side &side, const std::filesystem::path &folder) {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  side.folder = folder;
  return std::filesystem::create_directories(folder / "EVENTS", ec) &&
         CreateSchema(inst_.sqlite(), folder / "direct.db");
}

// A temporary file made, written whole and renamed to its final name.
bool ReportPair::WriteReportFile(const Side &side) {
  // Built on the first call only, so later files don't pay for filling it.
  static const std::string bytes(kReportBytes, '#');
  // The counter runs on through all blocks, so no name comes twice.
  const std::string name = std::to_string(files_++);
  const std::filesystem::path temporary = side.folder / "EVENTS" / (name + ".tmp");
  {
    // The inner scope closes the stream, which flushes its buffer, before the rename below.
    std::ofstream file(temporary, std::ios::binary);
    if (!file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temporary, side.folder / "EVENTS" / (name + ".rpt"), ec);
  return !ec;
}

void ReportPair::DirectBlock(Side &side, bool withFile) {
  const auto from = Clock::now();
  for (int i = 0; i < kBlockEvents && ok_; ++i)
    ok_ = (!withFile || WriteReportFile(side)) && StoreEventOwnConnection(inst_.sqlite(), side.folder / "direct.db");
  side.ns += NanosecondsBetween(from, Clock::now());
  // Counts the full block even if it stopped early; that does no harm, as ok_ is then false and
  // Report uses no counts.
  side.events += kBlockEvents;
}

// <folder>/EVENTDB/kelmevent.db, its reports in <folder>/EVENTS, no limit.
bool ReportPair::OpenSide(Side &side, const std::filesystem::path &folder) {
  std::error_code ec;
  // Reports left from an earlier run would also upset the count that Report compares with the
  // events.
  std::filesystem::remove_all(folder, ec);
  side.folder = folder;
  if (!std::filesystem::create_directories(folder / "EVENTDB", ec) ||
      !std::filesystem::create_directories(folder / "EVENTS", ec))
    return false;
  // Written before the context is made, which is given this file's path.
  Installation::WriteSettingsFile(folder / "kelmwin.ini", Retention{});
  side.context = std::make_unique<Context>(inst_.library(), false,
                                           (folder / "EVENTDB" / "kelmevent.db").u16string(),
                                           (folder / "kelmwin.ini").u16string());
  return side.context->ok();
}

void ReportPair::Block(Side &side) {
  const auto from = Clock::now();
  for (int i = 0; i < kBlockEvents && ok_; ++i) ok_ = WriteBenchEvent(inst_.library(), side.context->get()) == 0;
  side.ns += NanosecondsBetween(from, Clock::now());
  side.events += kBlockEvents;
}

// The order turns round each time, so that a slow drift of the machine doesn't weigh on one side:
// round 0 runs on, off, direct on, direct off, and round 1 runs off, on, direct off, direct on.
// The flag given to DirectBlock has to follow the side.
void ReportPair::RunRound(int round) {
  if (!ok_) return;
  const bool onFirst = round % 2 == 0;
  Block(onFirst ? on_ : off_);
  Block(onFirst ? off_ : on_);
  DirectBlock(onFirst ? directOn_ : directOff_, onFirst);
  DirectBlock(onFirst ? directOff_ : directOn_, !onFirst);
}

bool ReportPair::Report(Figures &figures) const {
  if (!ok_ || ReportFiles(on_.folder) != static_cast<size_t>(on_.events) || ReportFiles(off_.folder) != 0)
    return false;
  auto perEventMs = [](const Side &side) {
    // Nanoseconds to milliseconds, then per event: 1.2e9 ns over 400 events is 3 ms. Without
    // events the result is 0, which AddReportRows treats as missing.
    return side.events ? static_cast<double>(side.ns) / 1e6 / static_cast<double>(side.events) : 0.0;
  };
  figures["report." + name_ + ".on.ms"] = perEventMs(on_);
  figures["report." + name_ + ".off.ms"] = perEventMs(off_);
  figures["report." + name_ + ".direct.on.ms"] = perEventMs(directOn_);
  figures["report." + name_ + ".direct.off.ms"] = perEventMs(directOff_);
  return true;
}

void AddReportRows(const Figures &f, std::vector<Row> &rows) {
  auto has = [&](const std::string &name) { return f.count(name) && f.at(name) > 0; };
  // These must be the names given to the ReportPair objects; figures under another name get no
  // row.
  for (const std::string place : {"disk", "tmpfs"}) {
    const std::string figure = "report." + place + ".";
    const std::string where = place == "disk" ? "" : ", on tmpfs";
    // With 3.0 ms against 2.5 ms the ratio is 1.2, within the limit of 1.3.
    if (has(figure + "on.ms") && has(figure + "off.ms"))
      rows.push_back(MakeRow("reports", "WriteEvent2 with the console agent installed (a report per event)" + where,
                             "WriteEvent2 without the agent", "ms/event", f.at(figure + "on.ms"),
                             f.at(figure + "off.ms"), Target::RatioAtMost, 1.3));
    // Shown without a target, as it measures the file system and SQLite and not the library.
    if (has(figure + "direct.on.ms") && has(figure + "direct.off.ms"))
      rows.push_back(MakeRow("reports", "SQLite per event and a file of a report's size made, written and renamed" + where,
                             "SQLite per event", "ms/event", f.at(figure + "direct.on.ms"),
                             f.at(figure + "direct.off.ms")));
  }
}

}  // namespace kelm::bench
