// The settings refresh against a private registry and INI files.
#include "config/settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/fail_points.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "support/file_changes.h"
#include "support/temp_folder.h"
#include "support/test_registry.h"

namespace kelm {
namespace {

std::u16string Sep() { return std::u16string(1, platform::PathSeparator()); }

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(moduleDir.ok());
    ctx = std::make_unique<ContextSettings>();
    WCopyField(ctx->moduleDir, kPathChars, moduleDir.Dir().c_str());
    WCopyField(ctx->iniFileName, kPathChars, u"kelmwin.ini");
    WCopyField(ctx->dbFileName, kPathChars, u"kelmevent.db");
    WCopyField(ctx->regMasterKey, kPathChars, registry.Root().c_str());
    WCopyField(ctx->appDataValueName, kPathChars, u"DataDir");
  }
  std::u16string Field(const WChar *f) { return f; }
  bool Exists(const std::u16string &path) { return platform::FileExists(path.c_str()); }

  test::TempFolder moduleDir;
  test::TestRegistry registry;
  std::unique_ptr<ContextSettings> ctx;
};

TEST_F(Settings, FreshContextWithoutSuiteKeyUsesTheModuleFolder) {
  EXPECT_TRUE(RefreshSettings(ctx.get()));
  EXPECT_EQ(Field(ctx->iniPath), moduleDir.Dir() + u"kelmwin.ini");
  EXPECT_EQ(Field(ctx->dbPath), moduleDir.Dir() + u"EVENTDB" + Sep() + u"kelmevent.db");
  EXPECT_TRUE(Exists(moduleDir.Dir() + u"EVENTDB"));
  EXPECT_EQ(ctx->skipEventDb, 0);
  EXPECT_EQ(ctx->limitMode, 1);
  EXPECT_EQ(ctx->maxCount, 1000);
  EXPECT_EQ(ctx->maxAgeDays, 30);
}

TEST_F(Settings, DataDirectoryFromTheRegistry) {
  test::TempFolder data;
  ASSERT_TRUE(registry.SetString(registry.Root(), u"DataDir", data.Dir()));
  EXPECT_TRUE(RefreshSettings(ctx.get()));
  EXPECT_EQ(Field(ctx->iniPath), data.Dir() + u"kelmwin.ini");
  EXPECT_EQ(Field(ctx->dbPath), data.Dir() + u"EVENTDB" + Sep() + u"kelmevent.db");
  EXPECT_TRUE(Exists(data.Dir() + u"EVENTDB"));
  EXPECT_FALSE(Exists(moduleDir.Dir() + u"EVENTDB"));
}

