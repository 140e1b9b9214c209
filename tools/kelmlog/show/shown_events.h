// Where show's events go once read: matched against --grep on their rebuilt
// texts, formatted with the source's name, and printed in chunks of a
// bounded size. With a count and --grep the count is of matching events,
// which only the texts tell, so the walk then goes newest first and stops
// once it has them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kelmlog/events/event_formats.h"
#include "kelmlog/events/event_selection.h"
#include "kelmlog/host/host.h"
#include "kelmlog/platform/terminal.h"
#include "kelmlog/show/grep_pattern.h"

namespace kelmlog {

// The --grep pattern compiled (a plain word matches as a substring), its
// letters compared in any case when caseSensitive is false, or unset and the
// pattern has no capital letter; throws Failure with kExitUsage when it is
// refused.
GrepPattern CompiledGrep(const std::string &pattern, std::optional<bool> caseSensitive);

// The source numbers that a --source value stands for: a number itself, or
// every source whose name (from the text table, or the built-in one of 0 and
// 100) it equals, ignoring case. Throws Failure with kExitUsage for a name
// that no source has, naming the names there are.
std::vector<int32_t> SourcesNamed(MessageCatalog &catalog, const std::string &value);

// What goes out before show's first event, once: the pager's start (null
// for none) and the header of the format. A selection that shows no event
// says so in the text form, "-- no events --", and keeps the header of the
// others (csv's line of names, nothing for json).
class ShowStart {
 public:
  ShowStart(kelm::platform::Pager *pager, const EventStyle &style) : pager_(pager), style_(style) {}

  void Begin();
  // After a selection that showed nothing.
  void NoEvents();
  bool begun() const { return begun_; }

 private:
  kelm::platform::Pager *pager_;
  const EventStyle &style_;
  bool begun_ = false;
};

class ShownEvents {
 public:
  // keep: with a count and a pattern, the number of matching events to
  // take (the walk is newest first); printed oldest first unless
  // newestFirst. start: begun before the first event taken (null: begun).
  ShownEvents(Host &host, EventStyle style, std::optional<GrepPattern> pattern, std::optional<int64_t> keep,
              bool newestFirst, ShowStart *start = nullptr);

  // Takes one event; false once enough have been taken.
  bool Add(const EventRecord &event);
  // Prints what is held back.
  void Finish();
  // Appends the event's line to out when it matches the pattern (the count
  // aside); whether it did. For an output that is not standard output.
  bool AppendLine(std::string &out, const EventRecord &event);
  // Whether the event's rebuilt text matches the pattern (true without one).
  bool Matches(const EventRecord &event);

 private:
  // The source's name in UTF-8, looked up once per source.
  const std::string &SourceName(int32_t source);

  Host &host_;
  ShowStart *start_;
  EventWriter writer_;
  std::optional<GrepPattern> pattern_;
  std::optional<int64_t> keep_;
  bool reorder_ = false;  // kept lines are printed in the reverse order of the walk
  int64_t taken_ = 0;
  std::string text_;                // what goes out next
  std::vector<std::string> held_;   // with reorder_
  std::u16string rebuilt_;          // the event's text, and in UTF-8:
  std::string rebuiltUtf8_;
  std::map<int32_t, std::string> sourceNames_;
};

}  // namespace kelmlog
