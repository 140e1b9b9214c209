// The registry readers of the settings and the report writer.
#pragma once

#include <cstdint>

#include "common/text.h"

namespace kelm {

// The only root the library reads.
enum class RegistryRoot { LocalMachine };

// Reads one value of root\subkey into data (size in bytes, in and out).
// Returns the platform's error code, 0 for success.
int32_t ReadRegistryValue(RegistryRoot root, const WChar *subkey, const WChar *valueName,
                          void *data, uint32_t *size);
// The same with a byte size of 4; a longer value fails.
int32_t ReadRegistryDword(RegistryRoot root, const WChar *subkey, const WChar *valueName,
                          void *data);

}  // namespace kelm
