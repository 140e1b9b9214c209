// Random bytes from the system's cryptographic source, for secrets that
// must not be guessed (the web server's token).
#pragma once

#include <cstddef>

namespace kelm::platform {

// Fills size bytes at data; false when the source cannot be read.
bool RandomBytes(void *data, size_t size);

}  // namespace kelm::platform
