// An event as kelmlog forward hands it on: its row, its rebuilt text and
// the name of its source, both UTF-8.
#pragma once

#include <string>

#include "kelmlog/catalog/message_catalog.h"
#include "kelmlog/events/event_selection.h"

namespace kelmlog {

struct ForwardedEvent {
  EventRecord event;
  std::string text;
  std::string sourceName;  // empty for a source without one
};

// The event with its text rebuilt and its source's name.
ForwardedEvent Forwarded(MessageCatalog &catalog, const EventRecord &event);

// The syslog severity of an event type, as the sample sources use the types:
// 1 informational (6), 2 warning (4), 3 and above a threat or a failure:
// error (3); 0 and below notice (5).
int SeverityOf(int32_t type);

}  // namespace kelmlog
