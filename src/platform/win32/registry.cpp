/*
 * Reads values and probes for keys under HKEY_LOCAL_MACHINE, with a Key object for each call that
 * closes the key on every return path.
 */
#include <windows.h>

#include "platform/registry.h"
#include "platform/win32/wide.h"

namespace kelm::platform {
namespace {

// An open registry key, closed with its owner.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key &) = delete;
  Key &operator=(const Key &) = delete;
  LONG Open(const WChar *subkey, REGSAM access) {
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, ToWide(subkey), 0, access, &key_);
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

// Returns the Win32 error code, 0 for success. On entry size holds the room in data in bytes, on
// return the bytes stored or needed; null data asks for the size alone.
int32_t RegistryQueryValue(const WChar *subkey, const WChar *valueName, void *data,
                           uint32_t *size) {
  static_assert(sizeof(DWORD) == sizeof(uint32_t), "DWORD is 32 bits");
  Key key;
  LONG error = key.Open(subkey, KEY_READ);
  if (error != ERROR_SUCCESS) return error;
  return RegQueryValueExW(key.get(), ToWide(valueName), nullptr, nullptr,
                          static_cast<BYTE *>(data), reinterpret_cast<DWORD *>(size));
}

bool RegistryKeyOpens(const WChar *subkey) {
  Key key;
  return key.Open(subkey, KEY_QUERY_VALUE) == ERROR_SUCCESS;
}

}  // namespace kelm::platform
