// libFuzzer: placeholder analysis of message templates, against a plain model
// of its rules. Input: a first byte that chooses the encoding of the rest
// (even: UTF-8, odd: UTF-16 units, low byte first), then the template. The
// same input then drives the per-context cache of lists through a sequence
// of message numbers and modules taken from its bytes; every answer must be
// the one a fresh analysis gives.
#include <string>

#include "fuzz_input.h"
#include "write/placeholder_cache.h"
#include "write/placeholders.h"

namespace {

using kelm::fuzz::Buffer;

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The inserts %1, %2, ... found as plain substrings of the wrapped template,
// gaps of up to five numbers bridged by "empty", six missing in a row ending
// the search.
std::u16string ModelPrimary(const std::u16string &wrapped) {
  std::u16string list, pending;
  int misses = 0;
  for (int n = 1;; ++n) {
    size_t p = wrapped.find(u"%" + kelm::Utf8ToUtf16(std::to_string(n)));
    if (p == std::u16string::npos) {
      pending += u"empty|";
      if (++misses > 5) break;
      continue;
    }
    size_t length = 1;
    if (wrapped[p + 2] == u'!') {
      size_t close = wrapped.find(u'!', p + 3);
      length = close == std::u16string::npos ? 0 : close - p;
    } else if (IsDigit(wrapped[p + 2])) {
      length = 2;
    }
    list += pending;
    pending.clear();
    misses = 0;
    list += wrapped.substr(p, length + 1) + u"|";
  }
  return list;
}

std::u16string ModelPairs(const std::u16string &wrapped) {
  std::u16string list;
  for (size_t p = wrapped.find(u'%'); p != std::u16string::npos; p = wrapped.find(u'%', p + 1))
    list += wrapped.substr(p, 2) + u"|";
  return list;
}

template <class Analysis>
void Check(Analysis analysis, const std::u16string &templateText, const std::u16string &want) {
  const size_t capacities[] = {1, 2, 7, kelm::kPlaceholderListChars};
  for (size_t capacity : capacities) {
    Buffer list(capacity);
    analysis(templateText.c_str(), list.get(), capacity);
    KELM_FUZZ_CHECK(list.Terminated());
    KELM_FUZZ_CHECK(list.Text() == want.substr(0, capacity - 1));
  }
}

// The templates of the cache's modules: message n of module m is the input's
// template from character (n + m) % 8 on; every ninth message is missing.
std::u16string cacheTemplate;

bool LoadFromInput(kelm::platform::StringModule module, int32_t messageId, kelm::WChar *out, size_t capacity) {
  if (messageId % 9 == 0) return false;
  const size_t from = (static_cast<size_t>(messageId) + reinterpret_cast<uintptr_t>(module)) % 8;
  const std::u16string text = from < cacheTemplate.size() ? cacheTemplate.substr(from) : u"";
  kelm::PlaceholdersOfTemplate(text.c_str(), out, capacity);
  return true;
}

void CheckCache(std::string_view steps) {
  kelm::PlaceholderCache cache(LoadFromInput);
  for (unsigned char step : steps) {
    if (step == 0xFF) {
      cache.Clear();
      continue;
    }
    // Numbers that share the cache's slots, from two modules.
    const auto messageId = static_cast<int32_t>(1 + (step & 0x7F) * 97 % 700);
    const auto module = reinterpret_cast<kelm::platform::StringModule>(static_cast<uintptr_t>(1 + (step >> 7)));
    kelm::WChar want[kelm::kPlaceholderListChars];
    const bool found = LoadFromInput(module, messageId, want, kelm::kPlaceholderListChars);
    Buffer scratch(kelm::kPlaceholderListChars);
    const kelm::WChar *got = cache.Find(module, messageId, scratch.get());
    KELM_FUZZ_CHECK((got != nullptr) == found);
    KELM_FUZZ_CHECK(!got || std::u16string(got) == want);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  std::string_view bytes = kelm::fuzz::Bytes(data + 1, size - 1);
  std::u16string text = data[0] % 2 ? kelm::fuzz::Utf16Le(bytes) : kelm::Utf8ToUtf16(bytes);
  // A template arrives as at most 259 characters.
  const std::u16string loaded = kelm::fuzz::UpToZero(text).substr(0, kelm::kTemplateChars - 1);
  const std::u16string wrapped = u"XX" + loaded + u"XX";

  const std::u16string primary = ModelPrimary(wrapped).substr(0, kelm::kPlaceholderListChars - 1);
  const std::u16string pairs = ModelPairs(wrapped).substr(0, kelm::kPlaceholderListChars - 1);
  Check(kelm::PrimaryPlaceholders, text, primary);
  Check(kelm::PercentPairs, text, pairs);
  Check(kelm::PlaceholdersOfTemplate, text, primary.empty() ? pairs : primary);

  Buffer list(kelm::kPlaceholderListChars);
  kelm::PlaceholdersOfTemplate(text.c_str(), list.get(), list.size());
  KELM_FUZZ_CHECK(kelm::HasPercentSign(list.get()) == (loaded.find(u'%') != std::u16string::npos));
  KELM_FUZZ_CHECK(kelm::HasFirstInsert(list.get()) == (list.Text().find(u"%1") != std::u16string::npos));

  cacheTemplate = text;
  CheckCache(bytes);
  return 0;
}