TEST_F(Settings, ADataDirectoryIsTakenWholeOrNotAtAll) {
  // 259 characters are taken whole: with no INI file name the INI path is the
  // directory itself; the database's path, set by command, is not computed.
  const std::u16string exact(259, u'd');
  ASSERT_TRUE(registry.SetString(registry.Root(), u"DataDir", exact));
  ctx->iniFileName[0] = 0;
  WCopyField(ctx->dbPath, kPathChars, u"given.db");
  EXPECT_TRUE(RefreshSettings(ctx.get()));
  EXPECT_EQ(Field(ctx->iniPath), exact);
  EXPECT_EQ(Field(ctx->dbPath), u"given.db");

  // A value that does not fit is not taken at all: the library's folder is
  // the data directory. A path composed from a value that fits, but that
  // would have to be cut, fails the refresh and fills in nothing.
  struct Case {
    const char *what;
    std::function<bool()> set;
    bool fallsBack;  // else the refresh fails
  };
  const std::u16string missing = moduleDir.Dir() + u"missing" + Sep();  // no folder is made there
  std::vector<uint8_t> unterminated;  // REG_SZ of 260 characters without a terminator
  for (int i = 0; i < 260; ++i) unterminated.insert(unterminated.end(), {'u', 0});
  const Case cases[] = {
      {"the INI path does not fit", [&] { return registry.SetString(registry.Root(), u"DataDir", exact); }, false},
      {"the database path does not fit",
       [&] {
         return registry.SetString(registry.Root(), u"DataDir", missing + std::u16string(245 - missing.size(), u'd'));
       },
       false},
      {"the value does not fit", [&] { return registry.SetString(registry.Root(), u"DataDir", exact + u"x"); }, true},
      {"260 characters without a terminator",
       [&] { return registry.SetRaw(registry.Root(), u"DataDir", 1, unterminated); }, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto fresh = std::make_unique<ContextSettings>();
    WCopyField(fresh->moduleDir, kPathChars, moduleDir.Dir().c_str());
    WCopyField(fresh->iniFileName, kPathChars, u"kelmwin.ini");
    WCopyField(fresh->dbFileName, kPathChars, u"kelmevent.db");
    WCopyField(fresh->regMasterKey, kPathChars, registry.Root().c_str());
    WCopyField(fresh->appDataValueName, kPathChars, u"DataDir");
    ASSERT_TRUE(c.set());
    EXPECT_EQ(RefreshSettings(fresh.get()), c.fallsBack);
    EXPECT_EQ(Field(fresh->iniPath), c.fallsBack ? moduleDir.Dir() + u"kelmwin.ini" : u"");
    EXPECT_EQ(Field(fresh->dbPath), c.fallsBack ? moduleDir.Dir() + u"EVENTDB" + Sep() + u"kelmevent.db" : u"");
    EXPECT_EQ(Exists(moduleDir.Dir() + u"EVENTDB"), c.fallsBack);
  }
}

TEST_F(Settings, APathSetByCommandStaysAndTheOtherIsComputed) {
  WCopyField(ctx->iniPath, kPathChars, u"given.ini");
  EXPECT_TRUE(RefreshSettings(ctx.get()));
  EXPECT_EQ(Field(ctx->iniPath), u"given.ini");
  EXPECT_EQ(Field(ctx->dbPath), moduleDir.Dir() + u"EVENTDB" + Sep() + u"kelmevent.db");
  EXPECT_TRUE(Exists(moduleDir.Dir() + u"EVENTDB"));
}

TEST_F(Settings, BothPathsSetReadNoDataDirectoryAndMakeNoFolder) {
  test::TempFolder data;
  ASSERT_TRUE(registry.SetString(registry.Root(), u"DataDir", data.Dir()));
  WCopyField(ctx->iniPath, kPathChars, moduleDir.File(u"a.ini").c_str());
  WCopyField(ctx->dbPath, kPathChars, moduleDir.File(u"a.db").c_str());
  EXPECT_TRUE(RefreshSettings(ctx.get()));
  EXPECT_FALSE(Exists(data.Dir() + u"EVENTDB"));
  EXPECT_FALSE(Exists(moduleDir.Dir() + u"EVENTDB"));
  EXPECT_EQ(Field(ctx->dbPath), moduleDir.File(u"a.db"));
}

TEST_F(Settings, SkipEventDbInItsForms) {
  struct Case {
    const char *what;
    std::function<bool()> set;
    int32_t expected;
  };
  const std::u16string key = registry.Root();
  const Case cases[] = {
      {"dword 1", [&] { return registry.SetDword(key, u"SkipEventDB", 1); }, 1},
      {"dword 0", [&] { return registry.SetDword(key, u"SkipEventDB", 0); }, 0},
      {"long string", [&] { return registry.SetString(key, u"SkipEventDB", u"yes please"); }, 0},
      // "0" with its terminator: the bytes 30 00 00 00.
      {"one character", [&] { return registry.SetString(key, u"SkipEventDB", u"0"); }, 0x30},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(c.set()) << c.what;
    EXPECT_TRUE(RefreshSettings(ctx.get()));
    EXPECT_EQ(ctx->skipEventDb, c.expected) << c.what;
  }
}

TEST_F(Settings, SkipEventDbGoesBackToZeroWhenTheKeyIsGone) {
  ASSERT_TRUE(registry.SetDword(registry.Root(), u"SkipEventDB", 1));
  EXPECT_TRUE(RefreshSettings(ctx.get()));
  EXPECT_EQ(ctx->skipEventDb, 1);
  WCopyField(ctx->regMasterKey, kPathChars, (registry.Root() + u"\\Missing").c_str());
  EXPECT_TRUE(RefreshSettings(ctx.get()));
  EXPECT_EQ(ctx->skipEventDb, 0);
}

TEST_F(Settings, AnEmptyMasterKeyGivesTheModuleFolder) {
  ASSERT_TRUE(registry.SetString(registry.Root(), u"DataDir", u"elsewhere"));
  ctx->regMasterKey[0] = 0;
  EXPECT_TRUE(RefreshSettings(ctx.get()));
  EXPECT_EQ(Field(ctx->iniPath), moduleDir.Dir() + u"kelmwin.ini");
}

TEST_F(Settings, AnIniChangeCountsFromTheNextRefresh) {
  EXPECT_TRUE(RefreshSettings(ctx.get()));
  EXPECT_EQ(ctx->limitMode, 1);
  ASSERT_TRUE(moduleDir.Write(u"kelmwin.ini",
                              "[EVENTLOG]\r\nLimitEventLogDatabase=2\r\n"
                              "MaxCountOfEventLogEntries=50\r\nMaxAgeOfEventLogEntries=7\r\n"));
  EXPECT_TRUE(RefreshSettings(ctx.get()));
  const RetentionSettings r = ReadRetentionSettings(ctx.get());
  EXPECT_EQ(r.limitMode, 2);
  EXPECT_EQ(r.maxCount, 50);
  EXPECT_EQ(r.maxAgeDays, 7);
}

// A value without digits counts as the key's default; every number keeps
// its meaning, 0 and negatives included. Each case sets one key; the other two
// stay at their defaults (1, 1000, 30).
TEST_F(Settings, AValueThatIsNotANumberCountsAsTheDefault) {
  struct Case {
    const char *key;
    const char *value;
    RetentionSettings expected;
  };
  const Case cases[] = {
      {"MaxAgeOfEventLogEntries", "thirty", {1, 1000, 30}},
      {"MaxAgeOfEventLogEntries", "-", {1, 1000, 30}},
      {"MaxAgeOfEventLogEntries", "0x", {1, 1000, 30}},
      {"MaxAgeOfEventLogEntries", "\"\"", {1, 1000, 30}},
      {"MaxAgeOfEventLogEntries", "0", {1, 1000, 0}},
      {"MaxAgeOfEventLogEntries", "-2", {1, 1000, -2}},
      {"MaxAgeOfEventLogEntries", " 7 days", {1, 1000, 7}},
      {"MaxAgeOfEventLogEntries", "0x10", {1, 1000, 16}},
      {"MaxCountOfEventLogEntries", "many", {1, 1000, 30}},
      {"MaxCountOfEventLogEntries", "0", {1, 0, 30}},
      {"MaxCountOfEventLogEntries", "'250'", {1, 250, 30}},
      {"LimitEventLogDatabase", "count", {1, 1000, 30}},
      {"LimitEventLogDatabase", "0", {0, 1000, 30}},
      {"LimitEventLogDatabase", "2", {2, 1000, 30}},
  };
  for (const Case &c : cases) {
    const std::string ini = std::string("[EVENTLOG]\r\n") + c.key + "=" + c.value + "\r\n";
    ASSERT_TRUE(moduleDir.Write(u"kelmwin.ini", ini));
    ASSERT_TRUE(RefreshSettings(ctx.get()));
    const RetentionSettings r = ReadRetentionSettings(ctx.get());
    EXPECT_EQ(r.limitMode, c.expected.limitMode) << c.key << "=" << c.value;
    EXPECT_EQ(r.maxCount, c.expected.maxCount) << c.key << "=" << c.value;
    EXPECT_EQ(r.maxAgeDays, c.expected.maxAgeDays) << c.key << "=" << c.value;
  }
}

// All three keys come from one read of the file, in any order and case,
// with other sections and keys around them.
TEST_F(Settings, TheThreeKeysAmongOthers) {
  ASSERT_TRUE(moduleDir.Write(u"kelmwin.ini",
                              "[Other]\r\nMaxAgeOfEventLogEntries=1\r\n"
                              "[eventlog]\r\n; a comment\r\nmaxageofeventlogentries = 9\r\n"
                              "Unrelated=x\r\nMAXCOUNTOFEVENTLOGENTRIES=77\r\n"
                              "LimitEventLogDatabase=2\r\nMaxCountOfEventLogEntries=5\r\n"));
  ASSERT_TRUE(RefreshSettings(ctx.get()));
  const RetentionSettings r = ReadRetentionSettings(ctx.get());
  EXPECT_EQ(r.limitMode, 2);
  EXPECT_EQ(r.maxCount, 77);  // the first line of a key counts
  EXPECT_EQ(r.maxAgeDays, 9);
}

// A writer thread's refresh and a caller's refresh of one context at once:
// a reader never sees a path that is neither empty nor whole.
TEST_F(Settings, ConcurrentRefreshesNeverShowATornPath) {
  EXPECT_TRUE(RefreshSettings(ctx.get()));
  const std::u16string whole = Field(ctx->dbPath);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop) {
      WChar seen[kPathChars];
      ReadPathField(ctx.get(), ctx->dbPath, seen);
      if (seen[0] && whole != seen) ++torn;
    }
  });
  auto refresher = [&] {
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard<std::mutex> hold(ctx->settingsLock);
        ctx->dbPath[0] = 0;  // as "set eventdb:" with nothing after it
      }
      static_cast<void>(RefreshSettings(ctx.get()));
    }
  };
  std::thread a(refresher), b(refresher);
  a.join();
  b.join();
  stop = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(Field(ctx->dbPath), whole);
}

