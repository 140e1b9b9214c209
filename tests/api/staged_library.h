// Loads the built library from the build's staged folder, as a host does; its
// exports are resolved through the hosts' binder (api/export_table.h).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kelmevtlog.h"
#include "platform/modules.h"

namespace kelm::test {

// The staged folder beside the test program, with its trailing separator.
inline std::u16string StageDir() {
  std::u16string drive, dir;
  platform::SplitDriveDir(platform::ModuleFilePath(nullptr).c_str(), drive, dir);
  return drive + dir + u"stage" + platform::PathSeparator();
}

class StagedLibrary {
 public:
  explicit StagedLibrary(const std::u16string &folder = StageDir()) {
    module_ = platform::OpenLibrary((folder + platform::SharedLibraryFileName(u"kelmevtlog")).c_str());
  }
  ~StagedLibrary() { platform::CloseLibrary(module_); }
  StagedLibrary(const StagedLibrary &) = delete;
  StagedLibrary &operator=(const StagedLibrary &) = delete;

  bool loaded() const { return module_ != nullptr; }
  platform::ModuleHandle module() const { return module_; }

 private:
  platform::ModuleHandle module_ = nullptr;
};

}  // namespace kelm::test
