// Files and folders, and the clock, on this platform.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/strings.h"
#include "scratch_folder.h"
#include "support/special_files.h"

namespace kelm {
namespace {

using platform::FileExists;
using test::ScratchFolder;

// Runs the platform's file, folder and clock calls against real files and the real clock. gtest
// builds a new fixture for each test, so a file test starts with its own scratch folder, and a
// fatal failure in SetUp keeps the test body from running without one. Tests put files in place
// and look at the outcome mainly through the scratch folder, while the calls under test get full
// paths made by P. Many refusals are followed by a check that the files involved are as they were.
// The clock test needs no folder and stands outside the fixture.
class Files : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.created()); }
  // The string comes back by value, so a pointer from P(...).c_str() lasts only to the end of the
  // full expression. Use it inside the call, or keep the string in a variable first.
  std::u16string P(const std::u16string &name) const { return dir.File(name); }
  ScratchFolder dir{u"files"};
};

TEST_F(Files, NewFileIsExclusive) {
  {
    platform::NewFile file(P(u"a.bin").c_str());
    ASSERT_TRUE(file.ok());
    // The literal is split because a hex escape takes in as many hex digits as follow: "\xFEab"
    // would be one escape, too large for a char.
    EXPECT_TRUE(file.Write("\xFF\xFE" "ab", 4));
    // Writing nothing to an open file succeeds; the same call on a closed file is a different
    // case, tested below with one byte.
    EXPECT_TRUE(file.Write("", 0));
    file.Close();
    EXPECT_FALSE(file.ok());
    EXPECT_FALSE(file.Write("x", 1));
  }
  EXPECT_EQ(dir.Read(u"a.bin"), std::string("\xFF\xFE" "ab", 4));
  // The name is now taken, so the second open has to fail without emptying the file. Checking ok()
  // alone would miss a call that truncates first and fails later.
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
  // target.txt was never made, so the link dangles. An open that followed it would create
  // target.txt, which the last check would find. FileExists answered true for the link above, so
  // it looks at the link itself and not at its target.
  platform::NewFile file(P(u"link.txt").c_str());
  EXPECT_FALSE(file.ok());
  EXPECT_FALSE(FileExists(P(u"target.txt").c_str()));
}

