#include "kelmlog/events/event_formats.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "kelmlog/events/event_types.h"
#include "kelmlog/program/when.h"

namespace kelmlog {
namespace {

using Json = nlohmann::ordered_json;

std::string Utf8(const std::u16string &text) { return kelm::Utf16ToUtf8(text); }

std::string Dump(const Json &value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string CsvLine(const std::vector<std::string> &fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + CsvField(fields[i]);
  return line + "\n";
}

// The text form's source and type columns: the name where there is one.
constexpr size_t kSourceWidth = 11;
constexpr size_t kTypeWidth = 11;  // "information"

// The colour of a text line by its event type's severity: a warning
// yellow, an error red, anything milder none.
const char *ColourOf(int32_t type) {
  const int severity = SeverityOf(type);
  if (severity > 4) return nullptr;
  return severity == 4 ? "\x1b[33m" : "\x1b[31m";
}

template <class T>
void AppendNumber(std::string &out, T value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<size_t>(end - digits));
}

// text padded with blanks to width, on the left (right-aligned) or on the
// right; longer text stays whole.
void AppendPadded(std::string &out, std::string_view text, size_t width, bool alignRight) {
  const size_t pad = text.size() < width ? width - text.size() : 0;
  if (alignRight) out.append(pad, ' ');
  out += text;
  if (!alignRight) out.append(pad, ' ');
}

template <class T>
void AppendPaddedNumber(std::string &out, T value, size_t width, bool alignRight = true) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  AppendPadded(out, std::string_view(digits, static_cast<size_t>(end - digits)), width, alignRight);
}

// As OneLine, appended to out; runs of characters that stay as they are
// go in one piece.
void AppendOneLine(std::string &out, std::string_view text) {
  size_t plain = 0;  // the start of the characters not yet appended
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != 0x7f) continue;
    out.append(text, plain, i - plain);
    plain = i + 1;
    if (!(c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += ' ';
  }
  out.append(text, plain, std::string_view::npos);
}

// A JSON string as the JSON library writes it (dump without ensure_ascii):
// quotation mark, backslash and control characters escaped, everything
// else, DEL and UTF-8 included, as it is. The text is valid UTF-8 (made
// from UTF-16 by AppendUtf8).
void AppendJsonString(std::string &out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  size_t plain = 0;  // the start of the characters not yet appended, which need no escape
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(escape, sizeof escape);
      }
    }
  }
  out.append(text, plain, std::string_view::npos);
  out += '"';
}

// As CsvField, appended to out.
void AppendCsvField(std::string &out, std::string_view value) {
  if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += value;
    return;
  }
  out += '"';
  for (const char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// The fields of csv when none are asked for: those of before source and
// type names.
const std::vector<std::string> kCsvFields = {"id", "date", "time", "source", "type", "action", "message", "params", "text"};

const std::vector<std::string> &FieldsOf(const EventStyle &style) {
  if (!style.fields.empty()) return style.fields;
  return style.format == OutputFormat::kCsv ? kCsvFields : EventFieldNames();
}

// The fields of a style by their place in EventFieldNames; json names each
// field once (where it is first asked for), csv gives a column to each.
std::vector<size_t> FieldNumbers(const EventStyle &style) {
  const auto &names = EventFieldNames();
  std::vector<size_t> numbers;
  for (const auto &name : FieldsOf(style)) {
    const size_t number = static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    if (number == names.size()) continue;
    if (style.format == OutputFormat::kJson && std::find(numbers.begin(), numbers.end(), number) != numbers.end())
      continue;
    numbers.push_back(number);
  }
  return numbers;
}

enum Field : size_t { kId, kDate, kTime, kSource, kSourceName, kType, kTypeName, kAction, kMessage, kParams, kText };

}  // namespace

MinuteDates::MinuteDates(std::string (*text)(int64_t)) : text_(text) {}

