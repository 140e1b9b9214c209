// Modules of numbered strings written by a test at run time: the .rc text on
// POSIX; on Windows a resource-only DLL, made from a template module built by
// windres (its strings replaced through the resource-update API).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelm::test {

using StringList = std::vector<std::pair<uint16_t, std::u16string>>;

// The folder of the modules that the build made from tests/data, with its
// trailing separator: testdata beside the test program.
std::u16string TestDataModuleDir();

// Writes the strings as a module file at path (replacing it).
bool WriteStringModule(const std::u16string &path, const StringList &strings);

// The .rc text of a string list (every unit outside printable ASCII as an
// escape in an L"..." string, so that any UTF-16 content survives).
std::string RcText(const StringList &strings);

}  // namespace kelm::test