// The rule of protected links, for each call that makes, changes, copies,
// renames or deletes a file: a link in a folder that another account may
// write is followed only when it belongs to the caller or to the folder's
// owner. "holder" is that folder; in it "dir" links to the folder "outside",
// "file" to a read-only file there, "dangling" to a name not yet taken
// there. The folder "outside" belongs to the link's owner, as Wine shows a
// link to a folder with the owner of that folder.
TEST_F(Files, LinksOfOtherAccountsAreNotFollowed) {
  struct Case {
    const char *what;
    int linkOwner, holderOwner;
    bool followed;
  };
  const Case cases[] = {{"the caller's link", 0, 0, true},
                        {"another account's link", test::kOtherAccount, 0, false},
                        {"the link of the folder's owner", test::kOtherAccount, test::kOtherAccount, true}};
  const bool windows = platform::PathSeparator() == u'\\';
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string root = P(Utf8ToUtf16("case" + std::to_string(n++)));
    const std::u16string sep(1, platform::PathSeparator());
    const std::u16string holder = root + sep + u"holder", outside = root + sep + u"outside";
    auto in = [&](const std::u16string &folder, const std::u16string &name) { return folder + sep + name; };
    ASSERT_TRUE(platform::CreateFolder(root.c_str()));
    ASSERT_TRUE(platform::CreateFolder(holder.c_str()));
    ASSERT_TRUE(platform::CreateFolder(outside.c_str()));
    {
      platform::NewFile file(in(outside, u"readonly").c_str());
      ASSERT_TRUE(file.ok() && file.Write("kept", 4));
      platform::NewFile victim(in(outside, u"victim").c_str());
      ASSERT_TRUE(victim.ok());
    }
    ASSERT_TRUE(platform::SetReadOnly(in(outside, u"readonly").c_str()));
    if (!test::GiveTo(holder, c.holderOwner, 0770) || !test::GiveTo(outside, c.linkOwner, 0755) ||
        !test::MakeLinkOwnedBy(outside, in(holder, u"dir"), c.linkOwner))
      GTEST_SKIP() << "links and folders of another account need root (and, for the Windows build, Wine)";
    // Through the link to a folder: a new file, a rename into it, a deletion.
    const std::u16string throughDir = in(in(holder, u"dir"), u"new");
    EXPECT_EQ(platform::LinksAreProtected(throughDir.c_str()), c.followed);
    EXPECT_EQ(platform::LinksAreProtected(throughDir.c_str(), u"-journal"), c.followed);
    EXPECT_EQ(platform::NewFile(throughDir.c_str()).ok(), c.followed);
    EXPECT_EQ(FileExists(in(outside, u"new").c_str()), c.followed);
    ASSERT_TRUE(dir.Put(u"moved", "m"));
    EXPECT_EQ(platform::MoveNoReplace(P(u"moved").c_str(), in(in(holder, u"dir"), u"moved").c_str()), c.followed);
    EXPECT_EQ(FileExists(in(outside, u"moved").c_str()), c.followed);
    platform::DeleteFileAt(P(u"moved").c_str());
    EXPECT_EQ(platform::DeleteFileAt(in(in(holder, u"dir"), u"victim").c_str()), c.followed);
    EXPECT_NE(FileExists(in(outside, u"victim").c_str()), c.followed);
    // The same through a folder reached once by the rule (a report's way).
    {
      platform::RuledFolder ruled(in(holder, u"dir").c_str());
      EXPECT_EQ(ruled.ok(), c.followed);
      EXPECT_EQ(platform::NewFile(ruled, u"ruled").ok(), c.followed);
      EXPECT_EQ(FileExists(in(outside, u"ruled").c_str()), c.followed);
      EXPECT_EQ(ruled.Rename(u"ruled", u"renamed"), c.followed);
      EXPECT_EQ(FileExists(in(outside, u"renamed").c_str()), c.followed);
      EXPECT_EQ(ruled.Remove(u"renamed"), c.followed);
      EXPECT_FALSE(FileExists(in(outside, u"renamed").c_str()));
    }
    test::RemoveLink(in(holder, u"dir"));
    // Links to files: Wine shows them as the files they name.
    if (windows) continue;
    ASSERT_TRUE(test::MakeLinkOwnedBy(in(outside, u"readonly"), in(holder, u"file"), c.linkOwner));
    ASSERT_TRUE(test::MakeLinkOwnedBy(in(outside, u"made"), in(holder, u"dangling"), c.linkOwner));
    // A file and the name beside it (a database and its journal): a link at
    // either is judged by the rule.
    EXPECT_EQ(platform::LinksAreProtected(in(holder, u"file").c_str(), u"-journal"), c.followed);
    EXPECT_EQ(platform::LinksAreProtected(in(holder, u"dangl").c_str(), u"ing"), c.followed);
    EXPECT_TRUE(platform::LinksAreProtected(in(holder, u"plain").c_str(), u"-journal"));
    EXPECT_EQ(platform::OpensForAppend(in(holder, u"dangling").c_str()), c.followed);
    EXPECT_EQ(FileExists(in(outside, u"made").c_str()), c.followed);
    EXPECT_EQ(platform::ClearReadOnly(in(holder, u"file").c_str()), c.followed);
    EXPECT_NE(platform::IsReadOnly(in(outside, u"readonly").c_str()), c.followed);
    EXPECT_EQ(platform::CopyNoReplace(in(holder, u"file").c_str(), in(root, u"copy").c_str()), c.followed);
    EXPECT_EQ(FileExists(in(root, u"copy").c_str()), c.followed);
    // A name that is a link itself is never followed by a new file or a
    // deletion, whoever owns it: the link is what is there.
    EXPECT_FALSE(platform::NewFile(in(holder, u"dangling").c_str()).ok());
    EXPECT_TRUE(platform::DeleteFileAt(in(holder, u"dangling").c_str()));
    EXPECT_EQ(FileExists(in(outside, u"made").c_str()), c.followed);
    test::RemoveLink(in(holder, u"file"));
  }
  if (windows) std::printf("[ SKIPPED  ] links to files: Wine shows a link to a file as that file\n");
}