// Two readings a minute apart tell whether the seconds of this minute are
// two digits of their own: the same text but "00" and "59" in one place.
// They are not where the offset from UTC has seconds, or the text is of
// another form.
void MinuteDates::Append(std::string &out, int64_t seconds) {
  const int64_t minute = seconds / 60 - (seconds % 60 < 0);
  if (!known_ || minute != minute_) {
    known_ = true;
    minute_ = minute;
    first_ = text_(minute * 60);
    const std::string last = text_(minute * 60 + 59);
    at_ = std::string::npos;
    const auto differs = std::mismatch(first_.begin(), first_.end(), last.begin(), last.end());
    const auto i = static_cast<size_t>(differs.first - first_.begin());
    if (first_.size() == last.size() && i + 2 <= first_.size() && first_.compare(i, 2, "00") == 0 &&
        last.compare(i, 2, "59") == 0 && first_.compare(i + 2, std::string::npos, last, i + 2, std::string::npos) == 0)
      at_ = i;
  }
  if (at_ == std::string::npos) {
    out += text_(seconds);
    return;
  }
  const int64_t second = seconds - minute * 60;
  const size_t start = out.size();
  out += first_;
  out[start + at_] = static_cast<char>('0' + second / 10);
  out[start + at_ + 1] = static_cast<char>('0' + second % 10);
}

EventWriter::EventWriter(EventStyle style)
    : style_(std::move(style)),
      fields_(FieldNumbers(style_)),
      dates_(style_.format == OutputFormat::kText ? (style_.utc ? UtcTimeText : LocalTimeText)
                                                  : (style_.utc ? UtcTimeIso : LocalTimeIso)) {}

void EventWriter::Append(std::string &out, const EventRecord &e, std::string_view text, std::string_view sourceName) {
  switch (style_.format) {
    case OutputFormat::kText: AppendTextLine(out, e, text, sourceName); return;
    case OutputFormat::kJson: AppendJson(out, e, text, sourceName); return;
    case OutputFormat::kCsv: AppendCsv(out, e, text, sourceName); return;
  }
}

void EventWriter::AppendTextLine(std::string &out, const EventRecord &e, std::string_view text,
                                 std::string_view sourceName) {
  const char *colour = style_.colour ? ColourOf(e.type) : nullptr;
  if (colour) out += colour;
  AppendPaddedNumber(out, static_cast<long long>(e.id), 10);
  out += "  ";
  dates_.Append(out, e.date);
  out += "  ";
  if (sourceName.empty()) {
    AppendPaddedNumber(out, e.source, kSourceWidth, false);
  } else {
    const size_t start = out.size();
    AppendOneLine(out, sourceName);
    const size_t written = out.size() - start;
    if (written < kSourceWidth) out.append(kSourceWidth - written, ' ');
  }
  out += "  ";
  const std::string_view typeName = TypeName(e.type);
  if (typeName.empty())
    AppendPaddedNumber(out, e.type, kTypeWidth, false);
  else
    AppendPadded(out, typeName, kTypeWidth, false);
  out += "  ";
  if (e.action)
    AppendPaddedNumber(out, static_cast<long long>(*e.action), 6);
  else
    AppendPadded(out, "-", 6, true);
  out += "  ";
  AppendPaddedNumber(out, static_cast<long long>(e.message), 7);
  out += "  ";
  AppendOneLine(out, text);
  if (colour) out += "\x1b[0m";
  out += '\n';
}

