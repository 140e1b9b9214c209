// Reading numbers from INI files: one table of files, run through the
// platform's reader on both builds, so that the Windows build under Wine shows
// what GetPrivateProfileIntW does with each, and through the neutral rules.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <optional>
#include <string>

#include "platform/emulated/private_profile.h"
#include "platform/ini.h"
#include "scratch_folder.h"

namespace kelm {
namespace {

// Holds three ways of reading a number from an INI file to one table of expected results. Each row
// gives the file's bytes, the section and key asked for, and the number due. The rows go through
// the platform's integer reader on a real file, through one read of the section followed by the
// key lookup and number parsing, and through the neutral rules on bytes in memory. A changed row
// therefore binds all three, apart from the section names the second way skips. The last tests
// check the number parser directly, without a file.
std::string Utf16(const std::u16string &text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : text) {
    char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    // Braces make a string of these two characters; parentheses would mean a count and a fill
    // character. For 'K' (0x004B) this appends 4B 00, or 00 4B in big-endian order, and the zero
    // byte is kept.
    bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return bytes;
}

// Drops the two bytes of the mark and leaves little-endian text that nothing announces as UTF-16.
std::string Utf16NoMark(const std::u16string &text) { return Utf16(text, false).substr(2); }

// No row's file holds -7, so this result can only mean that the default was used, as distinct from
// a value that reads as 0.
constexpr int32_t kDef = -7;

// The name also becomes part of the generated test's name, so it must be unique once its
// punctuation is replaced. The file is a std::string because UTF-16 content has zero bytes.
struct ReadCase {
  const char *name;
  // False means that no file is made at all, which is not the same as an empty one.
  bool exists;
  std::string file;
  const char16_t *section;
  const char16_t *key;
  int32_t expected;
};

// An empty or blank value gives the default, but text without a leading number gives 0. The first
// matching key decides even without an equals sign, so "Key" before "Key=4" gives the default.
// Numbers wrap at 32 bits: 4294967297 is 2^32 + 1 and gives 1. In the 40-digit row the first 29
// characters, 12345678901234567890123456789, leave 1849262357 modulo 2^32. A pair of quotes is
// removed before parsing, while a single one stays and makes the value 0. An empty section name
// asks for the lines before the first header.
const ReadCase kCases[] = {
    {"missing file", false, "", u"Sec", u"Key", kDef},
    {"plain", true, "[Sec]\r\nKey=12\r\n", u"Sec", u"Key", 12},
    {"missing section", true, "[Other]\r\nKey=12\r\n", u"Sec", u"Key", kDef},
    {"missing key", true, "[Sec]\r\nKeys=12\r\nKe=1\r\n", u"Sec", u"Key", kDef},
    {"key of the next section", true, "[Sec]\r\n[Other]\r\nKey=3\r\n", u"Sec", u"Key", kDef},
    {"key before any section", true, "Key=3\r\n[Sec]\r\n", u"Sec", u"Key", kDef},
    {"letter case", true, "[eventlog]\r\nmaxcountofeventlogentries=500\r\n", u"EVENTLOG",
     u"MaxCountOfEventLogEntries", 500},
    {"blanks in the file", true, "  [Sec]  \r\n \t Key \t =  42 \t \r\n", u"Sec", u"Key", 42},
    {"blanks in the names asked for", true, "[Sec]\r\nKey=42\r\n", u" Sec\t", u"\tKey ", 42},
    {"blanks inside the brackets", true, "[ Sec ]\r\nKey=42\r\n", u"Sec", u"Key", 42},
    {"no-break space is no blank", true, Utf16(u"[Sec]\r\nKey=\u00a012\r\n", false), u"Sec", u"Key", 0},
    {"lone CR line ends", true, "[A]\rKey=1\r[Sec]\rKey=8\r", u"Sec", u"Key", 8},
    {"LF line ends", true, "[A]\nX=1\n[Sec]\nKey=9\n", u"Sec", u"Key", 9},
    {"no line end at the end", true, "[Sec]\r\nKey=9", u"Sec", u"Key", 9},
    {"UTF-16 with BOM", true, Utf16(u"[Sec]\r\nKey=17\r\n", false), u"sec", u"KEY", 17},
    {"UTF-16 big-endian with BOM", true, Utf16(u"[Sec]\r\nKey=18\r\n", true), u"Sec", u"Key", 18},
    {"UTF-16 with BOM, other lines not ASCII", true,
     Utf16(u"[\u00c4rger]\r\nKey=1\r\n[Sec]\r\n\u00e9t\u00e9=2\r\nKey=21\r\n", false), u"Sec", u"Key", 21},
    {"UTF-16 without BOM", true, Utf16NoMark(u"[Sec]\r\nKey=17\r\n"), u"Sec", u"Key", kDef},
    {"UTF-8 with BOM", true, "\xEF\xBB\xBF[Sec]\r\nKey=19\r\n", u"Sec", u"Key", 19},
    {"UTF-8 without BOM, other lines not ASCII", true, "[Sec]\r\n\xC3\xA9t\xC3\xA9=1\r\nKey=20\r\n", u"Sec",
     u"Key", 20},
    {"minus", true, "[Sec]\r\nKey=-5\r\n", u"Sec", u"Key", -5},
    {"plus", true, "[Sec]\r\nKey=+5\r\n", u"Sec", u"Key", 5},
    {"blank after the sign", true, "[Sec]\r\nKey=- 5\r\n", u"Sec", u"Key", 0},
    {"two signs", true, "[Sec]\r\nKey=--5\r\n", u"Sec", u"Key", 0},
    {"smallest", true, "[Sec]\r\nKey=-2147483648\r\n", u"Sec", u"Key", INT32_MIN},
    {"above 32 bits wraps", true, "[Sec]\r\nKey=4294967297\r\n", u"Sec", u"Key", 1},
    {"only 29 characters are read", true, "[Sec]\r\nKey=1234567890123456789012345678901234567890\r\n",
     u"Sec", u"Key", 1849262357},
    {"text after the digits", true, "[Sec]\r\nKey=12abc\r\n", u"Sec", u"Key", 12},
    {"second number after a blank", true, "[Sec]\r\nKey=12 34\r\n", u"Sec", u"Key", 12},
    {"empty value", true, "[Sec]\r\nKey=\r\n", u"Sec", u"Key", kDef},
    {"blank value", true, "[Sec]\r\nKey=   \r\n", u"Sec", u"Key", kDef},
    {"no equals sign", true, "[Sec]\r\nKey\r\nKey=4\r\n", u"Sec", u"Key", kDef},
    {"non-number", true, "[Sec]\r\nKey=abc\r\n", u"Sec", u"Key", 0},
    {"hexadecimal prefix", true, "[Sec]\r\nKey=0x1A\r\n", u"Sec", u"Key", 26},
    {"upper-case X is no prefix", true, "[Sec]\r\nKey=0X1A\r\n", u"Sec", u"Key", 0},
    {"octal and binary prefixes", true, "[Sec]\r\nA=0o17\r\nKey=0b101\r\n", u"Sec", u"Key", 5},
    {"leading zero is decimal", true, "[Sec]\r\nKey=010\r\n", u"Sec", u"Key", 10},
    {"double quotes", true, "[Sec]\r\nKey=\" 33\"\r\n", u"Sec", u"Key", 33},
    {"single quotes", true, "[Sec]\r\nKey='34'\r\n", u"Sec", u"Key", 34},
    {"one quote", true, "[Sec]\r\nKey=\"35\r\n", u"Sec", u"Key", 0},
    {"empty quotes", true, "[Sec]\r\nKey=\"\"\r\n", u"Sec", u"Key", kDef},
    {"first of two keys", true, "[Sec]\r\nKey=1\r\nKEY=2\r\n", u"Sec", u"Key", 1},
    {"only the first section of a name", true, "[Sec]\r\nA=1\r\n[sec]\r\nKey=2\r\n", u"Sec", u"Key", kDef},
    {"comment line", true, "[Sec]\r\n;Key=5\r\n", u"Sec", u"Key", kDef},
    {"unclosed bracket", true, "[Sec\r\nKey=4\r\n", u"Sec", u"Key", kDef},
    {"empty key asked for", true, "[Sec]\r\nA=1\r\n=4\r\n", u"Sec", u"", 4},
    {"empty section asked for", true, "A=1\r\nKey=3\r\n[Sec]\r\nKey=4\r\n", u" ", u"Key", 3},
    {"empty section name", true, "[]\r\nKey=3\r\n", u"", u"Key", kDef},
};

class IniRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, PlatformReader) {
  const ReadCase &c = GetParam();
  test::ScratchFolder dir(u"ini-read");
  ASSERT_TRUE(dir.created());
  std::u16string path = dir.File(u"case.ini");
  // For the missing-file row the path is still passed on, but nothing is there.
  if (c.exists) {
    ASSERT_TRUE(dir.Put(u"case.ini", c.file));
  }
  EXPECT_EQ(platform::IniReadInt(c.section, c.key, kDef, path.c_str()), c.expected) << c.name;
}

// One read of the section, then the key's number: the way the settings read
// their three keys. Under Wine this holds GetPrivateProfileSectionW's list
// against GetPrivateProfileIntW.
int32_t ReadThroughSection(const ReadCase &c, const std::u16string &path) {
  platform::IniSection section;
  // A failed read is treated as a section without lines, whatever the call left in the list, so
  // the lookup below finds no key and the default comes out.
  if (!platform::IniReadSection(c.section, path.c_str(), section)) section.clear();
  // No text means the default, which covers a missing key as well as an empty value. "Key="
  // therefore ends as -7, while "Key=abc" has text and is parsed to 0.
  std::optional<std::u16string> text = platform::ini::NumberText(platform::ini::FindValue(section, c.key));
  return text ? platform::ini::ParseProfileNumber(*text) : kDef;
}

TEST_P(IniRead, PlatformSectionReader) {
  const ReadCase &c = GetParam();
  const std::u16string section = c.section;
  // The test for an empty name comes first because front() and back() need at least one character.
  // Comparing with the space also catches control characters such as the tab in " Sec\t". The rows
  // asking for " Sec\t", " " and "" are skipped.
  if (section.empty() || section.front() <= u' ' || section.back() <= u' ')
    GTEST_SKIP() << "the section reader takes a plain name, as the settings ask for EVENTLOG";
  test::ScratchFolder dir(u"ini-section");
  ASSERT_TRUE(dir.created());
  std::u16string path = dir.File(u"case.ini");
  if (c.exists) {
    ASSERT_TRUE(dir.Put(u"case.ini", c.file));
  }
  EXPECT_EQ(ReadThroughSection(c, path), c.expected) << c.name;
}

TEST_P(IniRead, NeutralRules) {
  const ReadCase &c = GetParam();
  // A null pointer stands for the missing file. No scratch folder is needed, as the rules work on
  // the bytes themselves.
  EXPECT_EQ(platform::ini::ReadInt(c.exists ? &c.file : nullptr, c.section, c.key, kDef), c.expected)
      << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, IniRead, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ReadCase> &info) {
                           std::string n;
                           // gtest allows only letters, digits and underscores in these names, so
                           // "UTF-8 with BOM" becomes UTF_8_with_BOM. The cast is needed because
                           // isalnum is undefined for negative char values.
                           for (const char *p = info.param.name; *p; ++p)
                             n += (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
                           return n;
                         });

TEST(ProfileNumber, Rules) {
  using platform::ini::ParseProfileNumber;
  // The parser knows no default: text without a number is 0, and its callers choose the default
  // before they get here.
  EXPECT_EQ(ParseProfileNumber(u""), 0);
  // Control characters before the number are skipped like blanks.
  EXPECT_EQ(ParseProfileNumber(u"\x01\x1f 7"), 7);
  // The sign comes before the prefix: minus, then hexadecimal 10, which is 16.
  EXPECT_EQ(ParseProfileNumber(u"-0x10"), -16);
  EXPECT_EQ(ParseProfileNumber(u"0xfFz"), 255);
  // Parsing stops at the first digit outside the base: binary 10 is 2, and the final 2 is left
  // over. In the next line octal 7 is taken and the 8 ends it.
  EXPECT_EQ(ParseProfileNumber(u"0b102"), 2);
  EXPECT_EQ(ParseProfileNumber(u"0o78"), 7);
  EXPECT_EQ(ParseProfileNumber(u"0x"), 0);
  EXPECT_EQ(ParseProfileNumber(u"0"), 0);
  // 2^31 is one more than INT32_MAX and wraps to the smallest value.
  EXPECT_EQ(ParseProfileNumber(u"2147483648"), INT32_MIN);
}

// Whether a digit of the chosen base follows the blanks, sign and prefix.
TEST(ProfileNumber, Digits) {
  struct Case {
    const char16_t *text;
    // Tells a real zero from no number at all, which the value alone can't do: "0" and "thirty"
    // both give 0.
    bool hasDigits;
    int32_t value;
  };
  // A recognised prefix is used up even if no digit of its base follows, so "0b2" has no digits
  // and does not fall back to its leading 0. "0X1A" has no valid prefix; its 0 is read as a
  // decimal digit and the X ends the number, hence true with 0. In "- 5" the blank after the sign
  // ends the scan before a digit is seen.
  const Case cases[] = {
      {u"", false, 0},        {u"thirty", false, 0}, {u"-", false, 0},     {u" +", false, 0},
      {u"0x", false, 0},      {u"0b2", false, 0},    {u"- 5", false, 0},   {u"0", true, 0},
      {u"-0", true, 0},       {u" 7", true, 7},      {u"12abc", true, 12}, {u"0x1A", true, 26},
      {u"0o17", true, 15},    {u"-3", true, -3},     {u"0X1A", true, 0},
  };
  for (const Case &c : cases) {
    const platform::ini::ProfileNumber n = platform::ini::ScanProfileNumber(c.text);
    EXPECT_EQ(n.hasDigits, c.hasDigits) << Utf16ToUtf8(c.text);
    EXPECT_EQ(n.value, c.value) << Utf16ToUtf8(c.text);
    // Both entry points must agree on the value, also where the scan found no digits.
    EXPECT_EQ(platform::ini::ParseProfileNumber(c.text), c.value) << Utf16ToUtf8(c.text);
  }
}

}  // namespace
}  // namespace kelm
