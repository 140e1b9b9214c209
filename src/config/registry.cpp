#include "config/registry.h"

#include "platform/registry.h"

namespace kelm {

// Only HKEY_LOCAL_MACHINE exists for us, so the root selects nothing.
int32_t ReadRegistryValue(RegistryRoot, const WChar *subkey, const WChar *valueName, void *data,
                          uint32_t *size) {
  return platform::RegistryQueryValue(subkey, valueName, data, size);
}

int32_t ReadRegistryDword(RegistryRoot root, const WChar *subkey, const WChar *valueName,
                          void *data) {
  uint32_t size = 4;
  return ReadRegistryValue(root, subkey, valueName, data, &size);
}

}  // namespace kelm
