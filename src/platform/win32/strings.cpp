// Modules with numbered strings on Windows: resource-only DLLs.
#include <windows.h>

#include "platform/strings.h"
#include "platform/win32/wide.h"

namespace kelm::platform {

StringModule LoadStringModule(const WChar *path, bool asDataFile) {
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (asDataFile) return LoadLibraryExW(ToWide(path), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  return LoadLibraryW(ToWide(path));
}

void FreeStringModule(StringModule module) {
  if (module) FreeLibrary(static_cast<HMODULE>(module));
}

int LoadModuleString(StringModule module, uint32_t id, WChar *buffer, int capacity) {
  // A capacity of 0 would make LoadStringW store a pointer into the buffer.
  if (!module || !buffer || capacity < 1) return 0;
  return LoadStringW(static_cast<HMODULE>(module), id, ToWide(buffer), capacity);
}

int32_t LastError() { return static_cast<int32_t>(GetLastError()); }

}  // namespace kelm::platform
