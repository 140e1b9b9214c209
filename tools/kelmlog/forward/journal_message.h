// Events as entries of the systemd journal's native protocol: one datagram
// of "KEY=value\n" lines; a value that holds a line break goes as "KEY\n",
// its length as 64-bit little-endian, the value and "\n".
//   MESSAGE            the rebuilt text
//   PRIORITY           the syslog severity of the type (event_types.h)
//   SYSLOG_IDENTIFIER  the source's name, as syslog's APP-NAME (kelmlog for
//                      a source without one)
//   SYSLOG_FACILITY    the facility
//   MESSAGE_ID         JournalMessageId of the source and message number
//   SOURCE, SOURCE_NAME, TYPE, ACTION, MESSAGE_NUMBER, EVENT_ID, EVENT_DATE
//                      the source's number and name, the type, the action,
//                      the message number, the EventsId and the date
//                      (RFC 3339, UTC); a field without a value is left out
//   KELMLOG_FORWARDER  kelmlog, the program that sent the entry
#pragma once

#include <cstdint>
#include <string>

#include "kelmlog/forward/forwarded_event.h"

namespace kelmlog {

// The longest text sent (the journal takes larger entries only through a
// file descriptor): a longer one is cut at a character's bound.
constexpr size_t kMaxJournalText = 48 * 1024;

// The journal's 128-bit id of one message of one source, as 32 lowercase
// hexadecimal digits: the 16 digits e568e41574df5fe9, then the source
// number and then the message number, each as the 8 digits of its 32-bit
// value (two's complement for a negative one). Message 3 of source 1 is
// e568e41574df5fe90000000100000003.
std::string JournalMessageId(int32_t source, int64_t message);

std::string JournalEntry(const ForwardedEvent &event, int facility);

}  // namespace kelmlog
