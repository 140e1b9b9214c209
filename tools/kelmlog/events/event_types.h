// The event types as the suite's sources use them, and what a person or a
// log pipeline makes of them: their names, their syslog severities and the
// ranges of severities that show -p selects. The library stores the type as
// a bare number; these meanings are those of the sample sources' events
// (1 for what went as planned, 2 for a warning, 3 for a threat or a
// failure), the one place that kelmlog's output, its colours and its
// forwarding take them from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelmlog {

// The name of a type ("information", "warning", "error"); empty for a type
// without one, which stays a number.
std::string_view TypeName(int32_t type);

// The type that a name stands for, ignoring case; none for no such name.
std::optional<int32_t> TypeNamed(std::string_view name);

// The names with their numbers, for messages: "information (1), ...".
std::string TypeNameList();

// The syslog severity of a type: 1 informational (6), 2 warning (4), 3 and
// above error (3), 0 and below notice (5).
int SeverityOf(int32_t type);

// Syslog severities from most to least severe, both included (0 emerg to
// 7 debug), as journalctl -p takes them.
struct SeverityRange {
  int mostSevere = 0;
  int leastSevere = 7;

  bool Holds(int32_t type) const;
};

// A severity by its syslog name (emerg, alert, crit, err, warning, notice,
// info, debug; case does not count) or its number 0 to 7; none otherwise.
std::optional<int> SeverityNamed(std::string_view text);

// A priority as journalctl -p takes it: one severity, which stands for it
// and every more severe one ("err": 0 to 3), or a range of two severities
// joined by "..", in either order ("warning..err": 3 to 4). None otherwise.
std::optional<SeverityRange> PriorityNamed(std::string_view text);

// The SQL condition on Events.Type for the types of a range: "0" for none.
std::string TypeCondition(const SeverityRange &range);

}  // namespace kelmlog
