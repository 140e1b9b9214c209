#include "output.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "when.h"

namespace kelmlog {
namespace {

using Json = nlohmann::ordered_json;

std::string Utf8(const std::u16string &text) { return kelm::Utf16ToUtf8(text); }

std::string Dump(const Json &value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The stored parameters in the library's own notation, each followed by
// "|": a stored value never holds a "|", so nothing is lost.
std::string ParamList(const std::vector<std::u16string> &params) {
  std::string list;
  for (const auto &p : params) list += Utf8(p) + "|";
  return list;
}

std::string CsvLine(const std::vector<std::string> &fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + CsvField(fields[i]);
  return line + "\n";
}

std::string TextLine(const EventRecord &e, const std::u16string &text, bool utc) {
  char head[160];
  const std::string action = e.action ? std::to_string(*e.action) : "-";
  std::snprintf(head, sizeof head, "%10lld  %s  %6d  %5d  %6s  %7lld  ", static_cast<long long>(e.id),
                (utc ? UtcTimeText(e.date) : LocalTimeText(e.date)).c_str(), e.source, e.type, action.c_str(),
                static_cast<long long>(e.message));
  return head + OneLine(Utf8(text)) + "\n";
}

std::string JsonLine(const EventRecord &e, const std::u16string &text, bool utc) {
  Json params = Json::array();
  for (const auto &p : e.params) params.push_back(Utf8(p));
  Json event = {{"id", e.id},       {"date", utc ? UtcTimeIso(e.date) : LocalTimeIso(e.date)}, {"time", e.date},
                {"source", e.source}, {"type", e.type}};
  event["action"] = e.action ? Json(*e.action) : Json(nullptr);
  event["message"] = e.message;
  event["params"] = std::move(params);
  event["text"] = Utf8(text);
  return Dump(event) + "\n";
}

std::string CsvEvent(const EventRecord &e, const std::u16string &text, bool utc) {
  return CsvLine({std::to_string(e.id), utc ? UtcTimeIso(e.date) : LocalTimeIso(e.date), std::to_string(e.date), std::to_string(e.source),
                  std::to_string(e.type), e.action ? std::to_string(*e.action) : "", std::to_string(e.message),
                  ParamList(e.params), Utf8(text)});
}

}  // namespace

std::optional<OutputFormat> OutputFormatNamed(const std::string &name) {
  if (name == "text") return OutputFormat::kText;
  if (name == "json") return OutputFormat::kJson;
  if (name == "csv") return OutputFormat::kCsv;
  return std::nullopt;
}

std::string EventHeader(OutputFormat format) {
  switch (format) {
    case OutputFormat::kText:
      return "        ID  DATE                 SOURCE   TYPE  ACTION  MESSAGE  TEXT\n";
    case OutputFormat::kCsv:
      return "id,date,time,source,type,action,message,params,text\n";
    case OutputFormat::kJson:
      break;
  }
  return {};
}

std::string FormatEvent(OutputFormat format, const EventRecord &event, const std::u16string &text, bool utc) {
  switch (format) {
    case OutputFormat::kText: return TextLine(event, text, utc);
    case OutputFormat::kJson: return JsonLine(event, text, utc);
    case OutputFormat::kCsv: return CsvEvent(event, text, utc);
  }
  return {};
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
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string OneLine(const std::string &text) {
  std::string line;
  line.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    line += c < 0x20 || c == 0x7f ? ' ' : text[i];
  }
  return line;
}

}  // namespace kelmlog
