/*
 * Turns pairs of figures into rows and renders them as a Markdown table or a JSON document.
 * MakeRow does the judging: it computes the ratio and fixes the target's text and status, so both
 * formatters just print what a row holds. The table rounds for reading through Number and Ratio,
 * while the JSON keeps up to six significant digits. WriteTextFile takes finished text and knows
 * nothing of rows.
 */
#include "results.h"

#include <cmath>
#include <cstdio>
#include <fstream>

namespace kelm::bench {
namespace {

// Picks the precision by magnitude, whatever the sign: 2500000 gives "2.50 M", 1234.6 gives
// "1235", 12.34 gives "12.3" and 0.01234 gives "0.0123".
std::string Number(double value) {
  char text[64];
  const double magnitude = std::fabs(value);
  if (magnitude >= 1000000)
    std::snprintf(text, sizeof text, "%.2f M", value / 1000000);
  else if (magnitude >= 100)
    std::snprintf(text, sizeof text, "%.0f", value);
  else if (magnitude >= 10)
    std::snprintf(text, sizeof text, "%.1f", value);
  else
    std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

// Fewer decimals as the ratio grows: 1.234 gives "1.23×", 12.34 gives "12.3×" and 123.4 gives
// "123×".
std::string Ratio(double ratio) {
  char text[32];
  std::snprintf(text, sizeof text, ratio >= 100 ? "%.0f×" : ratio >= 10 ? "%.1f×" : "%.2f×", ratio);
  return text;
}

std::string JsonString(const std::string &text) {
  std::string out = "\"";
  for (unsigned char ch : text) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", ch);
      out += escape;
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out + "\"";
}

std::string JsonNumber(double value) {
  // JSON has no notation for infinity or NaN.
  if (!std::isfinite(value)) return "null";
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// A bar inside a cell would start a new column of the Markdown table.
std::string Cell(std::string text) {
  for (char &ch : text)
    if (ch == '|') ch = '/';
  return text;
}

}  // namespace

Row MakeRow(std::string section, std::string measure, std::string reference, std::string unit,
            double library, double referenceValue, Target target, double limit, std::string note) {
  Row row;
  row.section = std::move(section);
  row.measure = std::move(measure);
  row.reference = std::move(reference);
  row.unit = std::move(unit);
  row.library = library;
  row.referenceValue = referenceValue;
  // A zero reference gives ratio 0 instead of a division by zero.
  row.ratio = referenceValue != 0 ? library / referenceValue : 0;
  row.note = std::move(note);
  // Guards the ratio targets: without it the ratio 0 of an absent figure would pass any
  // RatioAtMost limit.
  const bool measured = library > 0 && referenceValue > 0;
  switch (target) {
    case Target::None:
      break;
    case Target::RatioAtMost:
      row.target = "≤ " + Ratio(limit);
      // Compares the unrounded ratio: library 2 against reference 4 gives 0.5, which meets a limit
      // of 1, shown as "≤ 1.00×".
      row.status = measured && row.ratio <= limit ? "met" : "missed";
      break;
    case Target::RatioAtLeast:
      row.target = "≥ " + Ratio(limit);
      row.status = measured && row.ratio >= limit ? "met" : "missed";
      break;
    case Target::LibraryAtMost:
      row.target = "library ≤ " + Number(limit) + " " + row.unit;
      // This target is absolute, so the reference value plays no part in it.
      row.status = library > 0 && library <= limit ? "met" : "missed";
      break;
  }
  return row;
}

std::string FormatTable(const std::vector<Row> &rows) {
  std::string out =
      "| # | pair | library | reference | ratio | target |\n"
      "|---|---|---|---|---|---|\n";
  int number = 0;
  for (const Row &row : rows) {
    out += "| " + std::to_string(++number) + " | " + Cell(row.section) + ": " + Cell(row.measure) +
           " vs " + Cell(row.reference);
    out += " | " + Number(row.library) + " " + row.unit;
    out += " | " + Number(row.referenceValue) + " " + row.unit;
    out += " | " + Ratio(row.ratio);
    out += " | " + (row.target.empty() ? std::string("–") : row.target + " " + row.status);
    out += " |\n";
  }
  return out;
}

std::string FormatJson(const std::vector<Row> &rows,
                       const std::vector<std::pair<std::string, std::string>> &facts) {
  std::string out = "{\n";
  for (const auto &[key, value] : facts)
    out += "  " + JsonString(key) + ": " + JsonString(value) + ",\n";
  out += "  \"rows\": [\n";
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row &r = rows[i];
    out += "    {\"section\": " + JsonString(r.section) +
           ", \"measure\": " + JsonString(r.measure) +
           ", \"reference\": " + JsonString(r.reference) + ", \"unit\": " + JsonString(r.unit) +
           ", \"library\": " + JsonNumber(r.library) +
           ", \"reference_value\": " + JsonNumber(r.referenceValue) +
           ", \"ratio\": " + JsonNumber(r.ratio) + ", \"target\": " + JsonString(r.target) +
           ", \"status\": " + JsonString(r.status) + ", \"note\": " + JsonString(r.note) + "}";
    // JSON allows no comma after the last element.
    out += i + 1 < rows.size() ? ",\n" : "\n";
  }
  out += "  ]\n}\n";
  return out;
}

bool WriteTextFile(const std::string &path, const std::string &text) {
  // Binary mode keeps newlines as they are on Windows. If the open fails, the stream is in a
  // failed state, so the write does nothing and the result is false.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace kelm::bench
