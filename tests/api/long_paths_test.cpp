// Paths that do not fit their 259 characters are refused, never cut: a cut
// path names another file, and the events would go there. A data directory
// value from the registry that does not fit is not taken: the library's
// folder is the data directory then.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "event_log.h"

namespace kelm::test {
namespace {

class LongPaths : public EventLogTest {
 public:
  // The suite's data directory named by the registry value DataDir.
  void UseDataDirectory(const std::u16string &dir) {
    ASSERT_TRUE(folder.WriteTextTable(SampleTextTable({{u"#REGMASTERKEY", masterKey},
                                                       {u"#REG_MASTERKEY_NEW", masterKey},
                                                       {u"#REG_APPDATADIR", u"DataDir"}})));
    ASSERT_TRUE(folder.registry().SetString(masterKey, u"DataDir", dir));
  }
  // An existing folder under the case's folder whose path, with its final
  // separator, is `length` characters long.
  std::u16string FolderOfLength(size_t length) {
    std::u16string dir = folder.Dir();
    while (dir.size() < length) {
      const size_t part = std::min<size_t>(60, length - dir.size() - 1);
      dir += std::u16string(part, u'd') + Sep();
    }
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(dir), error);
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(dir.size(), length);
    return dir;
  }
  bool Exists(const std::u16string &path) { return std::filesystem::exists(std::filesystem::path(path)); }
  bool IsEmptyFolder(const std::u16string &path) {
    std::error_code error;
    return std::filesystem::is_empty(std::filesystem::path(path), error) && !error;
  }
};

TEST_F(LongPaths, SetConfigRefusesAPathThatDoesNotFit) {
  EvtLogContext *c = nullptr;
  ASSERT_EQ(api.init(&c, 100, 0), EDBERR_OK);
  opened.push_back(c);
  // Cut to 259 characters this would name a file in the case's folder.
  const std::u16string cutName = std::u16string(259 - folder.Dir().size(), u'x');
  const std::u16string tooLong = folder.Dir() + cutName + u"yyyyyyyyyyyyyyyyyyyy.db";
  EXPECT_EQ(api.setConfig(c, Api(u"set eventdb:" + tooLong)), EDBERR_WRONG_PARAMS);
  EXPECT_EQ(api.setConfig(c, Api(u"set kelmwinini:" + tooLong)), EDBERR_WRONG_PARAMS);
  // The context goes on with its default paths.
  ASSERT_EQ(api.open4(c), EDBERR_OK);
  EXPECT_TRUE(Exists(DbPath()));
  EXPECT_FALSE(Exists(folder.Dir() + cutName));
  EXPECT_EQ(std::u16string(SettingsOf(c).iniPath), folder.Dir() + u"kelmwin.ini");
}

TEST_F(LongPaths, ADataDirectoryWhosePathsDoNotFitFailsTheOpen) {
  // The database folder (…EVENTDB and a separator, 8 more) fits; the
  // database's path (12 more for kelmevent.db) would be cut.
  const std::u16string nearlyFull = FolderOfLength(245);
  struct Case {
    const char *what;
    std::u16string dataDir;
    int32_t result;
  };
  const Case cases[] = {
      {"the database path would be cut", nearlyFull, EDBERR_LOADDATAFROMKELMWININI},
      {"a directory that fits", folder.Dir(), EDBERR_OK},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    UseDataDirectory(k.dataDir);
    EvtLogContext *c = nullptr;
    EXPECT_EQ(api.open3(&c, 100, 0), k.result);
    if (c) opened.push_back(c);
    EXPECT_EQ(c != nullptr, k.result == EDBERR_OK);
    // Nothing was made under a cut name, nor in the library's folder instead.
    EXPECT_EQ(Exists(DbPath()), k.result == EDBERR_OK);
    EXPECT_TRUE(IsEmptyFolder(nearlyFull + u"EVENTDB") || !Exists(nearlyFull + u"EVENTDB"));
  }
}

// A value that does not fit its 259 characters is not taken at all: the
// library's folder is the data directory, as for the suite's other programs,
// and nothing is made under the value cut short.
TEST_F(LongPaths, AnOverLongDataDirectoryValueLeavesTheLibraryFolder) {
  const std::u16string nearlyFull = FolderOfLength(245);
  const std::u16string overLong = nearlyFull + std::u16string(20, u'x') + Sep();
  UseDataDirectory(overLong);
  EvtLogContext *c = Open(100);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::u16string(SettingsOf(c).dbPath), DbPath());
  EXPECT_EQ(std::u16string(SettingsOf(c).iniPath), folder.Dir() + u"kelmwin.ini");
  ASSERT_EQ(Write(c, 0, 1, 1, 901, u"C:\\x.exe", u"1"), EDBERR_OK);
  EXPECT_EQ(Events(c).size(), 1u);
  EXPECT_TRUE(Exists(DbPath()));
  EXPECT_TRUE(IsEmptyFolder(nearlyFull));
}

TEST_F(LongPaths, APathThatCannotBeComputedAgainKeepsAnOpenContextGoing) {
  UseDataDirectory(folder.Dir());
  EvtLogContext *sync = Open(100);
  EvtLogContext *async = Open(100, 1);
  ASSERT_TRUE(sync && async);
  // The data directory changes to one whose database path does not fit, and
  // a command empties the paths that the next refreshes must compute again.
  ASSERT_TRUE(folder.registry().SetString(masterKey, u"DataDir", FolderOfLength(245)));
  for (EvtLogContext *c : {sync, async}) ASSERT_EQ(api.setConfig(c, Api(u"set eventdb:")), EDBERR_OK);
  // Stored at once, the write answers; the writer's batch is stored still,
  // into the database the context has open.
  EXPECT_EQ(Write(sync, 0, 1, 1, 901, u"C:\\x.exe", u"1"), EDBERR_LOADDATAFROMKELMWININI);
  ASSERT_EQ(Write(async, 0, 1, 1, 901, u"C:\\y.exe", u"2"), EDBERR_OK);
  CloseEarly(async);
  const auto events = Events(sync);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].params, (std::vector<std::u16string>{u"C:\\y.exe", u"2"}));
}

}  // namespace
}  // namespace kelm::test
