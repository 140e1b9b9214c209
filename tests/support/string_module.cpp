/*
 * Finds the folder of the built test modules from the program's own path, and turns a string list
 * into the text of one STRINGTABLE.
 */
#include "support/string_module.h"

#include <cstdio>

#include "platform/modules.h"

namespace kelm::test {

std::u16string TestDataModuleDir() {
  std::u16string drive, dir;
  platform::SplitDriveDir(platform::ModuleFilePath(nullptr).c_str(), drive, dir);
  return drive + dir + u"testdata" + platform::PathSeparator();
}

std::string RcText(const StringList &strings) {
  std::string out = "STRINGTABLE\nBEGIN\n";
  char buf[16];
  for (const auto &[id, text] : strings) {
    std::snprintf(buf, sizeof buf, "  %u, L\"", static_cast<unsigned>(id));
    out += buf;
    for (char16_t ch : text) {
      // Quotation marks and backslashes are escaped too, as they would end the string or start an
      // escape. Each UTF-16 unit is written alone with four digits: U+00E9 becomes \x00e9, and a
      // surrogate pair becomes two escapes.
      if (ch >= 0x20 && ch < 0x7F && ch != u'"' && ch != u'\\') {
        out.push_back(static_cast<char>(ch));
      } else {
        std::snprintf(buf, sizeof buf, "\\x%04x", static_cast<unsigned>(ch));
        out += buf;
      }
    }
    out += "\"\n";
  }
  return out + "END\n";
}

}  // namespace kelm::test
