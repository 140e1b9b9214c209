// An event as kelmlog forward hands it on: its row, its rebuilt text and
// the name of its source, both UTF-8.
#pragma once

#include <string>

#include "kelmlog/catalog/message_catalog.h"
#include "kelmlog/events/event_selection.h"
#include "kelmlog/events/event_types.h"  // SeverityOf

namespace kelmlog {

struct ForwardedEvent {
  EventRecord event;
  std::string text;
  std::string sourceName;  // empty for a source without one
};

// The event with its text rebuilt and its source's name.
ForwardedEvent Forwarded(MessageCatalog &catalog, const EventRecord &event);

}  // namespace kelmlog