// A folder reached once: its calls act on one name in it each, and keep the
// rules of the calls by path (exclusive creation, no replacing rename, no
// deletion of a read-only file or a folder).
TEST_F(Files, ARuledFolderActsOnOneNameInIt) {
  ASSERT_TRUE(platform::CreateFolder(P(u"sub").c_str()));
  platform::RuledFolder folder((dir.path() + u"sub" + platform::PathSeparator()).c_str());
  ASSERT_TRUE(folder.ok());
  {
    platform::NewFile file(folder, u"a.tmp");
    ASSERT_TRUE(file.ok());
    EXPECT_TRUE(file.Write("one", 3));
  }
  EXPECT_FALSE(platform::NewFile(folder, u"a.tmp").ok());
  EXPECT_EQ(dir.Read(u"sub" + std::u16string(1, platform::PathSeparator()) + u"a.tmp"), "one");
  ASSERT_TRUE(dir.Put(u"sub" + std::u16string(1, platform::PathSeparator()) + u"taken.rpt", "two"));
  EXPECT_FALSE(folder.Rename(u"a.tmp", u"taken.rpt"));
  EXPECT_TRUE(folder.Rename(u"a.tmp", u"a.rpt"));
  EXPECT_FALSE(folder.Rename(u"a.tmp", u"b.rpt"));
  // Names with a separator or of the folders themselves reach nothing else.
  ASSERT_TRUE(dir.Put(u"outside", "x"));
  const std::u16string up = std::u16string(u"..") + platform::PathSeparator() + u"outside";
  for (const std::u16string &name : {up, std::u16string(u".."), std::u16string(u"."), std::u16string()}) {
    EXPECT_FALSE(platform::NewFile(folder, name.c_str()).ok());
    EXPECT_FALSE(folder.Rename(u"a.rpt", name.c_str()));
    EXPECT_FALSE(folder.Remove(name.c_str()));
  }
  EXPECT_FALSE(folder.Rename(up.c_str(), u"pulled"));
  EXPECT_EQ(dir.Read(u"outside"), "x");
  ASSERT_TRUE(platform::CreateFolder(P(u"sub" + std::u16string(1, platform::PathSeparator()) + u"inner").c_str()));
  EXPECT_FALSE(folder.Remove(u"inner"));
  const std::u16string kept = P(u"sub" + std::u16string(1, platform::PathSeparator()) + u"taken.rpt");
  ASSERT_TRUE(platform::SetReadOnly(kept.c_str()));
  EXPECT_FALSE(folder.Remove(u"taken.rpt"));
  ASSERT_TRUE(platform::ClearReadOnly(kept.c_str()));
  EXPECT_TRUE(folder.Remove(u"taken.rpt"));
  EXPECT_TRUE(folder.Remove(u"a.rpt"));
  EXPECT_FALSE(folder.Remove(u"a.rpt"));
  EXPECT_FALSE(platform::RuledFolder(P(u"missing").c_str()).ok());
}

TEST_F(Files, MoveNeverReplaces) {
  ASSERT_TRUE(dir.Put(u"from.tmp", "one"));
  ASSERT_TRUE(dir.Put(u"taken.rpt", "two"));
  EXPECT_FALSE(platform::MoveNoReplace(P(u"from.tmp").c_str(), P(u"taken.rpt").c_str()));
  // A refused move must leave both ends alone: the source keeps its name and the target its old
  // content.
  EXPECT_EQ(dir.Read(u"from.tmp"), "one");
  EXPECT_EQ(dir.Read(u"taken.rpt"), "two");
  EXPECT_TRUE(platform::MoveNoReplace(P(u"from.tmp").c_str(), P(u"free.rpt").c_str()));
  EXPECT_FALSE(FileExists(P(u"from.tmp").c_str()));
  EXPECT_EQ(dir.Read(u"free.rpt"), "one");
  EXPECT_FALSE(platform::MoveNoReplace(P(u"missing").c_str(), P(u"other").c_str()));
}

