// The first bytes of a file, to tell what it holds before it is opened as a
// database.
#pragma once

#include <cstddef>
#include <string>

#include "common/text.h"

namespace kelm::platform {

// Up to count bytes from the start of a regular file, opened for reading
// only; false when it cannot be read.
bool ReadFileStart(const WChar *path, size_t count, std::string &bytes);

}  // namespace kelm::platform
