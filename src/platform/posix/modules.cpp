#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/modules.h"

namespace kelm::platform {
namespace {

ModuleHandle libraryModule = nullptr;

// Process attach: remember our own module (its load address), found through
// the address of a function of ours.
__attribute__((constructor)) void OnProcessAttach() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&OnProcessAttach), &info)) libraryModule = info.dli_fbase;
}

std::string OwnFilePath() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void *>(&OnProcessAttach), &info) || !info.dli_fname) return {};
  return info.dli_fname;
}

// The file that a path names, links resolved (the path as given when that
// fails): the library's companions lie beside its file, not beside a link to
// it such as a soname link in the system's library folder.
std::string ResolvedPath(const std::string &path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::u16string HostProgramPath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return Utf8ToUtf16(std::string_view(buf, static_cast<size_t>(n)));
}

}  // namespace

ModuleHandle LibraryModule() { return libraryModule; }

// RTLD_NOLOAD: the module that is already loaded, one reference more. Only
// references that were taken are given back.
static std::atomic<int> pins{0};
static void *pinnedSelf = nullptr;

void PinLibrary() {
  const std::string path = OwnFilePath();
  void *self = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!self) return;
  pinnedSelf = self;
  ++pins;
}

void UnpinLibrary() {
  int held = pins.load();
  while (held > 0 && !pins.compare_exchange_weak(held, held - 1)) {
  }
  if (held > 0) dlclose(pinnedSelf);
}

std::u16string ModuleFilePath(ModuleHandle module) {
  if (!module) return HostProgramPath();
  if (module == libraryModule) {
    std::string path = OwnFilePath();
    // The core linked into a program reports the program's name as invoked.
    if (path.empty() || path[0] != '/') return HostProgramPath();
    return Utf8ToUtf16(ResolvedPath(path));
  }
  link_map *map = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name)
    return Utf8ToUtf16(map->l_name);
  return {};
}

void SplitDriveDir(const WChar *path, std::u16string &drive, std::u16string &dir) {
  drive.clear();
  const WChar *last = WFindLastChar(path, u'/');
  dir = last ? std::u16string(path, static_cast<size_t>(last - path) + 1) : std::u16string();
}

std::u16string SharedLibraryFileName(std::u16string_view base) { return u"lib" + std::u16string(base) + u".so"; }

WChar PathSeparator() { return u'/'; }

ModuleHandle OpenLibrary(const WChar *path) {
  if (!path || !*path) return nullptr;
  std::string narrow = Utf16ToUtf8(path);
  // A bare name would be searched on the library path; keep it relative to
  // the working directory instead, as a path of ours always is.
  if (narrow.find('/') == std::string::npos) narrow = "./" + narrow;
  return dlopen(narrow.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void CloseLibrary(ModuleHandle module) {
  if (module) dlclose(module);
}

void *FindSymbol(ModuleHandle module, const char *name) {
  return module ? dlsym(module, name) : nullptr;
}

}  // namespace kelm::platform
