// Files and folders, and the clock, on this platform.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/files.h"
#include "scratch_folder.h"

namespace kelm {
namespace {

using platform::FileExists;
using test::ScratchFolder;

class Files : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.created()); }
  std::u16string P(const std::u16string &name) const { return dir.File(name); }
  ScratchFolder dir{u"files"};
};

TEST_F(Files, NewFileIsExclusive) {
  {
    platform::NewFile file(P(u"a.bin").c_str());
    ASSERT_TRUE(file.ok());
    EXPECT_TRUE(file.Write("\xFF\xFE" "ab", 4));
    EXPECT_TRUE(file.Write("", 0));
    file.Close();
    EXPECT_FALSE(file.ok());
    EXPECT_FALSE(file.Write("x", 1));
  }
  EXPECT_EQ(dir.Read(u"a.bin"), std::string("\xFF\xFE" "ab", 4));
  platform::NewFile again(P(u"a.bin").c_str());
  EXPECT_FALSE(again.ok());
  EXPECT_EQ(dir.Read(u"a.bin"), std::string("\xFF\xFE" "ab", 4));
  platform::NewFile inMissingFolder(P(u"none/b.bin").c_str());
  EXPECT_FALSE(inMissingFolder.ok());
}

TEST_F(Files, NewFileNeverFollowsALink) {
  // Wine's CreateSymbolicLinkW answers success without making anything.
  if (!platform::MakeSymbolicLink(P(u"target.txt").c_str(), P(u"link.txt").c_str()) ||
      !FileExists(P(u"link.txt").c_str()))
    GTEST_SKIP() << "no symbolic link could be made here (no privilege, or Wine)";
  platform::NewFile file(P(u"link.txt").c_str());
  EXPECT_FALSE(file.ok());
  EXPECT_FALSE(FileExists(P(u"target.txt").c_str()));
}

TEST_F(Files, MoveNeverReplaces) {
  ASSERT_TRUE(dir.Put(u"from.tmp", "one"));
  ASSERT_TRUE(dir.Put(u"taken.rpt", "two"));
  EXPECT_FALSE(platform::MoveNoReplace(P(u"from.tmp").c_str(), P(u"taken.rpt").c_str()));
  EXPECT_EQ(dir.Read(u"from.tmp"), "one");
  EXPECT_EQ(dir.Read(u"taken.rpt"), "two");
  EXPECT_TRUE(platform::MoveNoReplace(P(u"from.tmp").c_str(), P(u"free.rpt").c_str()));
  EXPECT_FALSE(FileExists(P(u"from.tmp").c_str()));
  EXPECT_EQ(dir.Read(u"free.rpt"), "one");
  EXPECT_FALSE(platform::MoveNoReplace(P(u"missing").c_str(), P(u"other").c_str()));
}

TEST_F(Files, CopyNeverReplacesAndKeepsTheReadOnlyAttribute) {
  ASSERT_TRUE(dir.Put(u"db", std::string("x\0y", 3)));
  ASSERT_TRUE(dir.Put(u"db.0", "old"));
  EXPECT_FALSE(platform::CopyNoReplace(P(u"db").c_str(), P(u"db.0").c_str()));
  EXPECT_EQ(dir.Read(u"db.0"), "old");
  EXPECT_TRUE(platform::CopyNoReplace(P(u"db").c_str(), P(u"db.1").c_str()));
  EXPECT_EQ(dir.Read(u"db.1"), std::string("x\0y", 3));
  EXPECT_FALSE(platform::IsReadOnly(P(u"db.1").c_str()));
  ASSERT_TRUE(platform::SetReadOnly(P(u"db").c_str()));
  EXPECT_TRUE(platform::CopyNoReplace(P(u"db").c_str(), P(u"db.2").c_str()));
  EXPECT_TRUE(platform::IsReadOnly(P(u"db.2").c_str()));
  EXPECT_FALSE(platform::CopyNoReplace(P(u"missing").c_str(), P(u"db.3").c_str()));
  EXPECT_FALSE(FileExists(P(u"db.3").c_str()));
}

