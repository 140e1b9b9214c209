// Setting INI keys: the neutral rules byte for byte, and the platform's writer
// (WritePrivateProfileStringW on Windows) read back with the platform's reader.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "platform/emulated/private_profile.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "scratch_folder.h"

namespace kelm {
namespace {

// Puts the low byte of each unit first, so u"A" becomes the bytes 41 00. It adds no byte order
// mark; the cases put "\xFF\xFE" in front themselves.
std::string Le(const std::u16string &text) {
  std::string bytes;
  // The braces build a two-character string from the two values, so a zero byte counts as a
  // character. Appending through a C string would lose the zero high byte of ASCII text.
  for (char16_t c : text) bytes += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return bytes;
}

std::string Be(const std::u16string &text) {
  std::string bytes;
  for (char16_t c : text) bytes += std::string{static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
  return bytes;
}

// The file images are std::string and not char pointers because the UTF-16 ones hold zero bytes.
// The three names are pointers, as SetKey takes them.
struct SetCase {
  const char *name;
  std::string before;
  const char16_t *section;
  const char16_t *key;
  const char16_t *value;
  std::string after;
};

// Each row gives a whole file before and after one SetKey call. Section and key match regardless
// of case, and a replaced line takes the caller's spelling: K=3 over k=1 leaves "K=3". A new key
// goes behind the last non-blank line of its section, so z=9 lands right after "x = 1" and the
// blank lines stay in front of [B].
const SetCase kSetCases[] = {
    {"new file", "", u"EVENT", u"Fenn", u"-1", "[EVENT]\r\nFenn=-1\r\n"},
    {"after the section's last line", "[EVENT]\r\nFenn=-1\r\n", u"EVENT", u"Source", u"3",
     "[EVENT]\r\nFenn=-1\r\nSource=3\r\n"},
    {"before the blank lines and the next section", "; note\r\n[A]\r\nx = 1\r\n\r\n  \r\n[B]\r\ny=2\r\n", u"a",
     u"z", u"9", "; note\r\n[A]\r\nx = 1\r\nz=9\r\n\r\n  \r\n[B]\r\ny=2\r\n"},
    {"section without keys", "[A]\r\n\r\n[B]\r\n", u"A", u"k", u"v", "[A]\r\nk=v\r\n\r\n[B]\r\n"},
    {"key line replaced, its line end kept", "[A]\nX = 1 \nK=old\n", u"A", u"x", u"2", "[A]\nx=2\nK=old\n"},
    {"only the first of two key lines", "[A]\r\nk=1\r\nk=2\r\n", u"A", u"K", u"3", "[A]\r\nK=3\r\nk=2\r\n"},
    {"key line without equals sign", "[A]\r\nk\r\n", u"A", u"k", u"3", "[A]\r\nk=3\r\n"},
    {"same key in another section", "[B]\r\nk=1\r\n", u"A", u"k", u"2", "[B]\r\nk=1\r\n[A]\r\nk=2\r\n"},
    {"last line without line end", "[A]\r\nk=1", u"A", u"j", u"2", "[A]\r\nk=1\r\nj=2\r\n"},
    {"new section after a line without line end", "x=1", u"A", u"j", u"2", "x=1\r\n[A]\r\nj=2\r\n"},
    {"names trimmed, value as given", "[A]\r\n", u" A ", u"\tk ", u" v ", "[A]\r\nk= v \r\n"},
    {"empty value", "[A]\r\nk=1\r\n", u"A", u"k", u"", "[A]\r\nk=\r\n"},
    {"other lines byte for byte", "\xEF\xBB\xBF" "; caf\xC3\xA9 \xFF\r\n[A]\r\nk=1\r\n", u"A", u"k",
     u"\u00e9", "\xEF\xBB\xBF" "; caf\xC3\xA9 \xFF\r\n[A]\r\nk=\xC3\xA9\r\n"},
    {"UTF-16 stays UTF-16", "\xFF\xFE" + Le(u"# x\r\n\r\n[EVENT]\r\n"), u"EVENT", u"Msg", u"1001",
     "\xFF\xFE" + Le(u"# x\r\n\r\n[EVENT]\r\nMsg=1001\r\n")},
    {"UTF-16 big-endian stays so", "\xFE\xFF" + Be(u"[A]\r\nk=1\r\n"), u"A", u"k", u"\u4e8b",
     "\xFE\xFF" + Be(u"[A]\r\nk=\u4e8b\r\n")},
    {"UTF-16 new section", "\xFF\xFE" + Le(u"[A]\r\n"), u"B", u"k", u"1", "\xFF\xFE" + Le(u"[A]\r\n[B]\r\nk=1\r\n")},
};

class IniSet : public ::testing::TestWithParam<SetCase> {};

TEST_P(IniSet, KeepsEveryOtherByte) {
  const SetCase &c = GetParam();
  std::string file = c.before;
  // SetKey edits the string in place, so each case works on its own copy of the before image.
  EXPECT_TRUE(platform::ini::SetKey(file, c.section, c.key, c.value)) << c.name;
  // std::string compares by length, so zero bytes inside UTF-16 text are compared too.
  EXPECT_EQ(file, c.after) << c.name;
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them to be
// unique. Two row names that differ just in punctuation would therefore collide.
INSTANTIATE_TEST_SUITE_P(Table, IniSet, ::testing::ValuesIn(kSetCases),
                         [](const ::testing::TestParamInfo<SetCase> &info) {
                           std::string n;
                           // The cast matters because isalnum is undefined for a negative char
                           // other than EOF.
                           for (const char *p = info.param.name; *p; ++p)
                             n += (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
                           return n;
                         });

// One string goes through all five calls, so a change made by any of them would show in the last
// check. The key of two spaces counts as missing because names are trimmed.
TEST(IniSetKey, RefusesMissingNames) {
  std::string file = "[A]\r\n";
  EXPECT_FALSE(platform::ini::SetKey(file, u"", u"k", u"v"));
  EXPECT_FALSE(platform::ini::SetKey(file, u"A", u"  ", u"v"));
  EXPECT_FALSE(platform::ini::SetKey(file, nullptr, u"k", u"v"));
  EXPECT_FALSE(platform::ini::SetKey(file, u"A", nullptr, u"v"));
  EXPECT_FALSE(platform::ini::SetKey(file, u"A", u"k", nullptr));
  EXPECT_EQ(file, "[A]\r\n");
}

class IniWrite : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test writes without its
  // folder.
  void SetUp() override { ASSERT_TRUE(dir.created()); }
  test::ScratchFolder dir{u"ini-write"};
};

// The first write has to create the file. The fourth uses other letter case and must hit the
// existing MaxCount, giving 251 and not 250. The default of 0 differs from all expected values, so
// a key that was not found cannot pass.
TEST_F(IniWrite, ReadsBackWhatItWrote) {
  std::u16string path = dir.File(u"new.ini");
  EXPECT_TRUE(platform::IniWriteString(u"EVENTLOG", u"MaxCount", u"250", path.c_str()));
  EXPECT_TRUE(platform::IniWriteString(u"EVENTLOG", u"MaxAge", u"-3", path.c_str()));
  EXPECT_TRUE(platform::IniWriteString(u"Other", u"MaxAge", u"7", path.c_str()));
  EXPECT_TRUE(platform::IniWriteString(u"eventlog", u"maxcount", u"251", path.c_str()));
  EXPECT_EQ(platform::IniReadInt(u"EVENTLOG", u"MaxCount", 0, path.c_str()), 251);
  EXPECT_EQ(platform::IniReadInt(u"EVENTLOG", u"MaxAge", 0, path.c_str()), -3);
  EXPECT_EQ(platform::IniReadInt(u"Other", u"MaxAge", 0, path.c_str()), 7);
}

// Comparing raw bytes shows that both writes keep the mark and the encoding, and that the keys
// stand in the order they were written.
TEST_F(IniWrite, KeepsTheByteOrderMark) {
  ASSERT_TRUE(dir.Put(u"u16.ini", "\xFF\xFE" + Le(u"[EVENT]\r\n")));
  std::u16string path = dir.File(u"u16.ini");
  EXPECT_TRUE(platform::IniWriteString(u"EVENT", u"Param0", u"\u00e9\u4e8b", path.c_str()));
  EXPECT_TRUE(platform::IniWriteString(u"EVENT", u"Msg", u"1001", path.c_str()));
  EXPECT_EQ(dir.Read(u"u16.ini"), "\xFF\xFE" + Le(u"[EVENT]\r\nParam0=\u00e9\u4e8b\r\nMsg=1001\r\n"));
  EXPECT_EQ(platform::IniReadInt(u"EVENT", u"Msg", 0, path.c_str()), 1001);
}

TEST_F(IniWrite, RefusesAReadOnlyFile) {
  ASSERT_TRUE(dir.Put(u"ro.ini", "[A]\r\nk=1\r\n"));
  std::u16string path = dir.File(u"ro.ini");
  // An assertion, because on a file that is still writable the refusal below would prove nothing.
  ASSERT_TRUE(platform::SetReadOnly(path.c_str()));
  EXPECT_FALSE(platform::IniWriteString(u"A", u"k", u"2", path.c_str()));
  EXPECT_EQ(dir.Read(u"ro.ini"), "[A]\r\nk=1\r\n");
}

// The folder "none" is not created by the test, and the failed write must not leave a file there.
TEST_F(IniWrite, FailsInAMissingFolder) {
  std::u16string path = dir.File(u"none") + platform::PathSeparator() + u"x.ini";
  EXPECT_FALSE(platform::IniWriteString(u"A", u"k", u"2", path.c_str()));
  EXPECT_FALSE(platform::FileExists(path.c_str()));
  EXPECT_FALSE(platform::IniWriteString(u"A", u"k", u"2", u""));
  // A null value deletes the key in the Windows call; this function is expected to refuse it.
  EXPECT_FALSE(platform::IniWriteString(u"A", u"k", nullptr, dir.File(u"y.ini").c_str()));
}

}  // namespace
}  // namespace kelm
