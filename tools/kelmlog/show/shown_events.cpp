/*
 * Turns event records into printed lines and resolves the command line's pattern and source names.
 * Each event's text is rebuilt into one shared UTF-8 buffer, tested against the pattern and then
 * formatted from that same buffer, so the match has to run before the writer even when there is no
 * pattern. Lines gather in one string that is printed when it reaches the chunk size, or are held
 * one by one when they must come out in the reverse order of the walk. Finish has to follow the
 * last Add, or the remaining lines are not printed.
 */
#include "kelmlog/show/shown_events.h"

#include <cctype>
#include <utility>

#include "common/text.h"
#include "kelmlog/events/event_text.h"
#include "kelmlog/program/errors.h"
#include "kelmlog/program/print.h"

namespace kelmlog {
namespace {


std::string Lower(std::string text) {
  // std::tolower takes the value of an unsigned char; a UTF-8 byte above 127 could otherwise reach
  // it as a negative number.
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The limit of ten digits keeps std::stoll from overflowing and still admits 2147483647, the
// greatest source number.
bool AllDigits(const std::string &text) {
  return !text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

GrepPattern CompiledGrep(const std::string &pattern, std::optional<bool> caseSensitive) {
  const grep::Case letters = !caseSensitive ? grep::Case::kByPattern
                             : *caseSensitive ? grep::Case::kSensitive
                                              : grep::Case::kInsensitive;
  grep::CompileError error;
  if (auto compiled = GrepPattern::Compile(pattern, error, letters)) return std::move(*compiled);
  const std::string quoted = "--grep: \"" + pattern + "\" ";
  switch (error.refusal) {
    case grep::Refusal::kUnsupported:
      throw Failure(kExitUsage, quoted + "is not taken (" + error.reason +
                                    "): --grep matches in linear time, without backreferences, lookahead or lookbehind");
    case grep::Refusal::kTooLarge:
      throw Failure(kExitUsage, quoted + "is too large (" + error.reason + ")");
    default:
      throw Failure(kExitUsage, quoted + "is not a regular expression (" + error.reason + ")");
  }
}

std::vector<int32_t> SourcesNamed(MessageCatalog &catalog, const std::string &value) {
  if (AllDigits(value)) {
    const int64_t number = std::stoll(value);
    // A larger number, such as 3000000000, is looked up as a name instead.
    if (number <= INT32_MAX) return {static_cast<int32_t>(number)};
  }
  std::vector<int32_t> sources;
  std::string known;
  for (const auto &[source, name] : catalog.SourceNames()) {
    const std::string utf8 = kelm::Utf16ToUtf8(name);
    if (Lower(utf8) == Lower(value)) sources.push_back(source);
    known += (known.empty() ? "" : ", ") + utf8 + " (" + std::to_string(source) + ")";
  }
  if (sources.empty())
    throw Failure(kExitUsage, "--source: no source is named \"" + value + "\"; the sources are " +
                                  (known.empty() ? "unnamed (give a number)" : known));
  return sources;
}

void ShowStart::Begin() {
  if (begun_) return;
  begun_ = true;
  // The pager starts before the header is printed, so that the header goes through it too.
  if (pager_) StartPager(*pager_);
  Print(EventHeader(style_));
}

void ShowStart::NoEvents() {
  // Does nothing once an event has been shown, so show calls it after every walk without checking.
  if (begun_) return;
  if (style_.format != OutputFormat::kText) return Begin();
  begun_ = true;
  Print("-- no events --\n");
}

ShownEvents::ShownEvents(Host &host, EventStyle style, std::optional<GrepPattern> pattern,
                         std::optional<int64_t> keep, bool newestFirst, ShowStart *start)
    : host_(host), start_(start), writer_(std::move(style)), pattern_(std::move(pattern)), keep_(keep),
      reorder_(keep && !newestFirst) {}

const std::string &ShownEvents::SourceName(int32_t source) {
  auto found = sourceNames_.find(source);
  if (found == sourceNames_.end())
    found = sourceNames_.emplace(source, kelm::Utf16ToUtf8(host_.catalog().SourceName(source))).first;
  return found->second;
}

// The event's text is rebuilt and converted in buffers kept from event to
// event.
bool ShownEvents::Matches(const EventRecord &event) {
  rebuilt_.clear();
  AppendEventText(rebuilt_, host_.catalog(), event);
  rebuiltUtf8_.clear();
  kelm::AppendUtf8(rebuiltUtf8_, rebuilt_);
  return !pattern_ || pattern_->Search(rebuiltUtf8_);
}

bool ShownEvents::AppendLine(std::string &out, const EventRecord &event) {
  if (!Matches(event)) return false;
  writer_.Append(out, event, rebuiltUtf8_, SourceName(event.source));
  return true;
}

// Its line is written straight into the text that goes out next.
bool ShownEvents::Add(const EventRecord &event) {
  if (keep_ && taken_ >= *keep_) return false;
  if (!Matches(event)) return true;
  // Waits for the first match, so that a selection without one leaves the choice of what to print
  // to NoEvents.
  if (start_ && taken_ == 0) start_->Begin();
  ++taken_;
  if (reorder_) {
    held_.emplace_back();
    writer_.Append(held_.back(), event, rebuiltUtf8_, SourceName(event.source));
  } else {
    writer_.Append(text_, event, rebuiltUtf8_, SourceName(event.source));
    if (text_.size() >= kOutputChunk) {
      Print(text_);
      text_.clear();
    }
  }
  // With a count of 3 the third match already returns false, which spares the walk the search for
  // a fourth.
  return !keep_ || taken_ < *keep_;
}

void ShownEvents::Finish() {
  // Events taken as 9, 7, 4 are printed as 4, 7, 9; without reorder_ nothing is held and only the
  // rest of text_ goes out.
  for (auto line = held_.rbegin(); line != held_.rend(); ++line) text_ += *line;
  held_.clear();
  Print(text_);
  text_.clear();
}

}  // namespace kelmlog
