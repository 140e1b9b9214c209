#include "kelmlog/forward/journal_message.h"

#include "kelmlog/forward/syslog_message.h"
#include "kelmlog/program/when.h"

namespace kelmlog {
namespace {

void Field(std::string &entry, const char *key, const std::string &value) {
  if (value.find('\n') == std::string::npos) {
    entry += std::string(key) + "=" + value + "\n";
    return;
  }
  entry += std::string(key) + "\n";
  uint64_t size = value.size();
  for (int i = 0; i < 8; ++i) entry += static_cast<char>((size >> (8 * i)) & 0xff);
  entry += value + "\n";
}

// The first 64 bits of every MESSAGE_ID of kelmlog's (a number drawn once
// at random), as 16 hexadecimal digits.
constexpr char kMessageIdPrefix[] = "e568e41574df5fe9";

void AppendHex32(std::string &out, uint32_t value) {
  static const char kHex[] = "0123456789abcdef";
  for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 15];
}

}  // namespace

std::string JournalMessageId(int32_t source, int64_t message) {
  std::string id = kMessageIdPrefix;
  AppendHex32(id, static_cast<uint32_t>(source));
  AppendHex32(id, static_cast<uint32_t>(message));
  return id;
}

std::string JournalEntry(const ForwardedEvent &forwarded, int facility) {
  const EventRecord &e = forwarded.event;
  std::string entry;
  Field(entry, "MESSAGE", CutUtf8(forwarded.text, kMaxJournalText));
  Field(entry, "PRIORITY", std::to_string(SeverityOf(e.type)));
  Field(entry, "SYSLOG_IDENTIFIER", forwarded.sourceName.empty() ? "kelmlog" : forwarded.sourceName);
  Field(entry, "SYSLOG_FACILITY", std::to_string(facility));
  Field(entry, "SOURCE", std::to_string(e.source));
  if (!forwarded.sourceName.empty()) Field(entry, "SOURCE_NAME", forwarded.sourceName);
  Field(entry, "TYPE", std::to_string(e.type));
  if (e.action) Field(entry, "ACTION", std::to_string(*e.action));
  Field(entry, "MESSAGE_ID", JournalMessageId(e.source, e.message));
  Field(entry, "MESSAGE_NUMBER", std::to_string(e.message));
  Field(entry, "EVENT_ID", std::to_string(e.id));
  const std::string date = UtcTimeIso(e.date);
  if (!date.empty()) Field(entry, "EVENT_DATE", date);
  Field(entry, "KELMLOG_FORWARDER", "kelmlog");
  return entry;
}

}  // namespace kelmlog
