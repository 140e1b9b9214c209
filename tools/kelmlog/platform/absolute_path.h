// A path made whole against the current folder.
#pragma once

#include <string>

namespace kelm::platform {

// The path as it is when already absolute; else joined to the current
// folder (GetFullPathNameW, getcwd). The path as given when that fails.
std::u16string AbsolutePath(const std::u16string &path);

}  // namespace kelm::platform
