// Loading libraries and finding the library's own file.
#pragma once

#include <string>

#include "common/text.h"

namespace kelm::platform {

// An opaque module handle; null when none.
using ModuleHandle = void *;

// The library's own module, set at process attach.
ModuleHandle LibraryModule();

// Keeps the library's own module loaded while a writer thread of it exists:
// each pin is one more reference to the module, each unpin gives one back.
// A host that unloads the library with a context still open therefore
// leaves it loaded, with its writer storing what was queued. Unpin runs
// in a caller's thread that is inside the library through the host's own
// reference, never as the last reference from a thread of ours.
void PinLibrary();
void UnpinLibrary();

// Full path of a module's file (null: the host program). Empty on failure.
std::u16string ModuleFilePath(ModuleHandle module);

// Splits a path into drive and directory: the directory keeps its trailing
// separator; on POSIX the drive is always empty.
void SplitDriveDir(const WChar *path, std::u16string &drive, std::u16string &dir);

// The file name of a shared library of ours: kelmevtlog.dll on Windows,
// libkelmevtlog.so on POSIX.
std::u16string SharedLibraryFileName(std::u16string_view base);

// The file name of the SQLite library that lies beside ours: sqlite3.dll on
// Windows, libsqlite3.so.0 on POSIX.
std::u16string SqliteLibraryFileName();

// The path separator of this platform: '\' on Windows, '/' on POSIX.
WChar PathSeparator();

// Loads a library (a full path is used as given) and resolves its symbols.
ModuleHandle OpenLibrary(const WChar *path);
void CloseLibrary(ModuleHandle module);
void *FindSymbol(ModuleHandle module, const char *name);

// Resolves one symbol into a typed function pointer; false when the module
// lacks it.
template <class Fn>
bool ResolveSymbol(ModuleHandle module, const char *name, Fn &fn) {
  fn = reinterpret_cast<Fn>(FindSymbol(module, name));
  return fn != nullptr;
}

}  // namespace kelm::platform
