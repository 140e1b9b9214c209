#include "kelmlog/forward/forwarded_event.h"

#include "common/text.h"
#include "kelmlog/events/event_text.h"

namespace kelmlog {

ForwardedEvent Forwarded(MessageCatalog &catalog, const EventRecord &event) {
  return ForwardedEvent{event, kelm::Utf16ToUtf8(EventText(catalog, event)),
                        kelm::Utf16ToUtf8(catalog.SourceName(event.source))};
}

}  // namespace kelmlog
