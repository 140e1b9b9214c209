// What other programs and accounts leave beside the library: a database path
// that names no regular file, an INI file that never ends, and a lock that
// someone else could take, replace or break. Each is refused with a code
// (or, for the INI file, read as missing) and nothing of it is replaced.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "event_log.h"
#include "support/special_files.h"

namespace kelm::test {
namespace {

class Neighbours : public EventLogTest {
 protected:
  // Init, the database path, Open4: its result; the context is closed at
  // the end.
  int32_t OpenAt(const std::u16string &dbPath) {
    opened.push_back(nullptr);
    EXPECT_EQ(api.init(&opened.back(), 100, 0), 0);
    EXPECT_EQ(api.setConfig(opened.back(), Api(u"set eventdb:" + dbPath)), 0);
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
    ASSERT_EQ(api.init(&opened.back(), 100, 0), 0);
    ASSERT_EQ(api.setConfig(opened.back(), Api(u"set kelmwinini:" + ini)), 0);
    EXPECT_EQ(api.open4(opened.back()), 0);
    EXPECT_EQ(Write(opened.back(), 0, 1, 1, 1, u"x"), 0);
    RemoveSpecialFile(ini);
  }
}

}  // namespace
}  // namespace kelm::test
