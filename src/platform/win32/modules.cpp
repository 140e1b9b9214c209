/*
 * Keeps the library's own module handle and wraps the loader's calls for paths, loading and
 * symbols. DllMain stores the handle at process attach, and LibraryModule returns null until then.
 * PinLibrary and UnpinLibrary share one atomic count, which ties each reference given back to one
 * that was taken.
 */
#include <windows.h>

#include <atomic>

#include "platform/modules.h"
#include "platform/win32/wide.h"

namespace kelm::platform {
namespace {
ModuleHandle libraryModule = nullptr;
}  // namespace

// Process attach: remember our own module handle.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) libraryModule = instance;
  return TRUE;
}

ModuleHandle LibraryModule() { return libraryModule; }

// A reference through an address of ours; only references that were taken
// are given back.
static std::atomic<int> pins{0};

void PinLibrary() {
  HMODULE self = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&PinLibrary), &self))
    ++pins;
}

void UnpinLibrary() {
  int held = pins.load();
  // A failed exchange reloads held, so when two threads unpin at a count of 1, one takes it and
  // the other sees 0 and stops.
  while (held > 0 && !pins.compare_exchange_weak(held, held - 1)) {
  }
  HMODULE self = nullptr;
  // The lookup must leave the count unchanged: a reference added here would be the one FreeLibrary
  // drops, and the pin would stay.
  if (held > 0 && GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                     reinterpret_cast<LPCWSTR>(&PinLibrary), &self))
    FreeLibrary(self);
}

std::u16string ModuleFilePath(ModuleHandle module) {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(static_cast<HMODULE>(module), buf, MAX_PATH);
  // A result of MAX_PATH means the path was cut, so it gives an empty string as a failure does.
  if (n == 0 || n >= MAX_PATH) return {};
  return std::u16string(FromWide(buf), n);
}

void SplitDriveDir(const WChar *path, std::u16string &drive, std::u16string &dir) {
  wchar_t d[_MAX_DRIVE] = {}, p[_MAX_DIR] = {};
  drive.clear();
  dir.clear();
  if (!path) return;
  if (_wsplitpath_s(ToWide(path), d, _MAX_DRIVE, p, _MAX_DIR, nullptr, 0, nullptr, 0) != 0) return;
  drive = FromWide(d);
  dir = FromWide(p);
}

std::u16string SharedLibraryFileName(std::u16string_view base) { return std::u16string(base) + u".dll"; }

WChar PathSeparator() { return u'\\'; }

ModuleHandle OpenLibrary(const WChar *path) {
  if (!path || !*path) return nullptr;
  return LoadLibraryW(ToWide(path));
}

void CloseLibrary(ModuleHandle module) {
  if (module) FreeLibrary(static_cast<HMODULE>(module));
}

void *FindSymbol(ModuleHandle module, const char *name) {
  return module ? reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name))
                : nullptr;
}

}  // namespace kelm::platform
