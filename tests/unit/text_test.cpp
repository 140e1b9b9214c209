// The shared text helpers.
#include "common/text.h"

#include <gtest/gtest.h>

namespace kelm {
namespace {

TEST(CopyField, ClearsTheRestAndForcesTheLastToZero) {
  WChar f[6];
  // The filler makes a cell that WCopyField did not clear show up in the loop below.
  for (auto &c : f) c = u'z';
  WCopyField(f, 6, u"ab");
  EXPECT_EQ(std::u16string(f), u"ab");
  for (int i = 2; i < 6; ++i) EXPECT_EQ(f[i], 0);
  WCopyField(f, 6, u"abcdefgh");
  // Six cells hold five characters and the terminator, so "abcdefgh" is cut after e.
  EXPECT_EQ(std::u16string(f), u"abcde");
  WCopyField(f, 6, u"");
  EXPECT_EQ(f[0], 0);
}

TEST(CopyAndAppend, AreBounded) {
  WChar b[5] = {u'q', u'q', u'q', u'q', u'q'};
  // The buffer is given as four cells though it has five: three characters and the terminator go
  // in, and the q in the fifth shows that nothing was written past the bound.
  EXPECT_EQ(WCopy(b, 4, u"abcdef"), 3u);
  EXPECT_EQ(std::u16string(b), u"abc");
  EXPECT_EQ(b[4], u'q');
  WChar c[6] = {};
  EXPECT_TRUE(WAppend(c, 6, u"ab"));
  EXPECT_TRUE(WAppend(c, 6, u"cd"));
  // "abcd" leaves room for one more character. The e is still appended, so a false result means
  // cut text and not an unchanged buffer.
  EXPECT_FALSE(WAppend(c, 6, u"ef"));
  EXPECT_EQ(std::u16string(c), u"abcde");
}

TEST(Format, CoversTheConversionsWeUse) {
  struct Case {
    int result;
    std::u16string text;
  };
  WChar b[64];
  EXPECT_EQ(WFormat(b, 64, u"%s%s", u"C:\\dir\\", u"file"), 11);
  EXPECT_EQ(std::u16string(b), u"C:\\dir\\file");
  WFormat(b, 64, u"#DEF_CC_EVTLOG_SRC%d", -3);
  EXPECT_EQ(std::u16string(b), u"#DEF_CC_EVTLOG_SRC-3");
  WFormat(b, 64, u"%08X$%08X.tmp", 0x1Au, 0x2B3C4D5Eu);
  EXPECT_EQ(std::u16string(b), u"0000001A$2B3C4D5E.tmp");
  WFormat(b, 64, u"%d %d %u %x 100%%", INT32_MIN, 0, 4294967295u, 255u);
  EXPECT_EQ(std::u16string(b), u"-2147483648 0 4294967295 ff 100%");
  // Dates and row ids in 64 bits.
  WFormat(b, 64, u"%lld %lld %lld %llu", INT64_MIN, int64_t{2147483648}, int64_t{-1}, UINT64_MAX);
  EXPECT_EQ(std::u16string(b), u"-9223372036854775808 2147483648 -1 18446744073709551615");
  // The sign counts towards the width: -42 in five places is -0042. A conversion that breaks off,
  // as %l at the end, is copied as it stands.
  WFormat(b, 64, u"(%05lld)(%3lld)%l", int64_t{-42}, int64_t{7});
  EXPECT_EQ(std::u16string(b), u"(-0042)(  7)%l");
}

TEST(Format, ReportsTextThatDoesNotFit) {
  WChar b[5];
  EXPECT_EQ(WFormat(b, 5, u"%s", u"abcd"), 4);
  // -1 tells that the text was cut, but the buffer still holds the part that fits, with its
  // terminator. Numbers are cut the same way: 123456 leaves 1234.
  EXPECT_EQ(WFormat(b, 5, u"%s", u"abcde"), -1);
  EXPECT_EQ(std::u16string(b), u"abcd");
  EXPECT_EQ(WFormat(b, 5, u"%d", 123456), -1);
  EXPECT_EQ(std::u16string(b), u"1234");
}

TEST(ParseDecimal, FollowsTheRuntimeRules) {
  struct Case {
    const char16_t *text;
    int32_t value;
  };
  // Blanks in front are skipped, then one sign may follow, then digits up to the first other
  // character. The sign must touch the digits, so "- 5" gives 0, the same as a text without a
  // number.
  const Case cases[] = {
      {u"245", 245}, {u"  \t12", 12}, {u"-3", -3}, {u"+7", 7}, {u"12abc", 12}, {u"abc", 0},
      {u"", 0},      {u"- 5", 0},     {u"0", 0},   {u"2147483647", 2147483647},
      {u"-2147483648", INT32_MIN},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ParseDecimal(c.text), c.value) << Utf16ToUtf8(c.text);
    EXPECT_EQ(ParseDecimal(Utf16ToUtf8(c.text).c_str()), c.value) << Utf16ToUtf8(c.text);
  }
  // The cast picks the wide overload; a bare nullptr would fit the narrow one as well.
  EXPECT_EQ(ParseDecimal(static_cast<const WChar *>(nullptr)), 0);
}

TEST(ParseDecimal, TellsWhetherTheNumberFitsIn32Bits) {
  struct Case {
    const char16_t *text;
    bool fits;
    int32_t value;
  };
  // A number that does not fit is still given, as its low 32 bits: 4294967297 is 2^32 + 1 and
  // gives 1. Leading zeros do not count against the range, and a text without digits fits with the
  // value 0.
  const Case cases[] = {
      {u"2147483647", true, INT32_MAX},  {u"-2147483648", true, INT32_MIN},
      {u"2147483648", false, INT32_MIN}, {u"-2147483649", false, INT32_MAX},
      {u"4294967297", false, 1},         {u"00000000000000000000012x", true, 12},
      {u"99999999999999999999", false, 1661992959},
      {u"abc", true, 0},
  };
  for (const auto &c : cases) {
    int32_t value = -1;
    EXPECT_EQ(ParseDecimalInRange(c.text, &value), c.fits) << Utf16ToUtf8(c.text);
    EXPECT_EQ(value, c.value) << Utf16ToUtf8(c.text);
  }
}

TEST(Search, FindsPlainSubstrings) {
  const WChar *t = u"XX%12 %1!d!XX";
  // The search knows nothing of insert numbers: "%1" is found inside "%12" at 2, before the real
  // %1 at 6.
  EXPECT_EQ(WFind(t, u"%1") - t, 2);
  EXPECT_EQ(WFind(t, u"%3"), nullptr);
  EXPECT_EQ(WFindLastChar(u"a\\b\\c", u'\\') - u"a\\b\\c", 3);
  EXPECT_TRUE(WStartsWith(u"set eventdb:x", u"set eventdb:"));
  EXPECT_FALSE(WStartsWith(u"Set eventdb:x", u"set eventdb:"));
}

TEST(CaseFolding, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(EqualsNoCaseAscii(u"#regmasterkey", u"#REGMASTERKEY"));
  EXPECT_FALSE(EqualsNoCaseAscii(u"\u00e9", u"\u00c9"));
  // These two differ by the same bit, 0x20, as a capital and its small letter, so folding by that
  // bit without a check for letters would make them equal.
  EXPECT_FALSE(EqualsNoCaseAscii(u"[", u"{"));
  EXPECT_TRUE(EqualsNoCaseAscii(std::string_view("KelmScan.EXE"), std::string_view("kelmscan.exe")));
}

TEST(Utf, RoundTripsAndReplacesBadInput) {
  // One character for each UTF-8 length from one to four bytes; the last is a surrogate pair in
  // UTF-16.
  const std::u16string text = u"a\u00e9\u20ac\U0001F600";
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
  EXPECT_EQ(Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
  // The stray FF and the lead byte C3 cut off by the end each become one U+FFFD, and the z between
  // them is kept.
  EXPECT_EQ(Utf8ToUtf16("\xFFz\xC3"), u"\uFFFDz\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
}

}  // namespace
}  // namespace kelm
