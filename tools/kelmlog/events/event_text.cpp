/*
 * Builds an event's text from the template the catalog finds by source and message number, or from
 * the bare number and parameters; EventText wraps AppendEventText with a fresh string.
 */
#include "kelmlog/events/event_text.h"

#include "kelmlog/catalog/template_text.h"

namespace kelmlog {

std::u16string EventText(MessageCatalog &catalog, const EventRecord &event) {
  std::u16string text;
  AppendEventText(text, catalog, event);
  return text;
}

void AppendEventText(std::u16string &out, MessageCatalog &catalog, const EventRecord &event) {
  if (const ParsedTemplate *parsed = catalog.Parsed(event.source, event.message))
    AppendRebuiltText(out, *parsed, event.params);
  else
    out += TextWithoutTemplate(event.message, event.params);
}

}  // namespace kelmlog