TEST_F(Files, CopyNeverReplacesAndKeepsTheReadOnlyAttribute) {
  // The length is given because the content holds a zero byte; built from the bare literal, the
  // string would end after "x" and the copy would not be tested past the zero.
  ASSERT_TRUE(dir.Put(u"db", std::string("x\0y", 3)));
  ASSERT_TRUE(dir.Put(u"db.0", "old"));
  EXPECT_FALSE(platform::CopyNoReplace(P(u"db").c_str(), P(u"db.0").c_str()));
  EXPECT_EQ(dir.Read(u"db.0"), "old");
  EXPECT_TRUE(platform::CopyNoReplace(P(u"db").c_str(), P(u"db.1").c_str()));
  EXPECT_EQ(dir.Read(u"db.1"), std::string("x\0y", 3));
  // Shows that a copy of a writable file is writable, so the read-only db.2 below owes its
  // attribute to its source and not to copying as such.
  EXPECT_FALSE(platform::IsReadOnly(P(u"db.1").c_str()));
  ASSERT_TRUE(platform::SetReadOnly(P(u"db").c_str()));
  EXPECT_TRUE(platform::CopyNoReplace(P(u"db").c_str(), P(u"db.2").c_str()));
  EXPECT_TRUE(platform::IsReadOnly(P(u"db.2").c_str()));
  EXPECT_FALSE(platform::CopyNoReplace(P(u"missing").c_str(), P(u"db.3").c_str()));
  // A failed copy leaves no empty target behind, which would block a later copy to that name.
  EXPECT_FALSE(FileExists(P(u"db.3").c_str()));
}

TEST_F(Files, DeleteRefusesAReadOnlyFile) {
  ASSERT_TRUE(dir.Put(u"f", "data"));
  ASSERT_TRUE(platform::SetReadOnly(P(u"f").c_str()));
  // On POSIX, removing a name depends on the rights to the folder, not on the file's own mode, so
  // a bare unlink would succeed here. The refusal has to come from looking at the attribute.
  EXPECT_FALSE(platform::DeleteFileAt(P(u"f").c_str()));
  EXPECT_TRUE(FileExists(P(u"f").c_str()));
  ASSERT_TRUE(platform::ClearReadOnly(P(u"f").c_str()));
  EXPECT_TRUE(platform::DeleteFileAt(P(u"f").c_str()));
  EXPECT_FALSE(FileExists(P(u"f").c_str()));
  // Deleting a file that is already gone counts as a failure, so callers can't read false as
  // "still there".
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
  // The two successful probes opened the file for append, yet added and cut nothing.
  EXPECT_EQ(dir.Read(u"db"), "content");
  // A missing file is not read-only, so false here does not prove that the file exists. Clearing
  // the attribute of a missing file fails instead of passing as nothing to do.
  EXPECT_FALSE(platform::IsReadOnly(P(u"missing").c_str()));
  EXPECT_FALSE(platform::ClearReadOnly(P(u"missing").c_str()));
}

