// libFuzzer: the .reg reader on any bytes, for a few keys and value names.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/emulated/registry_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::u16string text =
      kelm::platform::DecodeTextFile(std::string_view(reinterpret_cast<const char *>(data), size));
  for (const char16_t *key : {u"", u"A", u"A\\b"})
    for (const char16_t *name : {u"v", u""}) {
      auto r = kelm::platform::LookupRegistryFile(text, key, name);
      if (r.valueExists && !r.keyExists) __builtin_trap();
    }
  return 0;
}