void EventWriter::AppendValue(std::string &out, size_t field, const EventRecord &e, std::string_view text,
                              std::string_view sourceName) {
  const bool json = style_.format == OutputFormat::kJson;
  const auto string = [&](std::string_view value) {
    if (json)
      AppendJsonString(out, value);
    else
      AppendCsvField(out, value);
  };
  switch (field) {
    case kId: AppendNumber(out, e.id); return;
    case kDate: {
      scratch_.clear();
      dates_.Append(scratch_, e.date);
      // A date that RFC 3339 cannot write: json null, an empty csv field.
      if (!scratch_.empty())
        string(scratch_);
      else if (json)
        out += "null";
      return;
    }
    case kTime: AppendNumber(out, e.date); return;
    case kSource: AppendNumber(out, e.source); return;
    case kSourceName:
      if (!sourceName.empty())
        string(sourceName);
      else if (json)
        out += "null";
      return;
    case kType: AppendNumber(out, e.type); return;
    case kTypeName:
      if (const std::string_view name = TypeName(e.type); !name.empty())
        string(name);
      else if (json)
        out += "null";
      return;
    case kAction:
      if (e.action)
        AppendNumber(out, *e.action);
      else if (json)
        out += "null";
      return;
    case kMessage: AppendNumber(out, e.message); return;
    case kParams:
      // csv: the library's own notation, each value followed by "|": a
      // stored value never holds a "|", so nothing is lost.
      scratch_.clear();
      if (json) out += '[';
      for (size_t i = 0; i < e.params.size(); ++i) {
        if (json) {
          if (i) out += ',';
          scratch_.clear();
          kelm::AppendUtf8(scratch_, e.params[i]);
          AppendJsonString(out, scratch_);
        } else {
          kelm::AppendUtf8(scratch_, e.params[i]);
          scratch_ += '|';
        }
      }
      if (json)
        out += ']';
      else
        AppendCsvField(out, scratch_);
      return;
    case kText: string(text); return;
  }
}

void EventWriter::AppendJson(std::string &out, const EventRecord &e, std::string_view text,
                             std::string_view sourceName) {
  const auto &names = EventFieldNames();
  out += '{';
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (i) out += ',';
    out += '"';
    out += names[fields_[i]];
    out += "\":";
    AppendValue(out, fields_[i], e, text, sourceName);
  }
  out += "}\n";
}

void EventWriter::AppendCsv(std::string &out, const EventRecord &e, std::string_view text,
                            std::string_view sourceName) {
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (i) out += ',';
    AppendValue(out, fields_[i], e, text, sourceName);
  }
  out += '\n';
}


std::optional<OutputFormat> OutputFormatNamed(const std::string &name) {
  if (name == "text") return OutputFormat::kText;
  if (name == "json") return OutputFormat::kJson;
  if (name == "csv") return OutputFormat::kCsv;
  return std::nullopt;
}

const std::vector<std::string> &EventFieldNames() {
  static const std::vector<std::string> names = {"id",        "date",   "time",    "source", "source_name", "type",
                                                 "type_name", "action", "message", "params", "text"};
  return names;
}

std::string EventHeader(OutputFormat format) {
  EventStyle style;
  style.format = format;
  return EventHeader(style);
}

std::string EventHeader(const EventStyle &style) {
  switch (style.format) {
    case OutputFormat::kText:
      return "        ID  DATE                 SOURCE       TYPE         ACTION  MESSAGE  TEXT\n";
    case OutputFormat::kCsv:
      return CsvLine(FieldsOf(style));
    case OutputFormat::kJson:
      break;
  }
  return {};
}

std::string FormatEvent(const EventStyle &style, const EventRecord &event, const std::u16string &text,
                        const std::u16string &sourceName) {
  std::string line;
  EventWriter(style).Append(line, event, Utf8(text), Utf8(sourceName));
  return line;
}

std::string FormatEvent(OutputFormat format, const EventRecord &event, const std::u16string &text, bool utc) {
  EventStyle style;
  style.format = format;
  style.utc = utc;
  return FormatEvent(style, event, text, u"");
}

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

std::string CsvField(const std::string &value) {
  std::string field;
  AppendCsvField(field, value);
  return field;
}

std::string OneLine(const std::string &text) {
  std::string line;
  line.reserve(text.size());
  AppendOneLine(line, text);
  return line;
}

}  // namespace kelmlog