TEST_F(Files, FoldersAreMadeOneLevelAtATime) {
  EXPECT_TRUE(platform::CreateFolder(P(u"EVENTDB").c_str()));
  // A folder that already exists makes the call fail; a caller that merely wants it to be there
  // must check FileExists too, which answers true for folders.
  EXPECT_FALSE(platform::CreateFolder(P(u"EVENTDB").c_str()));
  EXPECT_TRUE(FileExists(P(u"EVENTDB").c_str()));
  // The parent "a" does not exist. Creating "a/b" must fail and must not leave "a" behind as a
  // half-done result.
  std::u16string nested = P(u"a") + platform::PathSeparator() + u"b";
  EXPECT_FALSE(platform::CreateFolder(nested.c_str()));
  EXPECT_FALSE(FileExists(P(u"a").c_str()));
  ASSERT_TRUE(dir.Put(u"file", ""));
  // Vectors compare in order, so the listing has to give EVENTDB before file. It also shows that
  // the failed nested call left nothing.
  EXPECT_EQ(dir.Entries(), (std::vector<std::u16string>{u"EVENTDB", u"file"}));
  // The folder is empty and still not deleted: files and folders each have their own call.
  EXPECT_FALSE(platform::DeleteFileAt(P(u"EVENTDB").c_str()));
  EXPECT_TRUE(platform::RemoveFolder(P(u"EVENTDB").c_str()));
  EXPECT_FALSE(FileExists(P(u"EVENTDB").c_str()));
}

