#include "kelmlog/forward/forwarded_event.h"

#include "common/text.h"
#include "kelmlog/events/event_text.h"

namespace kelmlog {

ForwardedEvent Forwarded(MessageCatalog &catalog, const EventRecord &event) {
  return ForwardedEvent{event, kelm::Utf16ToUtf8(EventText(catalog, event)),
                        kelm::Utf16ToUtf8(catalog.SourceName(event.source))};
}

int SeverityOf(int32_t type) {
  if (type <= 0) return 5;
  if (type == 1) return 6;
  if (type == 2) return 4;
  return 3;
}

}  // namespace kelmlog
