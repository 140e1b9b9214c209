// What show and query print, in the three output formats:
//   text  one line per event (or row), for a person;
//   json  one JSON object per event (an array per row) and line, as
//         journalctl -o json does, so that --follow can go on printing;
//   csv   RFC 4180 fields with a header line (query rows have none: the
//         library does not pass column names).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelmlog/events/event_selection.h"
#include "kelmlog/host/row_reader.h"

namespace kelmlog {

enum class OutputFormat { kText, kJson, kCsv };

// Text for standard output is written out once it has grown this large.
constexpr size_t kOutputChunk = 64 * 1024;

// "text", "json" or "csv"; none otherwise.
std::optional<OutputFormat> OutputFormatNamed(const std::string &name);

// How show prints its events.
struct EventStyle {
  OutputFormat format = OutputFormat::kText;
  bool utc = false;                 // dates in UTC instead of local time
  std::vector<std::string> fields;  // json and csv: these fields in this order; empty: the format's own
  bool colour = false;              // text: ANSI colours by the type's severity (warning yellow, error red)
};

// The fields that json and csv can carry: id, date, time, source,
// source_name, type, type_name, action, message, params, text.
const std::vector<std::string> &EventFieldNames();

// The header printed before the first event (empty for json).
std::string EventHeader(OutputFormat format);
std::string EventHeader(const EventStyle &style);

// The dates of one form (text_: LocalTimeText, UtcTimeIso, ...) appended to
// a text, worked out once a minute: the seconds go into the minute's text.
class MinuteDates {
 public:
  explicit MinuteDates(std::string (*text)(int64_t));
  void Append(std::string &out, int64_t seconds);

 private:
  std::string (*text_)(int64_t);
  bool known_ = false;
  int64_t minute_ = 0;
  std::string first_;        // the text of the minute's first second
  size_t at_ = std::string::npos;  // where its seconds stand; npos: each date asks text_
};

// Appends events in one style to a text, with what the style needs worked
// out once: its fields and the dates of the current minute.
class EventWriter {
 public:
  explicit EventWriter(EventStyle style);
  // One event with its rebuilt text and its source's name (both UTF-8; the
  // name empty when it has none), ending with a line break.
  void Append(std::string &out, const EventRecord &event, std::string_view text, std::string_view sourceName);

 private:
  void AppendTextLine(std::string &out, const EventRecord &e, std::string_view text, std::string_view sourceName);
  void AppendJson(std::string &out, const EventRecord &e, std::string_view text, std::string_view sourceName);
  void AppendCsv(std::string &out, const EventRecord &e, std::string_view text, std::string_view sourceName);
  // One field's value, by its place in EventFieldNames, as json or csv.
  void AppendValue(std::string &out, size_t field, const EventRecord &e, std::string_view text,
                   std::string_view sourceName);

  EventStyle style_;
  std::vector<size_t> fields_;  // json and csv: by their place in EventFieldNames
  MinuteDates dates_;
  std::string scratch_;
};

// One event with its rebuilt text and its source's name (empty when it has
// none), ending with a line break.
std::string FormatEvent(const EventStyle &style, const EventRecord &event, const std::u16string &text,
                        const std::u16string &sourceName);
// The same without a source name; the date in local time, or with utc in UTC.
std::string FormatEvent(OutputFormat format, const EventRecord &event, const std::u16string &text, bool utc = false);

// One result row of query, ending with a line break.
std::string FormatRow(OutputFormat format, const Row &row);

// One CSV field, quoted when it holds a comma, a quotation mark or a line
// break.
std::string CsvField(const std::string &value);

// The text form of a message on one line: line breaks and other control
// characters become blanks.
std::string OneLine(const std::string &text);

}  // namespace kelmlog
