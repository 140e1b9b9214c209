// The test host program (tests/helpers/kelm_event_host.cpp) copied into a
// case's installation under a name of the case's choosing, and the database's
// named lock held by the test itself.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/database.h"
#include "event_log.h"
#include "platform/lock.h"
#include "support/host_process.h"

namespace kelm::test {

// The host program beside the test program.
inline std::u16string HostProgramPath() {
  std::filesystem::path self(platform::ModuleFilePath(nullptr));
  return (self.parent_path() / ("kelm_event_host" + self.extension().string())).u16string();
}

// Copies the host program into the folder under `name`; its full path.
inline std::u16string StageHost(StagedFolder &folder, const std::u16string &name) {
  std::error_code ec;
  std::filesystem::copy_file(std::filesystem::path(HostProgramPath()), std::filesystem::path(folder.File(name)),
                             std::filesystem::copy_options::overwrite_existing, ec);
  EXPECT_FALSE(ec) << ec.message();
  return folder.File(name);
}

// Exit codes of the host program.
constexpr int kHostSynchronous = 10;
constexpr int kHostAsynchronous = 11;

// The database's cross-process lock, taken by this thread through a handle of
// its own: the library's writers and other processes wait meanwhile.
class HeldDatabaseLock {
 public:
  HeldDatabaseLock() {
    WChar name[kPathChars] = {};
    MakeMutexName(kDbMutexBaseName, name, kPathChars);
    lock_ = platform::OpenNamedLock(name);
    held_ = lock_ && platform::AcquireNamedLock(lock_);
  }
  ~HeldDatabaseLock() { Release(); }
  HeldDatabaseLock(const HeldDatabaseLock &) = delete;
  HeldDatabaseLock &operator=(const HeldDatabaseLock &) = delete;

  bool held() const { return held_; }
  void Release() {
    if (held_) platform::ReleaseNamedLock(lock_);
    held_ = false;
    platform::CloseNamedLock(lock_);
    lock_ = nullptr;
  }

 private:
  platform::NamedLockHandle lock_ = nullptr;
  bool held_ = false;
};

}  // namespace kelm::test