// What a refresh takes from an INI file that another program rewrites in
// place: the truncated file, read between the truncation and the write, must
// not give the defaults (an age limit of 30 days). The file's own settings
// here are no limit, 50 events and 7 days.
class IniMidRewrite : public Settings {
 protected:
  static constexpr char kWhole[] =
      "[EVENTLOG]\r\nLimitEventLogDatabase=0\r\nMaxCountOfEventLogEntries=50\r\nMaxAgeOfEventLogEntries=7\r\n";
  void TearDown() override { platform::ArmFailPoint(platform::FailPoint::IniRead, 0); }
  std::u16string IniPath() { return moduleDir.File(u"kelmwin.ini"); }
  // The file's time of last write an hour back: a file left so long is as meant.
  void MakeOld() {
    std::error_code error;
    const auto path = std::filesystem::path(IniPath());
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::hours(1), error);
    ASSERT_FALSE(error) << error.message();
  }
  static void ExpectRetention(ContextSettings *c, RetentionSettings expected) {
    const RetentionSettings r = ReadRetentionSettings(c);
    EXPECT_EQ(r.limitMode, expected.limitMode);
    EXPECT_EQ(r.maxCount, expected.maxCount);
    EXPECT_EQ(r.maxAgeDays, expected.maxAgeDays);
  }
};