TEST_F(Files, DeleteRefusesAReadOnlyFile) {
  ASSERT_TRUE(dir.Put(u"f", "data"));
  ASSERT_TRUE(platform::SetReadOnly(P(u"f").c_str()));
  EXPECT_FALSE(platform::DeleteFileAt(P(u"f").c_str()));
  EXPECT_TRUE(FileExists(P(u"f").c_str()));
  ASSERT_TRUE(platform::ClearReadOnly(P(u"f").c_str()));
  EXPECT_TRUE(platform::DeleteFileAt(P(u"f").c_str()));
  EXPECT_FALSE(FileExists(P(u"f").c_str()));
  EXPECT_FALSE(platform::DeleteFileAt(P(u"f").c_str()));
}

// Root may write any file; the attribute still decides, as on Windows.
TEST_F(Files, ReadOnlyFileDoesNotOpenForAppend) {
  ASSERT_TRUE(dir.Put(u"db", "content"));
  EXPECT_FALSE(platform::IsReadOnly(P(u"db").c_str()));
  EXPECT_TRUE(platform::OpensForAppend(P(u"db").c_str()));
  ASSERT_TRUE(platform::SetReadOnly(P(u"db").c_str()));
  EXPECT_TRUE(platform::IsReadOnly(P(u"db").c_str()));
  EXPECT_FALSE(platform::OpensForAppend(P(u"db").c_str()));
  ASSERT_TRUE(platform::ClearReadOnly(P(u"db").c_str()));
  EXPECT_FALSE(platform::IsReadOnly(P(u"db").c_str()));
  EXPECT_TRUE(platform::OpensForAppend(P(u"db").c_str()));
  EXPECT_EQ(dir.Read(u"db"), "content");
  EXPECT_FALSE(platform::IsReadOnly(P(u"missing").c_str()));
  EXPECT_FALSE(platform::ClearReadOnly(P(u"missing").c_str()));
}

TEST_F(Files, FoldersAreMadeOneLevelAtATime) {
  EXPECT_TRUE(platform::CreateFolder(P(u"EVENTDB").c_str()));
  EXPECT_FALSE(platform::CreateFolder(P(u"EVENTDB").c_str()));
  EXPECT_TRUE(FileExists(P(u"EVENTDB").c_str()));
  std::u16string nested = P(u"a") + platform::PathSeparator() + u"b";
  EXPECT_FALSE(platform::CreateFolder(nested.c_str()));
  EXPECT_FALSE(FileExists(P(u"a").c_str()));
  ASSERT_TRUE(dir.Put(u"file", ""));
  EXPECT_EQ(dir.Entries(), (std::vector<std::u16string>{u"EVENTDB", u"file"}));
  EXPECT_FALSE(platform::DeleteFileAt(P(u"EVENTDB").c_str()));
  EXPECT_TRUE(platform::RemoveFolder(P(u"EVENTDB").c_str()));
  EXPECT_FALSE(FileExists(P(u"EVENTDB").c_str()));
}

TEST_F(Files, EmptyAndNullPathsFail) {
  for (const WChar *p : {static_cast<const WChar *>(nullptr), u""}) {
    std::string bytes = "x";
    EXPECT_FALSE(FileExists(p));
    EXPECT_FALSE(platform::CreateFolder(p));
    EXPECT_FALSE(platform::IsReadOnly(p));
    EXPECT_FALSE(platform::ClearReadOnly(p));
    EXPECT_FALSE(platform::OpensForAppend(p));
    EXPECT_FALSE(platform::ReadWholeFile(p, bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(platform::NewFile(p).ok());
    EXPECT_FALSE(platform::MoveNoReplace(p, P(u"x").c_str()));
    EXPECT_FALSE(platform::CopyNoReplace(p, P(u"x").c_str()));
    EXPECT_FALSE(platform::DeleteFileAt(p));
    EXPECT_TRUE(platform::FolderEntries(p).empty());
  }
}

TEST_F(Files, NonAsciiNamesRoundTrip) {
  const std::u16string name = u"\u00e9v\u00e9nement-\u4e8b.rpt";
  ASSERT_TRUE(dir.Put(name, "z"));
  EXPECT_EQ(dir.Entries(), std::vector<std::u16string>{name});
  EXPECT_EQ(dir.Read(name), "z");
}

TEST(Clock, CalendarTimeAndCounter) {
  EXPECT_GT(platform::CurrentTimeSeconds(), 1577836800);  // after 2020-01-01
  uint64_t first = platform::PerformanceCounter();
  uint64_t second = platform::PerformanceCounter();
  EXPECT_GT(first, 0u);
  EXPECT_GE(second, first);
}

}  // namespace
}  // namespace kelm
