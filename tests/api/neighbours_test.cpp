// What other programs and accounts leave beside the library: a database path
// that names no regular file, an INI file that never ends, and a lock that
// someone else could take, replace or break. Each is refused with a code
// (or, for the INI file, read as missing) and nothing of it is replaced.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "event_log.h"
#include "support/special_files.h"

namespace kelm::test {
namespace {

namespace fs = std::filesystem;

class Neighbours : public EventLogTest {
 protected:
  // Init, the database path, Open4: its result; the context is closed at
  // the end.
  int32_t OpenAt(const std::u16string &dbPath) {
    opened.push_back(nullptr);
    EXPECT_EQ(api.init(&opened.back(), 100, 0), EDBERR_OK);
    EXPECT_EQ(api.setConfig(opened.back(), Api(u"set eventdb:" + dbPath)), EDBERR_OK);
    return api.open4(opened.back());
  }
  static bool Skip(const char *what) {
    std::printf("[ SKIPPED  ] %s: this platform or account cannot make one\n", what);
    return true;
  }
};

// A device, a FIFO or a folder at the database's name, or at its journal's:
// "No write access to database", and the node stays as it was (a device node
// used to be taken for a foreign file, unlinked and replaced).
TEST_F(Neighbours, DatabasePathThatIsNoRegularFileIsRefusedAndKept) {
  struct Case {
    const char *what;
    std::optional<SpecialFile> special;  // none: a folder
    bool atJournal;
  };
  const Case cases[] = {{"null device", SpecialFile::NullDevice, false},
                        {"FIFO", SpecialFile::Fifo, false},
                        {"FIFO as the journal", SpecialFile::Fifo, true},
                        {"folder", std::nullopt, false}};
  ASSERT_TRUE(platform::CreateFolder(DbFolder().c_str()));
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string db = DbFolder() + Sep() + u"case" + Utf8ToUtf16(std::to_string(n++)) + u".db";
    const std::u16string node = c.atJournal ? db + u"-journal" : db;
    if (c.special ? !MakeSpecialFile(*c.special, node) : !platform::CreateFolder(node.c_str())) {
      Skip(c.what);
      continue;
    }
    EXPECT_EQ(OpenAt(db), EDBERR_NOWRITEACCESSTODB);
    EXPECT_EQ(platform::KindOfFile(node.c_str()), platform::FileKind::Other);
    EXPECT_FALSE(platform::FileExists((db + u".0").c_str()));  // nothing copied aside either
    if (c.special)
      RemoveSpecialFile(node);
    else
      platform::RemoveFolder(node.c_str());
  }
  // Windows names its null device in every folder.
  if (OnWindowsBuild()) {
    EXPECT_EQ(OpenAt(u"\\\\.\\NUL"), EDBERR_NOWRITEACCESSTODB);
    EXPECT_EQ(OpenAt(DbFolder() + u"\\NUL"), EDBERR_NOWRITEACCESSTODB);
  }
}

// The same after the open: a FIFO put in place of the database, or at its
// journal's name, makes a write fail at entering instead of waiting for a
// writer that never comes.
TEST_F(Neighbours, AFifoThatAppearsLaterIsNotWaitedOn) {
  EvtLogContext *c = Open(100);
  ASSERT_EQ(Write(c, 0, 1, 1, 1, u"before"), EDBERR_OK);
  for (const std::u16string &name : {DbPath() + u"-journal", DbPath()}) {
    SCOPED_TRACE(Utf16ToUtf8(name));
    const std::u16string kept = DbPath() + u".kept";
    if (name == DbPath()) {
      ASSERT_TRUE(platform::MoveNoReplace(DbPath().c_str(), kept.c_str()));
    }
    if (!MakeSpecialFile(SpecialFile::Fifo, name)) {
      Skip("FIFO");
      return;
    }
    EXPECT_EQ(Write(c, 0, 1, 1, 1, u"during"), EDBERR_ENTERDB_FAILED);
    EXPECT_EQ(platform::KindOfFile(name.c_str()), platform::FileKind::Other);
    RemoveSpecialFile(name);
    if (name == DbPath()) {
      ASSERT_TRUE(platform::MoveNoReplace(kept.c_str(), DbPath().c_str()));
    }
  }
  EXPECT_EQ(Write(c, 0, 1, 1, 1, u"after"), EDBERR_OK);
  EXPECT_EQ(Count(c, u"Events"), 2);
}

// An INI file that is a FIFO or an endless device reads as missing: the
// open neither waits for a writer nor reads for ever.
TEST_F(Neighbours, IniFileThatNeverEndsReadsAsMissing) {
  const std::pair<const char *, SpecialFile> cases[] = {{"FIFO", SpecialFile::Fifo},
                                                         {"zero device", SpecialFile::ZeroDevice}};
  for (const auto &[what, kind] : cases) {
    SCOPED_TRACE(what);
    const std::u16string ini = folder.File(u"never-ending.ini");
    if (!MakeSpecialFile(kind, ini)) {
      Skip(what);
      continue;
    }
    opened.push_back(nullptr);
    ASSERT_EQ(api.init(&opened.back(), 100, 0), EDBERR_OK);
    ASSERT_EQ(api.setConfig(opened.back(), Api(u"set kelmwinini:" + ini)), EDBERR_OK);
    EXPECT_EQ(api.open4(opened.back()), EDBERR_OK);
    EXPECT_EQ(Write(opened.back(), 0, 1, 1, 1, u"x"), EDBERR_OK);
    RemoveSpecialFile(ini);
  }
}

// The lock of the POSIX build lies beside the database (unless
// KELMEVTLOG_LOCK_DIR names a folder), readable and writable only by those
// who may write that folder.
class LockPlace : public Neighbours {
 protected:
  void SetUp() override {
    if (OnWindowsBuild()) GTEST_SKIP() << "the lock is a named mutex on Windows; see NamedLock.RefusesAMutexMadeByOthers";
    Neighbours::SetUp();
    const char *dir = std::getenv("KELMEVTLOG_LOCK_DIR");
    if (dir) saved_ = dir;
    SetEnvironment("KELMEVTLOG_LOCK_DIR", nullptr);
    ASSERT_TRUE(platform::CreateFolder(DbFolder().c_str()));
  }
  void TearDown() override {
    Neighbours::TearDown();
    if (OnWindowsBuild()) return;
    SetEnvironment("KELMEVTLOG_LOCK_DIR", saved_ ? saved_->c_str() : nullptr);
    fs::permissions(fs::path(DbFolder()), fs::perms::owner_all | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read |
                                              fs::perms::others_exec);
  }
  fs::path LockFile() const {
    return fs::path(DbFolder()) / "kelmevtlog-Global-06D55466_2O12_4z2i_VA11-097D82EZ598A.lock";
  }
  std::optional<std::string> saved_;
};

TEST_F(LockPlace, LiesBesideTheDatabaseForItsWritersOnly) {
  fs::permissions(fs::path(DbFolder()), fs::perms::owner_all | fs::perms::group_all |
                                            fs::perms::others_read | fs::perms::others_exec);
  EvtLogContext *a = Open(100);
  EvtLogContext *b = Open(100);
  ASSERT_EQ(Write(a, 0, 1, 1, 1, u"a"), EDBERR_OK);
  ASSERT_EQ(Write(b, 0, 1, 1, 1, u"b"), EDBERR_OK);
  EXPECT_EQ(Count(a, u"Events"), 2);
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(LockFile())));
  const fs::perms writers = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::group_write;
  EXPECT_EQ(fs::status(LockFile()).permissions() & fs::perms::all, writers);
}

