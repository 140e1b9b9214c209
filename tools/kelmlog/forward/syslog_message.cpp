#include "kelmlog/forward/syslog_message.h"

#include "common/text.h"
#include "kelmlog/program/when.h"

namespace kelmlog {
namespace {

const char *const kFacilities[] = {"kern", "user",     "mail", "daemon", "auth",   "syslog", "lpr",
                                   "news", "uucp",     "cron", "authpriv", "ftp",  "ntp",    "audit",
                                   "alert", "clock",   "local0", "local1", "local2", "local3", "local4",
                                   "local5", "local6", "local7"};

// RFC 5424 field limits.
constexpr size_t kHostName = 255, kAppName = 48, kMsgId = 32;

// An SD-PARAM value: '"', '\' and ']' escaped with a backslash.
std::string ParamValue(const std::string &value) {
  std::string out;
  for (char c : value) {
    if (c == '"' || c == '\\' || c == ']') out += '\\';
    out += c;
  }
  return out;
}

std::string Param(const std::string &name, const std::string &value) {
  return " " + name + "=\"" + ParamValue(value) + "\"";
}

std::string StructuredData(const ForwardedEvent &forwarded, bool withParams) {
  const EventRecord &e = forwarded.event;
  std::string sd = std::string("[") + kStructuredDataId + Param("id", std::to_string(e.id)) +
                   Param("source", std::to_string(e.source));
  if (!forwarded.sourceName.empty()) sd += Param("sourceName", forwarded.sourceName);
  sd += Param("type", std::to_string(e.type));
  if (e.action) sd += Param("action", std::to_string(*e.action));
  sd += Param("message", std::to_string(e.message));
  if (withParams)
    for (size_t i = 0; i < e.params.size(); ++i) sd += Param("param" + std::to_string(i + 1), kelm::Utf16ToUtf8(e.params[i]));
  return sd + "]";
}

}  // namespace

std::string CutUtf8(const std::string &text, size_t size) {
  if (text.size() <= size) return text;
  while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
  return text.substr(0, size);
}

std::optional<int> FacilityNamed(const std::string &name) {
  for (int i = 0; i < 24; ++i)
    if (name == kFacilities[i] || name == std::to_string(i)) return i;
  return std::nullopt;
}

std::string HeaderField(const std::string &text, size_t maxLength) {
  std::string out;
  for (char c : text.substr(0, maxLength)) out += c >= 33 && c <= 126 ? c : '_';
  return out.empty() ? "-" : out;
}

std::string SyslogMessage(const ForwardedEvent &forwarded, int facility, const std::string &hostname) {
  const EventRecord &e = forwarded.event;
  const std::string stamp = UtcTimeIso(e.date);
  std::string head = "<" + std::to_string(facility * 8 + SeverityOf(e.type)) + ">1 " + HeaderField(stamp, 64) + " " +
                     HeaderField(hostname, kHostName) + " " +
                     HeaderField(forwarded.sourceName.empty() ? "kelmlog" : forwarded.sourceName, kAppName) + " - " +
                     HeaderField(std::to_string(e.message), kMsgId) + " ";
  std::string sd = StructuredData(forwarded, true);
  // Parameters too long for one message stay in the text alone.
  if (head.size() + sd.size() > kMaxSyslogMessage / 2) sd = StructuredData(forwarded, false);
  head += sd + " \xEF\xBB\xBF";
  return head + CutUtf8(forwarded.text, kMaxSyslogMessage - head.size());
}

std::string OctetCounted(const std::string &message) { return std::to_string(message.size()) + " " + message; }

}  // namespace kelmlog
