// The lock file behind a named lock on POSIX: its name and mode, and the
// files it refuses to lock. Windows has a named mutex instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/lock.h"
#include "platform/modules.h"
#include "process_helpers.h"
#include "scratch_folder.h"

namespace kelm {
namespace {

namespace fs = std::filesystem;

class LockFile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (platform::PathSeparator() != u'/') GTEST_SKIP() << "lock files are the POSIX form; Windows uses a named mutex";
    const char *dir = std::getenv("KELMEVTLOG_LOCK_DIR");
    if (!dir || !*dir) GTEST_SKIP() << "needs KELMEVTLOG_LOCK_DIR, as ctest sets it";
    token_ = test::UniqueToken();
    file_ = fs::path(dir) / ("kelmevtlog-Global-kelm-test-" + token_ + ".lock");
  }
  void TearDown() override {
    std::error_code ignored;
    if (!file_.empty()) fs::remove(file_, ignored);
  }

  // Opens the lock and tries to take it; true when taken (and released).
  bool TakeOnce() {
    std::u16string name = Utf8ToUtf16("Global\\kelm-test-" + token_);
    platform::NamedLockHandle h = platform::OpenNamedLock(name.c_str());
    if (!h) return false;
    bool taken = platform::AcquireNamedLock(h);
    if (taken) platform::ReleaseNamedLock(h);
    platform::CloseNamedLock(h);
    return taken;
  }

  std::string token_;
  fs::path file_;
};

TEST_F(LockFile, IsNamedAfterTheLockAndOpenToEveryAccount) {
  ASSERT_TRUE(TakeOnce());
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(file_)));
  const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                       fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all, rw);
  EXPECT_TRUE(TakeOnce());  // an existing file is used again
}

TEST_F(LockFile, RefusesASymbolicLink) {
  test::ScratchFolder folder(u"lock-symlink");
  const fs::path target = folder.File(u"target");
  std::ofstream(target) << "x";
  fs::create_symlink(target, file_);
  EXPECT_FALSE(TakeOnce());
}

TEST_F(LockFile, RefusesAFileWithASecondName) {
  test::ScratchFolder folder(u"lock-hardlink");
  const fs::path other = folder.File(u"other");
  std::ofstream(other) << "x";
  fs::create_hard_link(other, file_);
  EXPECT_FALSE(TakeOnce());
}

TEST_F(LockFile, RefusesAFolder) {
  fs::create_directory(file_);
  EXPECT_FALSE(TakeOnce());
}

}  // namespace
}  // namespace kelm
