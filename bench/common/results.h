// The table of one run: every figure of the library beside its reference
// measured in the same run, their ratio, and the target that applies.
#pragma once

#include <string>
#include <vector>

namespace kelm::bench {

struct Row {
  std::string section;    // "synchronous write", ...
  std::string measure;    // what the library did
  std::string reference;  // what it is held against
  std::string unit;       // "ms/event", "ns/call", "events/s", ...
  double library = 0;
  double referenceValue = 0;
  double ratio = 0;    // library / reference, in the row's unit
  std::string target;  // as text, or empty
  std::string status;  // "met", "missed", or empty without a target
  std::string note;
};

enum class Target { None, RatioAtMost, RatioAtLeast, LibraryAtMost };

// A row with its ratio and, for a target, whether it was met.
Row MakeRow(std::string section, std::string measure, std::string reference, std::string unit,
            double library, double referenceValue, Target target = Target::None, double limit = 0,
            std::string note = {});

// The table in Markdown, as it goes into doc/performance.md.
std::string FormatTable(const std::vector<Row> &rows);
// The rows as JSON, with a few facts about the run.
std::string FormatJson(const std::vector<Row> &rows,
                       const std::vector<std::pair<std::string, std::string>> &facts);
bool WriteTextFile(const std::string &path, const std::string &text);

}  // namespace kelm::bench