constexpr RetentionSettings kFileRetention{0, 50, 7};

// The first read finds the file empty (a rewrite between its truncation and
// its write), the second finds it whole: the refresh takes the second.
TEST_F(IniMidRewrite, AFileReadEmptyIsReadAgain) {
  ASSERT_TRUE(moduleDir.Write(u"kelmwin.ini", kWhole));
  ASSERT_TRUE(RefreshSettings(ctx.get()));
  ExpectRetention(ctx.get(), kFileRetention);
  platform::ArmFailPoint(platform::FailPoint::IniRead, 1);
  ASSERT_TRUE(RefreshSettings(ctx.get()));
  ExpectRetention(ctx.get(), kFileRetention);
  EXPECT_EQ(platform::FailPointCalls(platform::FailPoint::IniRead), 2);
}

// Found empty at every read, the file keeps the settings last read from it,
// after a bounded number of reads.
TEST_F(IniMidRewrite, AFileStillMidChangeKeepsTheLastSettings) {
  ASSERT_TRUE(moduleDir.Write(u"kelmwin.ini", kWhole));
  ASSERT_TRUE(RefreshSettings(ctx.get()));
  platform::ArmFailPoint(platform::FailPoint::IniRead, 1, true);
  ASSERT_TRUE(RefreshSettings(ctx.get()));
  ExpectRetention(ctx.get(), kFileRetention);
  const int reads = platform::FailPointCalls(platform::FailPoint::IniRead);
  EXPECT_GT(reads, 1);
  EXPECT_LE(reads, 10);
}

