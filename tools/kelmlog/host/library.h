// The event logger library, loaded at run time from a folder as the suite's
// programs load it, with the exports that kelmlog calls resolved by name.
#pragma once

#include <string>

#include "api/export_table.h"
#include "kelmevtlog.h"
#include "platform/modules.h"

namespace kelmlog {

// The exports, from the one binder of the hosts.
using LibraryApi = kelm::ExportTable;

class Library {
 public:
  // Loads the library file of this platform from folder (which ends with a
  // separator). Throws Failure when it cannot be loaded or lacks an export.
  explicit Library(const std::u16string &folder);
  ~Library();
  Library(const Library &) = delete;
  Library &operator=(const Library &) = delete;

  const LibraryApi &api() const { return api_; }
  const std::u16string &folder() const { return folder_; }

  // The library's message for a result code, or a neutral text for a code
  // without one.
  std::string Message(int32_t code) const;

 private:
  std::u16string folder_;
  kelm::platform::ModuleHandle module_ = nullptr;
  LibraryApi api_;
};

// kelmlog's own folder, with its trailing separator.
std::u16string ProgramFolder();

// A folder given on the command line, with a trailing separator added when
// it lacks one.
std::u16string AsFolder(const std::u16string &path);

}  // namespace kelmlog
