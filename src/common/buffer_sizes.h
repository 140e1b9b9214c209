// The size of the library's fixed text buffers. Paths and names (the fields
// of the context, the database's and the report writer's paths, the lock's
// name), a loaded message template, a placeholder list and a database error
// message each hold 260 UTF-16 characters: 259 and the terminator, Windows'
// MAX_PATH. Every copy into one is bounded.
#pragma once

#include <cstdint>

namespace kelm {

constexpr int32_t kPathChars = 260;

}  // namespace kelm
