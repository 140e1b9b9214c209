/*
 * Turns the figures of the writer's load measurements into table rows, looking each one up by
 * name. The batch row needs only its own two figures, while the four sustained rows appear
 * together or not at all. Rows are appended, so those already in the vector stay.
 */
#include "writer_rows.h"

#include <string>

namespace kelm::bench {
namespace {

// The rows read figures with at(), which throws on a missing name, so each required name has to
// pass through here first.
bool Has(const Figures &f, std::initializer_list<const char *> names) {
  for (const char *name : names)
    if (f.find(name) == f.end()) return false;
  return true;
}

std::string Whole(double value) { return std::to_string(static_cast<long long>(value + 0.5)); }

}  // namespace

void AddWriterLoadRows(const Figures &f, std::vector<Row> &rows) {
  const std::string section = "writer under load";
  if (Has(f, {"batch100k.library.eps", "batch100k.prepared.eps"}))
    rows.push_back(MakeRow(section, "100,000 queued events stored by the writer (one batch, its chunks)",
                           "the same inserts prepared once and bound per row, one transaction",
                           "events/s", f.at("batch100k.library.eps"), f.at("batch100k.prepared.eps"),
                           Target::RatioAtLeast, 0.8));
  if (!Has(f, {"sustained.stored.eps", "sustained.lag.peak", "sustained.lag.end", "sustained.heap.mb",
               "sustained.heap.peak.mb", "sustained.reader.max.ms", "sustained.refused"}))
    return;
  const std::string offered = "100,000 events/s for " + std::to_string(kSustainedSeconds) + " s";
  // The rate in the label is fixed text, unlike the seconds, so a changed constant stops the build
  // until the label is changed too.
  static_assert(kSustainedRate == 100000, "the measure's name gives the rate");
  const std::string refused = "refused submissions: " + Whole(f.at("sustained.refused"));
  rows.push_back(MakeRow(section, offered + ": stored rate", "the rate offered", "events/s",
                         f.at("sustained.stored.eps"), kSustainedRate, Target::RatioAtLeast, 0.95, refused));
  rows.push_back(MakeRow(section, offered + ": peak lag (accepted, not yet stored)",
                         "the writer's bound (MaxQueuedEvents default)", "events", f.at("sustained.lag.peak"),
                         kQueueBoundEvents, Target::RatioAtMost, 1.0,
                         "lag at the end: " + Whole(f.at("sustained.lag.end")) + " events"));
  // The bound is converted from bytes to the figure's unit: 32.0 * 1024 * 1024 becomes 32 MiB.
  rows.push_back(MakeRow(section, offered + ": heap growth, peak (sampled every 100 ms)",
                         "the writer's bound (MaxQueuedBytes default)", "MiB", f.at("sustained.heap.peak.mb"),
                         kQueueBoundBytes / (1024 * 1024), Target::RatioAtMost, 1.0,
                         "at the end: " + Whole(f.at("sustained.heap.mb")) + " MiB"));
  std::string readerNote;
  // These two figures are optional: without them the note is empty and the row still appears.
  // substr cuts without rounding, so 12.345678 becomes 12.34.
  if (Has(f, {"sustained.reader.median.ms", "sustained.reader.selects"}))
    readerNote = "median " + std::to_string(f.at("sustained.reader.median.ms")).substr(0, 5) + " ms over " +
                 Whole(f.at("sustained.reader.selects")) + " selects";
  rows.push_back(MakeRow(section, offered + ": longest wait of a reader (a select in a loop, second connection)",
                         "the lock bound of one chunk", "ms", f.at("sustained.reader.max.ms"), kChunkHoldMs,
                         Target::RatioAtMost, 1.0, readerNote));
}

}  // namespace kelm::bench
