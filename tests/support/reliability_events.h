// The events that the soak and crash tests write (tests/helpers/
// kelm_reliability_worker.cpp) and check: message 950 of source 100 with four
// inserts, the writer's tag, the event's number, a payload made from both and
// whether the limits process may remove it.
#pragma once

#include <string>

#include "common/text.h"

namespace kelm::test {

constexpr int kReliabilityMessage = 950;
constexpr const char16_t *kReliabilityTemplate = u"Event %1 number %2 of %3: %4";

// Text of a length that varies with the number and the tag, with apostrophes
// in it, and every 50th one longer than the library's fixed statement buffer.
inline std::u16string ReliabilityPayload(const std::string &tag, int seq) {
  std::string text = "p" + std::to_string(seq) + ":" + tag + ":";
  const size_t filler = seq % 50 == 49 ? 1500 : static_cast<size_t>((seq * 37 + static_cast<int>(tag.size()) * 11) % 300);
  const std::string unit = "ab'c ";
  for (size_t i = 0; i < filler; ++i) text += unit[i % unit.size()];
  return Utf8ToUtf16(text);
}

// The payload as it is stored: every apostrophe becomes a quotation mark.
inline std::u16string StoredPayload(const std::string &tag, int seq) {
  std::u16string text = ReliabilityPayload(tag, seq);
  for (char16_t &c : text)
    if (c == u'\'') c = u'"';
  return text;
}

inline const char16_t *ReliabilityKind(int seq) { return seq % 5 == 4 ? u"removable" : u"keep"; }

}  // namespace kelm::test
