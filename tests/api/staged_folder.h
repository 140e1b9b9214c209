// A case's own installation: a fresh temporary folder holding a copy of the
// built library and whatever the case puts beside it (the sample text table
// and message modules from the build's staged folder, text tables and modules
// written at run time, INI files), a private registry, and the library loaded
// from that folder as a host loads it.
//
//   StagedFolder folder;
//   folder.AddSampleInstallation();             // txtres.dll, evviewres.dll, modules
//   folder.WriteTextTable(SampleTextTable({{u"#REGMASTERKEY", key}}));
//   folder.registry().SetString(key, u"DataDirectory", path);
//   ExportTable exports; BindExports(folder.library().module(), exports);
//
// On Windows the registry is Wine's, one per prefix: keep a case's keys under
// registry().Root() (a text table written per case can name them), and keep
// cases that must use fixed key paths in one test program, run serially.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"
#include "platform/modules.h"
#include "platform/strings.h"
#include "staged_library.h"
#include "support/string_module.h"
#include "support/temp_folder.h"
#include "support/test_registry.h"

namespace kelm::test {

// The message modules of the sample installation, as the build stages them.
inline const std::vector<std::u16string> &SampleModules() {
  static const std::vector<std::u16string> names = {
      u"evviewres.dll", u"kelmscanmsg.dll", u"kelmguardmsg.dll", u"kelmupdmsg.dll",
      u"kelmfwmsg.dll", u"kelmmailmsg.dll", u"kelmschedmsg.dll"};
  return names;
}

// The strings 1, 2, ... of a module, up to the first missing one.
inline StringList ReadStrings(const std::u16string &path) {
  StringList strings;
  platform::StringModule module = platform::LoadStringModule(path.c_str(), true);
  if (!module) return strings;
  WChar buf[4096];
  for (uint16_t id = 1; id < 65535; ++id) {
    int n = platform::LoadModuleString(module, id, buf, 4096);
    if (n <= 0) break;
    strings.push_back({id, std::u16string(buf, static_cast<size_t>(n))});
  }
  platform::FreeStringModule(module);
  return strings;
}

// The key of a text-table string prefix$key$value (empty without two '$').
inline std::u16string TextKey(const std::u16string &entry) {
  size_t first = entry.find(u'$');
  if (first == std::u16string::npos) return {};
  size_t second = entry.find(u'$', first + 1);
  if (second == std::u16string::npos) return {};
  return entry.substr(first + 1, second - first - 1);
}

// The value of a key in a text-table string list (empty when absent).
inline std::u16string TextValue(const StringList &table, const std::u16string &key) {
  for (auto it = table.rbegin(); it != table.rend(); ++it) {
    if (TextKey(it->second) != key) continue;
    size_t second = it->second.find(u'$', it->second.find(u'$') + 1);
    return it->second.substr(second + 1);
  }
  return {};
}

// Changes of a text table: a key with its new value, or with kRemoveKey to
// remove the key. A new key is added after the last number, so that the
// numbering stays without gaps.
using TextChanges = std::vector<std::pair<std::u16string, std::optional<std::u16string>>>;
inline const std::optional<std::u16string> kRemoveKey;

inline StringList ChangeTextTable(StringList table, const TextChanges &changes) {
  for (const auto &[key, value] : changes) {
    bool found = false;
    for (auto it = table.begin(); it != table.end();) {
      if (TextKey(it->second) != key) {
        ++it;
        continue;
      }
      found = true;
      if (!value) {
        it = table.erase(it);
        continue;
      }
      it->second = u"T$" + key + u"$" + *value;
      ++it;
    }
    if (!found && value) table.push_back({0, u"T$" + key + u"$" + *value});
  }
  for (size_t i = 0; i < table.size(); ++i) table[i].first = static_cast<uint16_t>(i + 1);
  return table;
}

// The text table of the sample installation (txtres.rc), with changes.
inline StringList SampleTextTable(const TextChanges &changes = {}) {
  return ChangeTextTable(ReadStrings(StageDir() + u"txtres.dll"), changes);
}

class StagedFolder {
 public:
  StagedFolder() {
    EXPECT_TRUE(folder_.ok());
    EXPECT_TRUE(Copy(StageDir() + LibraryFileName(), LibraryFileName()));
  }
  ~StagedFolder() { library_.reset(); }  // unloaded before the folder goes
  StagedFolder(const StagedFolder &) = delete;
  StagedFolder &operator=(const StagedFolder &) = delete;

  // The folder, with its trailing separator.
  std::u16string Dir() const { return folder_.Dir(); }
  std::u16string File(const std::u16string &name) const { return folder_.File(name); }
  TestRegistry &registry() { return registry_; }

  // Copies a file of the build's staged folder (txtres.dll, kelmscanmsg.dll...).
  bool AddFromStage(const std::u16string &name) { return Copy(StageDir() + name, name); }
  // The sample text table and all message modules.
  bool AddSampleInstallation() {
    bool ok = AddFromStage(u"txtres.dll");
    for (const auto &name : SampleModules()) ok = AddFromStage(name) && ok;
    return ok;
  }
  // The SQLite library that the build stages (sqlite3.dll or libsqlite3.so.0).
  bool AddSqliteLibrary() {
    bool any = false;
    for (const char16_t *name : {u"sqlite3.dll", u"libsqlite3.so.0"})
      if (std::filesystem::exists(std::filesystem::path(StageDir() + name)))
        any = Copy(StageDir() + name, name) || any;
    return any;
  }
  bool WriteTextTable(const StringList &strings) { return WriteModule(u"txtres.dll", strings); }
  bool WriteModule(const std::u16string &name, const StringList &strings) {
    return WriteStringModule(File(name), strings);
  }
  bool WriteFile(const std::u16string &name, const std::string &bytes) { return folder_.Write(name, bytes); }

  // The library loaded from this folder (on first use).
  StagedLibrary &library() {
    if (!library_) library_ = std::make_unique<StagedLibrary>(Dir());
    EXPECT_TRUE(library_->loaded());
    return *library_;
  }

  static std::u16string LibraryFileName() { return platform::SharedLibraryFileName(u"kelmevtlog"); }

 private:
  bool Copy(const std::u16string &from, const std::u16string &name) {
    std::error_code ec;
    std::filesystem::copy_file(std::filesystem::path(from), folder_.path() / std::filesystem::path(name),
                               std::filesystem::copy_options::overwrite_existing, ec);
    return !ec;
  }

  TestRegistry registry_;
  TempFolder folder_;
  std::unique_ptr<StagedLibrary> library_;
};

}  // namespace kelm::test
