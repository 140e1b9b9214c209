// kelmlog show: the events of the selection, oldest first, with their texts
// rebuilt; with --follow the new ones as they arrive. Returns the exit
// status; failures are thrown as Failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelmlog/events/event_formats.h"
#include "kelmlog/host/host.h"
#include "kelmlog/platform/terminal.h"

namespace kelmlog {

struct ShowOptions {
  std::optional<int64_t> count;
  std::vector<std::string> sources;  // numbers or names
  std::vector<int32_t> types;
  std::string priority;  // a syslog severity or a range of them, as journalctl -p takes it
  std::vector<int64_t> messages;
  std::string since;
  std::string until;
  std::string grep;                 // a regular expression the rebuilt text must match
  std::optional<bool> caseSensitive;  // --grep's letters; unset: in any case when it has no capital
  std::vector<std::string> fields;  // json and csv: only these fields
  EventStyle style;                 // the format and --utc
  bool follow = false;
  bool reverse = false;  // newest first
  // Where the output goes through a pager (a terminal, no --no-pager, no
  // --follow): the pager to start; null for none.
  kelm::platform::Pager *pager = nullptr;
};

// The events that --follow alone shows before it follows (without a
// count, --since or --until).
constexpr int64_t kFollowFirstEvents = 10;

int RunShow(const GlobalOptions &global, const ShowOptions &options);

// The selection of the options (sources by number or name, types, the
// priority, messages, the date range, the count); throws Failure with
// kExitUsage for a source or priority that names none.
EventFilter FilterOf(MessageCatalog &catalog, const ShowOptions &options);

}  // namespace kelmlog
