// The synchronous write with the console agent installed (every event also
// written as a report file) beside the same write without it, in alternating
// blocks on two contexts of the same kind, each with a database, an INI file
// and a report folder of its own, so that only the report is between them.
// Beside them, what the file system itself asks for the report: SQLite per
// event done directly, with and without a file of a report's size created,
// written, closed and renamed before each event (its metadata then rides in
// the same sync of the file system's journal, as the library's report does).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "installation.h"
#include "library_driver.h"
#include "pairs.h"

namespace kelm::bench {

constexpr int kReportRounds = 40;

class ReportPair {
 public:
  // Both contexts under folder; the one without reports is opened first,
  // then installAgent runs (it makes the agent's registry value readable:
  // the library looks at it when it opens a database), then the one with
  // reports. Figures are named report.<name>.on.ms and report.<name>.off.ms,
  // and for the direct sides report.<name>.direct.on.ms and .direct.off.ms.
  ReportPair(const Installation &inst, const std::filesystem::path &folder, const std::string &name,
             const std::function<bool()> &installAgent);
  bool ok() const { return ok_; }
  void RunRound(int round);
  // The mean time per event of each side; false when a write failed, or
  // the reports are not one per event written with reports on and none off.
  bool Report(Figures &figures) const;

 private:
  struct Side {
    std::filesystem::path folder;
    std::unique_ptr<Context> context;
    int64_t ns = 0;
    int64_t events = 0;
  };
  bool OpenSide(Side &side, const std::filesystem::path &folder);
  bool MakeDirectSide(Side &side, const std::filesystem::path &folder);
  void Block(Side &side);
  void DirectBlock(Side &side, bool withFile);
  bool WriteReportFile(const Side &side);

  const Installation &inst_;
  std::string name_;
  Side on_, off_, directOn_, directOff_;
  int64_t files_ = 0;
  bool ok_ = false;
};

// The rows: reports on vs off, on disk and on tmpfs.
void AddReportRows(const Figures &f, std::vector<Row> &rows);

}  // namespace kelm::bench