// A folder that every account may write, with or without the sticky bit:
// another account could make the lock's name first and hold it, or replace
// it. The same for a folder named by KELMEVTLOG_LOCK_DIR.
TEST_F(LockPlace, RefusesAFolderThatEveryAccountMayWrite) {
  const fs::perms everyone = fs::perms::all;
  for (fs::perms mode : {everyone, everyone | fs::perms::sticky_bit}) {
    SCOPED_TRACE(static_cast<int>(mode));
    fs::permissions(fs::path(DbFolder()), mode);
    EXPECT_EQ(OpenAt(DbPath()), EDBERR_NOWRITEACCESSTODB);
    EXPECT_FALSE(fs::exists(fs::symlink_status(LockFile())));
    EXPECT_FALSE(platform::FileExists(DbPath().c_str()));
  }
  fs::permissions(fs::path(DbFolder()), fs::perms::owner_all);
  const std::u16string shared = folder.File(u"shared-locks");
  ASSERT_TRUE(platform::CreateFolder(shared.c_str()));
  fs::permissions(fs::path(shared), everyone | fs::perms::sticky_bit);
  SetEnvironment("KELMEVTLOG_LOCK_DIR", Utf16ToUtf8(shared).c_str());
  EXPECT_EQ(OpenAt(DbPath()), EDBERR_NOWRITEACCESSTODB);
  fs::permissions(fs::path(shared), fs::perms::owner_all);
  EXPECT_EQ(OpenAt(DbPath()), EDBERR_OK);
  EXPECT_TRUE(fs::is_regular_file(fs::path(shared) / LockFile().filename()));
}

// Something else at the lock's name (a FIFO that would block the open, a
// link to some other file) is refused at once and left alone.
TEST_F(LockPlace, RefusesWhatIsNoPlainFileAtItsName) {
  const fs::path target = fs::path(folder.File(u"target"));
  { std::FILE *f = std::fopen(target.string().c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
  struct Case {
    const char *what;
    bool fifo;
  };
  for (const Case &c : {Case{"FIFO", true}, Case{"symbolic link", false}}) {
    SCOPED_TRACE(c.what);
    if (c.fifo)
      ASSERT_TRUE(MakeSpecialFile(SpecialFile::Fifo, LockFile().u16string()));
    else
      fs::create_symlink(target, LockFile());
    EXPECT_EQ(OpenAt(DbPath()), EDBERR_NOWRITEACCESSTODB);
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(LockFile())));
    fs::remove(LockFile());
  }
  EXPECT_EQ(fs::file_size(target), 0u);
  EXPECT_EQ(OpenAt(DbPath()), EDBERR_OK);
}

}  // namespace
}  // namespace kelm::test
