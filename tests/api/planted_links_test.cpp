// Links that another account may have planted where the library writes: at
// the database's name and at the report folder's. A link is followed only
// when it belongs to the caller or to the owner of the folder that holds it;
// any other is not followed: the open or the write answers its code, the
// report is not written, and nothing at the link's target is made or
// changed. The tests run as root, so they give the links to another account.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_log.h"
#include "support/special_files.h"

namespace kelm::test {
namespace {

const std::u16string kAgentKey = u"SOFTWARE\\Brindor\\Trelvane\\Agent";
constexpr int kCaller = 0;  // root, who runs the tests

struct LinkCase {
  const char *what;
  int linkOwner, holderOwner;
  bool followed;
};
const LinkCase kLinkCases[] = {{"the caller's link", kCaller, kCaller, true},
                               {"another account's link", kOtherAccount, kCaller, false},
                               {"the link of the folder's owner", kOtherAccount, kOtherAccount, true}};

constexpr char kCannotPlant[] = "links of another account need root (and, for the Windows build, Wine)";
// Wine shows a link to a file as the file it names: no reparse point.
constexpr char kNoFileLinks[] = "Wine shows a link to a file as that file, not as a reparse point";

class PlantedLinks : public EventLogTest {
 protected:
  // Init, the database path, Open4: its result; the context is closed at
  // the end.
  int32_t OpenAt(const std::u16string &dbPath, EvtLogContext **context = nullptr) {
    opened.push_back(nullptr);
    EXPECT_EQ(api.init(&opened.back(), 100, 0), EDBERR_OK);
    EXPECT_EQ(api.setConfig(opened.back(), Api(u"set eventdb:" + dbPath)), EDBERR_OK);
    if (context) *context = opened.back();
    return api.open4(opened.back());
  }
  std::u16string In(const std::u16string &dir, const std::u16string &name) const { return dir + Sep() + name; }
  // A new folder of the case that belongs to the account, with the mode.
  bool Folder(const std::u16string &path, int owner, unsigned mode) {
    return platform::CreateFolder(path.c_str()) && GiveTo(path, owner, mode);
  }
  void TearDown() override {
    EventLogTest::TearDown();
    for (const std::u16string &link : links) RemoveLink(link);
  }
  bool Plant(const std::u16string &target, const std::u16string &link, int owner) {
    if (!MakeLinkOwnedBy(target, link, owner)) return false;
    links.push_back(link);
    return true;
  }
  std::vector<std::u16string> links;
};

// Database links in a folder that the group of another account may write
// (0770): one to a database of the caller's, one to a name not yet taken.
// Only the links of the caller and of the folder's owner are followed.
TEST_F(PlantedLinks, DatabaseLinkIsFollowedOnlyForTheCallerOrTheFolderOwner) {
  if (OnWindowsBuild()) GTEST_SKIP() << kNoFileLinks;
  int n = 0;
  for (const LinkCase &c : kLinkCases) {
    SCOPED_TRACE(c.what);
    const std::u16string holder = folder.File(Utf8ToUtf16("holder" + std::to_string(n)));
    const std::u16string outside = folder.File(Utf8ToUtf16("outside" + std::to_string(n++)));
    const std::u16string target = In(outside, u"kelmevent.db"), missing = In(outside, u"missing.db");
    ASSERT_TRUE(platform::CreateFolder(outside.c_str()));
    EvtLogContext *ctx = nullptr;
    ASSERT_EQ(OpenAt(target, &ctx), EDBERR_OK);
    ASSERT_EQ(Write(ctx, 0, 1, 1, 1, u"at the target"), EDBERR_OK);
    CloseEarly(ctx);
    std::string before, after;
    ASSERT_TRUE(platform::ReadWholeFile(target.c_str(), before));
    if (!Folder(holder, c.holderOwner, 0770) || !Plant(target, In(holder, u"kelmevent.db"), c.linkOwner) ||
        !Plant(missing, In(holder, u"dangling.db"), c.linkOwner))
      GTEST_SKIP() << kCannotPlant;

    EXPECT_EQ(OpenAt(In(holder, u"dangling.db")), c.followed ? EDBERR_OK : EDBERR_NOWRITEACCESSTODB);
    EXPECT_EQ(platform::FileExists(missing.c_str()), c.followed);
    EXPECT_EQ(OpenAt(In(holder, u"kelmevent.db"), &ctx), c.followed ? EDBERR_OK : EDBERR_NOWRITEACCESSTODB);
    if (c.followed) {
      EXPECT_EQ(Write(ctx, 0, 1, 1, 1, u"through the link"), EDBERR_OK);
      EXPECT_EQ(Count(ctx, u"Events"), 2);
    } else {
      ASSERT_TRUE(platform::ReadWholeFile(target.c_str(), after));
      EXPECT_EQ(after, before);
    }
  }
}

// The same links planted under a running host, in place of its database: a
// dangling one, and one to another account's read-only file. The write
// answers "Enter database failed", no file appears at the target, the
// read-only file keeps its mode and content; once the database is back, the
// next write stores.
TEST_F(PlantedLinks, DatabaseLinkPlantedLaterIsNotFollowed) {
  if (OnWindowsBuild()) GTEST_SKIP() << kNoFileLinks;
  const std::u16string outside = folder.File(u"outside");
  const std::u16string foreign = In(outside, u"foreign.db"), dangling = In(outside, u"new.db");
  ASSERT_TRUE(platform::CreateFolder(outside.c_str()));
  ASSERT_TRUE(folder.WriteFile(u"outside" + Sep() + u"foreign.db", "not ours"));
  if (!GiveTo(foreign, kOtherAccount, 0444)) GTEST_SKIP() << kCannotPlant;
  ASSERT_TRUE(platform::CreateFolder(DbFolder().c_str()));
  ASSERT_TRUE(GiveTo(DbFolder(), kCaller, 0770));
  EvtLogContext *ctx = Open(100);
  ASSERT_EQ(Write(ctx, 0, 1, 1, 1, u"before"), EDBERR_OK);
  const std::u16string kept = In(DbFolder(), u"kept.db");
  ASSERT_TRUE(platform::MoveNoReplace(DbPath().c_str(), kept.c_str()));
  for (const std::u16string &target : {dangling, foreign}) {
    SCOPED_TRACE(Utf16ToUtf8(target));
    ASSERT_TRUE(MakeLinkOwnedBy(target, DbPath(), kOtherAccount));
    EXPECT_EQ(Write(ctx, 0, 1, 1, 1, u"during"), EDBERR_ENTERDB_FAILED);
    ASSERT_TRUE(platform::DeleteFileAt(DbPath().c_str()));  // the link itself
  }
  EXPECT_FALSE(platform::FileExists(dangling.c_str()));
  EXPECT_TRUE(platform::IsReadOnly(foreign.c_str()));
  std::string bytes;
  EXPECT_TRUE(platform::ReadWholeFile(foreign.c_str(), bytes));
  EXPECT_EQ(bytes, "not ours");
  ASSERT_TRUE(platform::MoveNoReplace(kept.c_str(), DbPath().c_str()));
  EXPECT_EQ(Write(ctx, 0, 1, 1, 1, u"after"), EDBERR_OK);
  EXPECT_EQ(Count(ctx, u"Events"), 2);
}

// The report folder as a link, with the console's agent installed: the
// event is stored in every case, and its report reaches the link's target
// only when the caller or the owner of the data folder made the link. The
// target belongs to the link's owner too, as Wine shows a link to a folder
// with the owner of the folder it names.
TEST_F(PlantedLinks, AgentKeyReportFolderLinkIsFollowedOnlyForTheCallerOrTheFolderOwner) {
  ASSERT_TRUE(folder.registry().SetString(kAgentKey, u"Path", folder.Dir()));
  int n = 0;
  for (const LinkCase &c : kLinkCases) {
    SCOPED_TRACE(c.what);
    const std::u16string data = folder.File(Utf8ToUtf16("data" + std::to_string(n)));
    const std::u16string outside = folder.File(Utf8ToUtf16("outside" + std::to_string(n++)));
    if (!Folder(data, c.holderOwner, 0770) || !Folder(outside, c.linkOwner, 0755) ||
        !Plant(outside, In(data, u"EVENTS"), c.linkOwner))
      GTEST_SKIP() << kCannotPlant;
    ASSERT_TRUE(platform::CreateFolder(In(data, u"EVENTDB").c_str()));
    EvtLogContext *ctx = nullptr;
    ASSERT_EQ(OpenAt(In(In(data, u"EVENTDB"), u"kelmevent.db"), &ctx), EDBERR_OK);
    EXPECT_EQ(Write(ctx, 0, 1, 1, 1, u"reported"), EDBERR_OK);
    EXPECT_EQ(Count(ctx, u"Events"), 1);
    const std::vector<std::u16string> reports = platform::FolderEntries(outside.c_str());
    ASSERT_EQ(reports.size(), c.followed ? 1u : 0u);
    if (c.followed) {
      EXPECT_EQ(reports[0].substr(reports[0].size() - 4), u".rpt");
    }
  }
}

}  // namespace
}  // namespace kelm::test
