// Events as RFC 5424 syslog messages:
//   <PRI>1 TIMESTAMP HOSTNAME APP-NAME PROCID MSGID [kelm@32473 ...] BOM MSG
// PRI is the facility times 8 plus the type's severity; TIMESTAMP the
// event's date in UTC; APP-NAME the source's name or "kelmlog"; PROCID the
// NILVALUE "-"; MSGID the message number; the structured data carries the
// event's fields, MSG its rebuilt text as UTF-8 after a byte order mark.
#pragma once

#include <optional>
#include <string>

#include "kelmlog/forward/forwarded_event.h"

namespace kelmlog {

// The SD-ID of the event's fields: a private name under the IANA example
// enterprise number 32473, until the suite has a number of its own.
constexpr const char *kStructuredDataId = "kelm@32473";

// The longest message made (RFC 5426 allows at most 65,507 octets in a UDP
// datagram over IPv4): a longer text is cut at a character's bound.
constexpr size_t kMaxSyslogMessage = 65000;

// A facility by its RFC 5424 name (kern, user, mail, daemon, auth, syslog,
// lpr, news, uucp, cron, authpriv, ftp, ntp, audit, alert, clock, local0 to
// local7) or number (0 to 23).
std::optional<int> FacilityNamed(const std::string &name);

// A header field as RFC 5424 wants it: printable US-ASCII without spaces
// (anything else becomes "_"), at most maxLength octets, "-" when empty.
std::string HeaderField(const std::string &text, size_t maxLength);

// hostname: the machine's name as HeaderField takes it.
std::string SyslogMessage(const ForwardedEvent &event, int facility, const std::string &hostname);

// The longest start of UTF-8 text within size octets that ends at the
// bound of a character.
std::string CutUtf8(const std::string &text, size_t size);

// RFC 6587 octet counting: "LEN SP MSG".
std::string OctetCounted(const std::string &message);

}  // namespace kelmlog
