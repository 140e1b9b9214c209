// The text of an event as an event viewer shows it: its source's template
// filled with its parameters, or its number and parameters without a
// template.
#pragma once

#include <string>

#include "kelmlog/catalog/message_catalog.h"
#include "kelmlog/events/event_selection.h"

namespace kelmlog {

std::u16string EventText(MessageCatalog &catalog, const EventRecord &event);
// The same appended to out.
void AppendEventText(std::u16string &out, MessageCatalog &catalog, const EventRecord &event);

}  // namespace kelmlog
