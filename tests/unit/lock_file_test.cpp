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
#include "support/special_files.h"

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

// What another account may do to the lock of a database: nothing. It can
// neither open the file (to hold it), nor remove or replace it, nor make
// the name first.
int TryAsAnotherAccount(void *state) {
  const fs::path &file = *static_cast<const fs::path *>(state);
  const fs::path squat = file.parent_path() / (file.filename().string() + ".squat");
  const std::pair<const fs::path *, const char *> opens[] = {{&file, "r+"}, {&file, "r"}, {&squat, "w"}};
  for (int i = 0; i < 3; ++i) {
    if (std::FILE *f = std::fopen(opens[i].first->string().c_str(), opens[i].second)) {
      std::fclose(f);
      return i + 1;
    }
  }
  return std::remove(file.string().c_str()) == 0 ? 4 : 0;
}

TEST_F(LockFile, OfADatabaseIsOutOfReachOfOtherAccounts) {
  test::ScratchFolder folder(u"lock-guarded");
  const std::u16string name = Utf8ToUtf16("Global\\kelm-test-" + token_);
  const std::u16string db = folder.File(u"kelmevent.db");
  platform::NamedLockHandle h = platform::OpenNamedLock(name.c_str(), db.c_str());
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(platform::AcquireNamedLock(h));
  const fs::perms owner = fs::perms::owner_read | fs::perms::owner_write;
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all, owner);  // the folder: 0755
  const int result = test::RunAsAnotherAccount(TryAsAnotherAccount, &file_, 10000);
  platform::ReleaseNamedLock(h);
  platform::CloseNamedLock(h);
  if (result == -3) GTEST_SKIP() << "needs root to act as another account";
  EXPECT_EQ(result, 0) << "1: opened it for writing, 2: for reading, 3: made a file beside it, 4: removed it";
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file_)));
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