// Real files in each state a refresh may meet, after a refresh that read the
// whole file (or, for a fresh context, with no reading before).
TEST_F(IniMidRewrite, EachStateOfTheFile) {
  struct Case {
    const char *what;
    bool readBefore;
    std::optional<std::string> file;  // none: no file
    bool old;                         // last written an hour ago
    RetentionSettings expected;
  };
  const Case cases[] = {
      {"a missing file gives the defaults", true, std::nullopt, false, kDefaultRetention},
      {"a stable file without the section gives the defaults", true, "[Other]\r\nX=1\r\n", true,
       kDefaultRetention},
      {"a stable empty file gives the defaults", true, "", true, kDefaultRetention},
      {"a file emptied a moment ago keeps the last settings", true, "", false, kFileRetention},
      {"a section gone a moment ago keeps the last settings", true, "[Other]\r\nX=1\r\n", false, kFileRetention},
      {"with nothing read before, a file emptied a moment ago applies no limit", false, "", false, {0, 0, 0}},
      {"with nothing read before, a file without the section is as it is", false, "[Other]\r\nX=1\r\n", false,
       kDefaultRetention},
      {"a stable section without a key gives its default", true, "[EVENTLOG]\r\nMaxCountOfEventLogEntries=50\r\n",
       true, {1, 50, 30}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();  // a fresh context
    if (c.readBefore) {
      ASSERT_TRUE(moduleDir.Write(u"kelmwin.ini", kWhole));
      ASSERT_TRUE(RefreshSettings(ctx.get()));
    }
    if (c.file) {
      ASSERT_TRUE(moduleDir.Write(u"kelmwin.ini", *c.file));
      if (c.old) MakeOld();
    } else {
      ASSERT_TRUE(platform::DeleteFileAt(IniPath().c_str()));
    }
    ASSERT_TRUE(RefreshSettings(ctx.get()));
    ExpectRetention(ctx.get(), c.expected);
    if (c.file) {
      ASSERT_TRUE(platform::DeleteFileAt(IniPath().c_str()));
    }
  }
}

// Refreshes beside a program that rewrites the file in place (truncate, then
// write; no limit in both versions) in a tight loop: none takes the defaults.
TEST_F(IniMidRewrite, RefreshesBesideARewriteInPlaceNeverTakeTheDefaults) {
  const std::string versions[] = {kWhole, std::string("[General]\r\nVersion=2\r\n") + kWhole};
  ASSERT_TRUE(moduleDir.Write(u"kelmwin.ini", versions[0]));
  ASSERT_TRUE(RefreshSettings(ctx.get()));
  std::atomic<bool> stop{false};
  std::atomic<int> rewrites{0};
  std::thread rewriter([&] {
    for (int i = 0; !stop; ++i, ++rewrites) static_cast<void>(moduleDir.Write(u"kelmwin.ini", versions[i % 2]));
  });
  while (rewrites < 10) std::this_thread::yield();
  // A refresh that finds the file changing at every read takes about 50 ms.
  constexpr int kRefreshes = 40;
  int defaults = 0;
  for (int i = 0; i < kRefreshes; ++i) {
    EXPECT_TRUE(RefreshSettings(ctx.get()));
    if (ReadRetentionSettings(ctx.get()).limitMode != 0) ++defaults;
  }
  const int during = rewrites;
  stop = true;
  rewriter.join();
  EXPECT_GT(during, 10);
  EXPECT_EQ(defaults, 0) << "of " << kRefreshes << " refreshes beside " << during << " rewrites";
}

// The INI file looked at (its stamp) at every refresh and read only when the
// stamp changed since a reading that stands for it. The reads are counted
// through the fail point of the section read, armed far beyond them.
class IniStamp : public IniMidRewrite {
 protected:
  static constexpr int kCountOnly = 1 << 30;
  // No limit, 50 events, 7 days; the changed file has the count limit, of
  // the same size.
  static constexpr char kChanged[] =
      "[EVENTLOG]\r\nLimitEventLogDatabase=2\r\nMaxCountOfEventLogEntries=50\r\nMaxAgeOfEventLogEntries=7\r\n";
  std::filesystem::path Ini() { return std::filesystem::path(IniPath()); }
  int Reads() { return platform::FailPointCalls(platform::FailPoint::IniRead); }
};

TEST_F(IniStamp, AFileLeftAsItWasIsReadOnceThenOnlyLookedAt) {
  ASSERT_TRUE(test::WriteOldFile(Ini(), kWhole));
  platform::ArmFailPoint(platform::FailPoint::IniRead, kCountOnly);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(RefreshSettings(ctx.get()));
    ExpectRetention(ctx.get(), kFileRetention);
  }
  EXPECT_EQ(Reads(), 1);
}

