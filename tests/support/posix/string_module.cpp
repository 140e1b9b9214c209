/*
 * Writes the text from RcText in binary mode, byte for byte; a file that cannot be opened gives
 * false.
 */
#include <fstream>

#include "common/text.h"
#include "support/string_module.h"

namespace kelm::test {

bool WriteStringModule(const std::u16string &path, const StringList &strings) {
  std::ofstream out(Utf16ToUtf8(path), std::ios::binary | std::ios::trunc);
  const std::string text = RcText(strings);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out);
}

}  // namespace kelm::test
