// Events as entries of the systemd journal's native protocol: one datagram
// of "KEY=value\n" lines; a value that holds a line break goes as "KEY\n",
// its length as 64-bit little-endian, the value and "\n".
//   MESSAGE            the rebuilt text
//   PRIORITY           the syslog severity of the type (forwarded_event.h)
//   SYSLOG_IDENTIFIER  kelmlog
//   SYSLOG_FACILITY    the facility
//   SOURCE, SOURCE_NAME, TYPE, ACTION, MESSAGE_ID, EVENT_ID, EVENT_DATE
//                      the source's number and name, the type, the action,
//                      the message number, the EventsId and the date
//                      (RFC 3339, UTC); a field without a value is left out
#pragma once

#include <string>

#include "kelmlog/forward/forwarded_event.h"

namespace kelmlog {

// The longest text sent (the journal takes larger entries only through a
// file descriptor): a longer one is cut at a character's bound.
constexpr size_t kMaxJournalText = 48 * 1024;

std::string JournalEntry(const ForwardedEvent &event, int facility);

}  // namespace kelmlog