// A reading of a file written within the file systems' time step does not
// stand: a rewrite in the same step may keep the size and the time, so the
// file is read at every refresh until it is older.
TEST_F(IniStamp, AFileWrittenAMomentAgoIsReadAtEveryRefresh) {
  ASSERT_TRUE(test::WriteBytes(Ini(), kWhole));
  platform::ArmFailPoint(platform::FailPoint::IniRead, kCountOnly);
  ASSERT_TRUE(RefreshSettings(ctx.get()));
  ExpectRetention(ctx.get(), kFileRetention);
  // Rewritten with the same size and given the very time it had.
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(Ini(), ec);
  ASSERT_FALSE(ec);
  ASSERT_TRUE(test::WriteBytes(Ini(), kChanged));
  ASSERT_TRUE(test::SetWriteTime(Ini(), written));
  ASSERT_TRUE(RefreshSettings(ctx.get()));
  ExpectRetention(ctx.get(), {2, 50, 7});
  EXPECT_EQ(Reads(), 2);
}

// Each change of a file whose reading stood is seen at the next refresh,
// also when it keeps the size and the time of the last write.
TEST_F(IniStamp, EachChangeIsSeenAtTheNextRefresh) {
  for (const test::FileChange &c : test::SameSizeChanges()) {
    SCOPED_TRACE(c.what);
    if (!c.toldOnWindows && platform::PathSeparator() == u'\\') {
      std::printf("[ SKIPPED  ] %s: Windows' quick look cannot tell it\n", c.what);
      continue;
    }
    SetUp();  // a fresh context
    ASSERT_TRUE(test::WriteOldFile(Ini(), kWhole));
    ASSERT_TRUE(RefreshSettings(ctx.get()));
    ASSERT_TRUE(RefreshSettings(ctx.get()));
    ExpectRetention(ctx.get(), kFileRetention);
    ASSERT_TRUE(c.change(Ini(), kChanged));
    ASSERT_TRUE(RefreshSettings(ctx.get()));
    ExpectRetention(ctx.get(), {2, 50, 7});
  }
  // Deleted: every key's default.
  ASSERT_TRUE(platform::DeleteFileAt(IniPath().c_str()));
  ASSERT_TRUE(RefreshSettings(ctx.get()));
  ExpectRetention(ctx.get(), kDefaultRetention);
}

// A file named by a command in place of the one read is read, even when it
// has the same stamp (a copy that kept the time).
TEST_F(IniStamp, AnotherFileIsReadWhateverItsStamp) {
  ASSERT_TRUE(test::WriteOldFile(Ini(), kWhole));
  ASSERT_TRUE(RefreshSettings(ctx.get()));
  const std::filesystem::path other = Ini().parent_path() / "other.ini";
  std::error_code ec;
  ASSERT_TRUE(test::WriteBytes(other, kChanged));
  ASSERT_TRUE(test::SetWriteTime(other, std::filesystem::last_write_time(Ini(), ec)));
  ASSERT_TRUE(SetPathField(ctx.get(), ctx->iniPath, other.u16string().c_str()));
  ASSERT_TRUE(RefreshSettings(ctx.get()));
  ExpectRetention(ctx.get(), {2, 50, 7});
}

}  // namespace
}  // namespace kelm
