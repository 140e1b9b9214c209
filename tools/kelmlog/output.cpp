/*
 * Turns events and database rows into the text, JSON or CSV that kelmlog prints. FormatEvent sends
 * the text form through TextLine and, when asked, Coloured. For JSON and CSV it builds one object
 * with EventObject and lets Selected pick from it, so both forms draw on the same values.
 * FormatRow handles rows, which carry no field names. OneLine flattens stored line breaks in text
 * lines, while CsvField keeps them inside quotes.
 */
#include "output.h"

#include <cstdio>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "when.h"

namespace kelmlog {
namespace {

using Json = nlohmann::ordered_json;

std::string Utf8(const std::u16string &text) { return kelm::Utf16ToUtf8(text); }

// Indent -1 keeps the value on one line, and non-ASCII text stays as UTF-8. Invalid UTF-8 is
// replaced; under the library's default handler dump would throw.
std::string Dump(const Json &value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string CsvLine(const std::vector<std::string> &fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + CsvField(fields[i]);
  return line + "\n";
}

// The text form's source column: the name where the source has one.
constexpr int kSourceWidth = 11;

// The colour of a text line by its event's type, as the sample sources use
// the types: 1 for what went as planned (no colour), 2 for a warning
// (yellow), 3 and above for a threat or a failure (red).
std::string Coloured(int32_t type, std::string line) {
  if (type < 2) return line;
  const char *start = type == 2 ? "\x1b[33m" : "\x1b[31m";
  line.insert(0, start);
  // The line must end in a line feed, as TextLine's does: the reset goes before it, so the colour
  // ends on the same line.
  line.insert(line.size() - 1, "\x1b[0m");
  return line;
}

std::string TextLine(const EventRecord &e, const std::u16string &text, const std::u16string &sourceName, bool utc) {
  char head[200];
  const std::string action = e.action ? std::to_string(*e.action) : "-";
  const std::string source = sourceName.empty() ? std::to_string(e.source) : OneLine(Utf8(sourceName));
  // These widths line up with the fixed heading in EventHeader, so the two change together.
  std::snprintf(head, sizeof head, "%10lld  %s  %-*s  %5d  %6s  %7lld  ", static_cast<long long>(e.id),
                (utc ? UtcTimeText(e.date) : LocalTimeText(e.date)).c_str(), kSourceWidth, source.c_str(), e.type,
                action.c_str(), static_cast<long long>(e.message));
  return head + OneLine(Utf8(text)) + "\n";
}

// Every field of an event, by name, in the order of EventFieldNames.
Json EventObject(const EventRecord &e, const std::u16string &text, const std::u16string &sourceName, bool utc) {
  Json params = Json::array();
  for (const auto &p : e.params) params.push_back(Utf8(p));
  // An empty date text becomes null below; "time" still carries the raw number.
  const std::string date = utc ? UtcTimeIso(e.date) : LocalTimeIso(e.date);
  Json event = {{"id", e.id}, {"date", date.empty() ? Json(nullptr) : Json(date)}, {"time", e.date},
                {"source", e.source}};
  event["source_name"] = sourceName.empty() ? Json(nullptr) : Json(Utf8(sourceName));
  event["type"] = e.type;
  event["action"] = e.action ? Json(*e.action) : Json(nullptr);
  event["message"] = e.message;
  event["params"] = std::move(params);
  event["text"] = Utf8(text);
  return event;
}

// The fields of csv when none are asked for: those of before source names.
const std::vector<std::string> kCsvFields = {"id", "date", "time", "source", "type", "action", "message", "params", "text"};

// The result refers to style's own list or to a static one, so style must outlive its use.
const std::vector<std::string> &FieldsOf(const EventStyle &style) {
  if (!style.fields.empty()) return style.fields;
  return style.format == OutputFormat::kCsv ? kCsvFields : EventFieldNames();
}

// Params "a" and "b" give "a|b|", and no params give an empty field. Null is an empty field too,
// and numbers are written as JSON writes them.
std::string CsvValue(const Json &value, const std::string &name) {
  if (name == "params") {
    // The library's own notation, each value followed by "|": a stored
    // value never holds a "|", so nothing is lost.
    std::string list;
    for (const auto &p : value) list += p.get<std::string>() + "|";
    return list;
  }
  if (value.is_null()) return {};
  return value.is_string() ? value.get<std::string>() : value.dump();
}

std::string Selected(const EventStyle &style, const Json &event) {
  const auto &fields = FieldsOf(style);
  if (style.format == OutputFormat::kCsv) {
    std::vector<std::string> values;
    // at throws for a name the event lacks, so style.fields may hold only names from
    // EventFieldNames.
    for (const auto &name : fields) values.push_back(CsvValue(event.at(name), name));
    return CsvLine(values);
  }
  if (style.fields.empty()) return Dump(event) + "\n";
  Json chosen = Json::object();
  // A name asked for twice is one key here, while the CSV branch repeats its column.
  for (const auto &name : fields) chosen[name] = event.at(name);
  return Dump(chosen) + "\n";
}

}  // namespace

std::optional<OutputFormat> OutputFormatNamed(const std::string &name) {
  if (name == "text") return OutputFormat::kText;
  if (name == "json") return OutputFormat::kJson;
  if (name == "csv") return OutputFormat::kCsv;
  return std::nullopt;
}

const std::vector<std::string> &EventFieldNames() {
  static const std::vector<std::string> names = {"id",   "date",   "time",    "source", "source_name",
                                                 "type", "action", "message", "params", "text"};
  return names;
}

std::string EventHeader(OutputFormat format) {
  EventStyle style;
  style.format = format;
  return EventHeader(style);
}

// The CSV heading comes from FieldsOf, the list Selected also uses, which keeps names and values
// in step. JSON has no heading and gets an empty string.
std::string EventHeader(const EventStyle &style) {
  switch (style.format) {
    case OutputFormat::kText:
      return "        ID  DATE                 SOURCE        TYPE  ACTION  MESSAGE  TEXT\n";
    case OutputFormat::kCsv:
      return CsvLine(FieldsOf(style));
    case OutputFormat::kJson:
      break;
  }
  return {};
}

std::string FormatEvent(const EventStyle &style, const EventRecord &event, const std::u16string &text,
                        const std::u16string &sourceName) {
  if (style.format == OutputFormat::kText) {
    std::string line = TextLine(event, text, sourceName, style.utc);
    return style.colour ? Coloured(event.type, std::move(line)) : line;
  }
  return Selected(style, EventObject(event, text, sourceName, style.utc));
}

std::string FormatEvent(OutputFormat format, const EventRecord &event, const std::u16string &text, bool utc) {
  EventStyle style;
  style.format = format;
  style.utc = utc;
  return FormatEvent(style, event, text, u"");
}

// NULL and an empty string look alike in text and CSV; only JSON keeps them apart, as null and "".
std::string FormatRow(OutputFormat format, const Row &row) {
  switch (format) {
    case OutputFormat::kText: {
      // As the sqlite3 shell lists rows: values between "|", NULL empty.
      std::string line;
      for (size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + (row[i] ? OneLine(Utf8(*row[i])) : "");
      return line + "\n";
    }
    case OutputFormat::kJson: {
      Json values = Json::array();
      for (const auto &v : row) values.push_back(v ? Json(Utf8(*v)) : Json(nullptr));
      return Dump(values) + "\n";
    }
    case OutputFormat::kCsv: {
      std::vector<std::string> fields;
      for (const auto &v : row) fields.push_back(v ? Utf8(*v) : "");
      return CsvLine(fields);
    }
  }
  return {};
}

// Quotes a value only when a comma, quote or line break requires it, and doubles inner quotes: say
// "hi" becomes "say ""hi""".
std::string CsvField(const std::string &value) {
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Works byte by byte and drops the CR of a CR LF pair, so "a\r\nb" becomes "a b" with one space.
// Tabs and ESC turn into spaces as well.
std::string OneLine(const std::string &text) {
  std::string line;
  line.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because a UTF-8 byte of 0x80 or above is negative in a signed char and would pass
    // the test for control characters.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    line += c < 0x20 || c == 0x7f ? ' ' : text[i];
  }
  return line;
}

}  // namespace kelmlog
