// A fresh, empty folder beside the test program for one test, removed with
// whatever files it holds when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/files.h"
#include "platform/modules.h"

namespace kelm::test {

class ScratchFolder {
 public:
  explicit ScratchFolder(const std::u16string &name) {
    std::u16string drive, dir;
    platform::SplitDriveDir(platform::ModuleFilePath(nullptr).c_str(), drive, dir);
    bare_ = drive + dir + u"scratch-" + name + SuiteSuffix();
    path_ = bare_ + platform::PathSeparator();
    Empty();  // left over from an interrupted run
    platform::RemoveFolder(bare_.c_str());
    created_ = platform::CreateFolder(bare_.c_str());
  }
  ~ScratchFolder() {
    Empty();
    platform::RemoveFolder(bare_.c_str());
  }
  ScratchFolder(const ScratchFolder &) = delete;
  ScratchFolder &operator=(const ScratchFolder &) = delete;

  bool created() const { return created_; }
  // The folder with its trailing separator, and without it.
  const std::u16string &path() const { return path_; }
  const std::u16string &bare() const { return bare_; }
  std::u16string File(const std::u16string &name) const { return path_ + name; }

  // The names in the folder, sorted.
  std::vector<std::u16string> Entries() const {
    std::vector<std::u16string> names = platform::FolderEntries(bare_.c_str());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Writes a file of the given bytes (replacing nothing: false if it exists).
  bool Put(const std::u16string &name, const std::string &bytes) const {
    platform::NewFile file(File(name).c_str());
    return file.ok() && file.Write(bytes.data(), bytes.size());
  }

  std::string Read(const std::u16string &name) const {
    std::string bytes;
    platform::ReadWholeFile(File(name).c_str(), bytes);
    return bytes;
  }

 private:
  // The running suite's name: suites of one fixture run side by side, each
  // in a program run of its own, and never share a folder.
  static std::u16string SuiteSuffix() {
    const ::testing::TestSuite *suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    if (!suite) return u"";
    std::u16string name = u"-" + Utf8ToUtf16(suite->name());
    std::replace(name.begin(), name.end(), u'/', u'-');  // Prefix/Suite
    return name;
  }
  // Removes the files and folders inside, with what they hold.
  void Empty() const { EmptyFolder(bare_); }
  static void EmptyFolder(const std::u16string &folder) {
    for (const std::u16string &name : platform::FolderEntries(folder.c_str())) {
      std::u16string p = folder + platform::PathSeparator() + name;
      platform::ClearReadOnly(p.c_str());
      if (platform::DeleteFileAt(p.c_str())) continue;
      EmptyFolder(p);
      platform::RemoveFolder(p.c_str());
    }
  }

  std::u16string bare_, path_;
  bool created_ = false;
};

}  // namespace kelm::test
