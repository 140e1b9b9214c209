// libFuzzer: the .rc string-table reader on any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/emulated/string_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kelm::platform::RcStringMap strings;
  // A string of exactly kMaxRcStringUnits units passes and one unit more traps. After a failed
  // parse the map is not looked at, whatever it holds.
  if (kelm::platform::ParseRcStringTable(std::string_view(reinterpret_cast<const char *>(data), size), strings))
    for (const auto &entry : strings)
      if (entry.second.size() > kelm::platform::kMaxRcStringUnits) __builtin_trap();
  return 0;
}
