/*
 * Maps type numbers to names and syslog severities, and severity ranges back to types. One table
 * of bands serves both SeverityOf, which Holds uses, and TypeCondition, so that the test in memory
 * and the one in SQL agree. PriorityNamed builds its ranges from the severities that SeverityNamed
 * reads.
 */
#include "kelmlog/events/event_types.h"

#include <iterator>

#include "common/text.h"

namespace kelmlog {
namespace {

struct NamedType {
  int32_t type;
  const char *name;
};

const NamedType kTypeNames[] = {{1, "information"}, {2, "warning"}, {3, "error"}};

// The types by bands of numbers, each with its severity; together they
// cover every 32-bit type.
struct SeverityBand {
  int32_t lowest;
  int32_t highest;
  int severity;
};

// The bands must neither overlap nor leave a gap: SeverityOf takes the first match, while
// TypeCondition takes each band in range.
const SeverityBand kBands[] = {
    {INT32_MIN, 0, 5},  // notice
    {1, 1, 6},          // informational
    {2, 2, 4},          // warning
    {3, INT32_MAX, 3},  // error
};

// Syslog's names of the severities 0 to 7, as journalctl takes them.
const char *const kSeverityNames[] = {"emerg", "alert", "crit", "err", "warning", "notice", "info", "debug"};

}  // namespace

std::string_view TypeName(int32_t type) {
  // Only exact numbers have names: type 7 has the severity of an error but no name.
  for (const NamedType &t : kTypeNames)
    if (t.type == type) return t.name;
  return {};
}

std::optional<int32_t> TypeNamed(std::string_view name) {
  for (const NamedType &t : kTypeNames)
    if (kelm::EqualsNoCaseAscii(name, std::string_view(t.name))) return t.type;
  return std::nullopt;
}

std::string TypeNameList() {
  std::string list;
  for (const NamedType &t : kTypeNames)
    list += (list.empty() ? "" : ", ") + std::string(t.name) + " (" + std::to_string(t.type) + ")";
  return list;
}

int SeverityOf(int32_t type) {
  for (const SeverityBand &band : kBands)
    if (type >= band.lowest && type <= band.highest) return band.severity;
  return 3;  // not reached: the bands cover every type
}

bool SeverityRange::Holds(int32_t type) const {
  const int severity = SeverityOf(type);
  return severity >= mostSevere && severity <= leastSevere;
}

std::optional<int> SeverityNamed(std::string_view text) {
  // Just one digit counts as a number, so "8" and "07" give none.
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '7') return text[0] - '0';
  for (size_t i = 0; i < std::size(kSeverityNames); ++i)
    if (kelm::EqualsNoCaseAscii(text, std::string_view(kSeverityNames[i]))) return static_cast<int>(i);
  return std::nullopt;
}

std::optional<SeverityRange> PriorityNamed(std::string_view text) {
  const size_t dots = text.find("..");
  if (dots == std::string_view::npos) {
    const auto one = SeverityNamed(text);
    if (!one) return std::nullopt;
    return SeverityRange{0, *one};
  }
  const auto a = SeverityNamed(text.substr(0, dots));
  // An open end such as "err.." leaves an empty half, which names no severity, so the whole text
  // is refused.
  const auto b = SeverityNamed(text.substr(dots + 2));
  if (!a || !b) return std::nullopt;
  // Holds and TypeCondition need the lower number first: "5..3" becomes 3 to 5.
  return *a <= *b ? SeverityRange{*a, *b} : SeverityRange{*b, *a};
}

std::string TypeCondition(const SeverityRange &range) {
  std::string condition;
  for (const SeverityBand &band : kBands) {
    if (band.severity < range.mostSevere || band.severity > range.leastSevere) continue;
    condition += condition.empty() ? "(" : " or ";
    condition += "Type between " + std::to_string(band.lowest) + " and " + std::to_string(band.highest);
  }
  // The range 0 to 2 meets no band and gives "0", which no row passes. The parentheses keep the
  // "or" together when the caller joins conditions with "and".
  return condition.empty() ? "0" : condition + ")";
}

}  // namespace kelmlog
