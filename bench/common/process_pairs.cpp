/*
 * Turns named figures into table rows that set the library beside direct SQLite for each number of
 * writing processes. The name prefixes built here must match those under which the figures were
 * stored, as a pair that isn't found gives no row.
 */
#include "process_pairs.h"

#include <tuple>

namespace kelm::bench {
namespace {

// Adds a half and cuts off the fraction, which rounds correctly for values from zero up: 2.4 gives
// 2, 2.5 gives 3.
std::string Whole(double value) { return std::to_string(static_cast<long long>(value + 0.5)); }

}  // namespace

std::string ProcessFigureName(int processes, const std::string &who) {
  return "processes." + std::to_string(processes) + "." + who;
}

void AddProcessRows(const Figures &f, std::vector<Row> &rows) {
  const std::string section = "processes writing synchronously";
  const std::string reference =
      "SQLite, the same statements per event (open, busy time-out, BEGIN IMMEDIATE, text, COMMIT, close)";
  for (int n : kWriterProcesses) {
    const std::string lib = ProcessFigureName(n, "library"), direct = ProcessFigureName(n, "direct");
    const std::string who = std::to_string(n) + (n == 1 ? " process" : " processes");
    for (const auto &[figure, measure, unit] :
         {std::tuple<const char *, const char *, const char *>{".eps", ", total rate", "events/s"},
          {".p99.ms", ", 99th percentile of a write", "ms"},
          {".max.ms", ", longest write (median of the rounds)", "ms"}}) {
      auto l = f.find(lib + figure), r = f.find(direct + figure);
      // A missing or non-positive figure drops this row only; the other measures are still tried.
      if (l == f.end() || r == f.end() || l->second <= 0 || r->second <= 0) continue;
      std::string note;
      auto lf = f.find(lib + ".failed"), rf = f.find(direct + ".failed");
      // The failure counts go on the rate row alone, and need both sides' figures.
      if (std::string(figure) == ".eps" && lf != f.end() && rf != f.end())
        note = "writes failed over the rounds: library " + Whole(lf->second) + ", reference " +
               Whole(rf->second) + " (busy past the time-out)";
      rows.push_back(MakeRow(section, "WriteEvent2, " + who + measure, reference, unit, l->second, r->second,
                             Target::None, 0, note));
    }
  }
}

}  // namespace kelm::bench