TEST_F(Files, EmptyAndNullPathsFail) {
  // The cast is needed for the loop to compile: the list's element type is deduced from both
  // entries, and a bare nullptr would not give the same type as u"".
  for (const WChar *p : {static_cast<const WChar *>(nullptr), u""}) {
    // Starts non-empty so that the check below proves a failed read clears the caller's buffer.
    std::string bytes = "x";
    EXPECT_FALSE(FileExists(p));
    EXPECT_FALSE(platform::CreateFolder(p));
    EXPECT_FALSE(platform::IsReadOnly(p));
    EXPECT_FALSE(platform::ClearReadOnly(p));
    EXPECT_FALSE(platform::OpensForAppend(p));
    EXPECT_FALSE(platform::ReadWholeFile(p, bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(platform::NewFile(p).ok());
    // The target is a usable path here and in the copy below, so the failure comes from the
    // source.
    EXPECT_FALSE(platform::MoveNoReplace(p, P(u"x").c_str()));
    EXPECT_FALSE(platform::CopyNoReplace(p, P(u"x").c_str()));
    EXPECT_FALSE(platform::DeleteFileAt(p));
    EXPECT_TRUE(platform::FolderEntries(p).empty());
  }
}

// A FIFO, a device or a folder where a file is expected is never opened so
// that it blocks, never read without end, never replaced and never deleted.
TEST_F(Files, OnlyRegularFilesAreReadWrittenCopiedOrDeleted) {
  using test::SpecialFile;
  struct Case {
    const char *what;
    std::optional<SpecialFile> special;  // none: a folder
  };
  const Case cases[] = {{"FIFO", SpecialFile::Fifo},
                        {"null device", SpecialFile::NullDevice},
                        {"zero device", SpecialFile::ZeroDevice},
                        {"folder", std::nullopt}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string p = P(u"node");
    // With a special kind set, the test helper makes the node; with none, CreateFolder does. A
    // kind that can't be made is reported and passed over with continue, since GTEST_SKIP would
    // return from the whole test and drop the remaining kinds.
    if (c.special ? !test::MakeSpecialFile(*c.special, p) : !platform::CreateFolder(p.c_str())) {
      std::printf("[ SKIPPED  ] %s: this platform or account cannot make one\n", c.what);
      continue;
    }
    std::string bytes;
    EXPECT_EQ(platform::KindOfFile(p.c_str()), platform::FileKind::Other);
    EXPECT_FALSE(platform::ReadWholeFile(p.c_str(), bytes));
    EXPECT_FALSE(platform::OpensForAppend(p.c_str()));
    EXPECT_FALSE(platform::CopyNoReplace(p.c_str(), P(u"copy").c_str()));
    EXPECT_FALSE(FileExists(P(u"copy").c_str()));
    // 77 is the default passed in, so the INI reader treats such a path like a file without the
    // key.
    EXPECT_EQ(platform::IniReadInt(u"EVENTLOG", u"Key", 77, p.c_str()), 77);
    EXPECT_FALSE(platform::IniWriteString(u"EVENTLOG", u"Key", u"1", p.c_str()));
    platform::StringModule module = platform::LoadStringModule(p.c_str(), true);
    EXPECT_EQ(module, nullptr);
    // Reached even if the check above fails, as EXPECT does not stop the test, so a module loaded
    // by mistake is still released. On the expected path it gets null.
    platform::FreeStringModule(module);
    EXPECT_FALSE(platform::DeleteFileAt(p.c_str()));
    EXPECT_EQ(platform::KindOfFile(p.c_str()), platform::FileKind::Other);  // still there
    // The next round uses the name "node" again, so it must be freed here. DeleteFileAt has just
    // refused it, hence the separate helpers.
    if (c.special)
      test::RemoveSpecialFile(p);
    else
      platform::RemoveFolder(p.c_str());
  }
  // Windows names its devices in every folder; the null device of POSIX is
  // not risked here (root could remove it).
  if (platform::PathSeparator() == u'\\') {
    for (const WChar *device : {u"NUL", u"\\\\.\\NUL"}) {
      SCOPED_TRACE(Utf16ToUtf8(device));
      std::string bytes;
      EXPECT_EQ(platform::KindOfFile(device), platform::FileKind::Other);
      EXPECT_FALSE(platform::ReadWholeFile(device, bytes));
      EXPECT_FALSE(platform::OpensForAppend(device));
      EXPECT_EQ(platform::IniReadInt(u"EVENTLOG", u"Key", 77, device), 77);
      EXPECT_FALSE(platform::DeleteFileAt(device));
    }
  }
  // An empty file is still Regular, so the kind does not depend on there being something to read.
  ASSERT_TRUE(dir.Put(u"plain", ""));
  EXPECT_EQ(platform::KindOfFile(P(u"plain").c_str()), platform::FileKind::Regular);
  EXPECT_EQ(platform::KindOfFile(P(u"missing").c_str()), platform::FileKind::Missing);
}

// A file read whole is read up to a limit: an INI file beyond it reads as
// missing and is not rewritten.
TEST_F(Files, WholeReadsStopAtTheirLimit) {
  // The closing semicolon starts a comment line that takes up the padding, so Key=5 stays valid at
  // either size and the size alone decides the results.
  std::string big = "[EVENTLOG]\r\nKey=5\r\n;";
  big.resize(platform::kMaxIniFileBytes + 1, 'x');
  ASSERT_TRUE(dir.Put(u"big.ini", big));
  std::string bytes;
  // The limit is inclusive: a file of limit + 1 bytes fails against the limit and passes against
  // limit + 1.
  EXPECT_FALSE(platform::ReadWholeFile(P(u"big.ini").c_str(), bytes, platform::kMaxIniFileBytes));
  EXPECT_TRUE(platform::ReadWholeFile(P(u"big.ini").c_str(), bytes, platform::kMaxIniFileBytes + 1));
  // The result is 77 and not 5, although the key is at the very start: an oversized file is not
  // read in part.
  EXPECT_EQ(platform::IniReadInt(u"EVENTLOG", u"Key", 77, P(u"big.ini").c_str()), 77);
  EXPECT_FALSE(platform::IniWriteString(u"EVENTLOG", u"Key", u"1", P(u"big.ini").c_str()));
  EXPECT_EQ(dir.Read(u"big.ini").size(), big.size());
  // Cut to exactly the limit, the same content is read and gives 5.
  big.resize(platform::kMaxIniFileBytes);
  ASSERT_TRUE(platform::DeleteFileAt(P(u"big.ini").c_str()));
  ASSERT_TRUE(dir.Put(u"big.ini", big));
  EXPECT_EQ(platform::IniReadInt(u"EVENTLOG", u"Key", 77, P(u"big.ini").c_str()), 5);
}

TEST_F(Files, NonAsciiNamesRoundTrip) {
  // U+4E8B has no place in Western code pages, so a name passed through one of them would come
  // back changed.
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
  // Two close readings may fall on the same tick, so equal values pass; going backwards does not.
  EXPECT_GE(second, first);
}

}  // namespace
}  // namespace kelm
