// Modules with numbered strings: the text table and the message modules.
// Windows: resource-only DLLs and LoadStringW. POSIX: the module file is the
// .rc text (a STRINGTABLE block of `id, "text"` lines with windres' escapes),
// parsed at load.
#pragma once

#include <cstdint>

#include "common/text.h"

namespace kelm::platform {

using StringModule = void *;

// Loads a module as a data file (asDataFile) or as an ordinary module. Null on
// failure; LastError() then tells why.
StringModule LoadStringModule(const WChar *path, bool asDataFile);
void FreeStringModule(StringModule module);

// LoadStringW semantics: copies at most capacity - 1 characters and a
// terminator; returns the count copied, 0 when missing or empty.
int LoadModuleString(StringModule module, uint32_t id, WChar *buffer, int capacity);

// The platform's last error code (Windows numbering on both sides).
int32_t LastError();

}  // namespace kelm::platform
