// Reading templates: their notation, the values they take, and the texts
// rebuilt from stored parameters.
#include <gtest/gtest.h>

#include "kelmlog/catalog/template_text.h"

namespace kelmlog {
namespace {

std::string Utf8(const std::u16string &text) { return std::string(text.begin(), text.end()); }

TEST(TemplateForm, AsTheLibraryDecidesIt) {
  struct Case {
    const char16_t *text;
    TemplateForm form;
  };
  const Case cases[] = {
      {u"Scan of %1 finished. %2 files scanned.", TemplateForm::kInserts},
      {u"%2 of %3", TemplateForm::kInserts},
      {u"A %6 only", TemplateForm::kInserts},
      {u"%7 only", TemplateForm::kPrintf},  // none of %1 to %6
      {u"File %s cannot be opened (%d)", TemplateForm::kPrintf},
      {u"Progress 100%", TemplateForm::kPrintf},
      {u"Update failed.", TemplateForm::kPlain},
      {u"", TemplateForm::kPlain},
  };
  for (const auto &c : cases) EXPECT_EQ(ParseTemplate(c.text).form, c.form) << Utf8(c.text);
}

TEST(RebuildText, FillsTheTemplateWithTheParameters) {
  struct Case {
    const char16_t *text;
    std::vector<std::u16string> params;
    const char16_t *expected;
  };
  const Case cases[] = {
      {u"Scan of %1 finished. %2 files scanned.", {u"C:\\", u"12"}, u"Scan of C:\\ finished. 12 files scanned."},
      {u"Found %1!s! in %2!s! (%3!d! bytes)", {u"x.exe", u"C:\\t", u"42"}, u"Found x.exe in C:\\t (42 bytes)"},
      // A gap: parameter 1 is the word empty, which the text never shows.
      {u"Job %1 ended; see %3", {u"A", u"empty", u"C"}, u"Job A ended; see C"},
      {u"%2 of %3", {u"empty", u"2", u"3"}, u"2 of 3"},
      {u"%1 and %1", {u"x"}, u"x and x"},
      {u"%3 before %1", {u"one", u"two", u"three"}, u"three before one"},
      {u"%12 and %1", {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i", u"j", u"k", u"l"}, u"l and a"},
      // Beyond the stored parameters the placeholder stays as it is.
      {u"A %1 B %8", {u"a"}, u"A a B %8"},
      {u"%1 %2!d!", {}, u"%1 %2!d!"},
      // The escapes of the message formatter.
      {u"100%% done by %1", {u"x"}, u"100% done by x"},
      {u"line%nbreak %1", {u"x"}, u"line\nbreak x"},
      {u"%1 stops%0 here", {u"x"}, u"x stops"},
      {u"%1 ends with %", {u"x"}, u"x ends with %"},
      {u"Bad %1!s value", {u"v"}, u"Bad v!s value"},
      // A format of more than 30 characters is no format to the formatter:
      // like an unclosed one, the text shows it as written after the insert.
      {u"%1!0123456789012345678901234567890! end", {u"v"}, u"v!0123456789012345678901234567890! end"},
      {u"%1!012345678901234567890123456789! end", {u"v"}, u"v end"},
      // printf forms take the parameters in order.
      {u"File %s cannot be opened (%d)", {u"a.txt", u"5"}, u"File a.txt cannot be opened (5)"},
      {u"%-10s|%9d|%I64u|%ls", {u"a", u"1", u"2", u"b"}, u"a|1|2|b"},
      // %5d holds %5: numbered inserts, as the library reads it (and %s is an
      // escape of the message formatter that stands for s).
      {u"%5d of %s", {u"a", u"b", u"c", u"d", u"e"}, u"ed of s"},
      {u"Progress 100%", {}, u"Progress 100%"},
      {u"50%% of %s", {u"disk"}, u"50% of disk"},
      {u"%7 only", {u"x"}, u"%7 only"},
      {u"Update failed.", {u"stray"}, u"Update failed."},
  };
  for (const auto &c : cases) EXPECT_EQ(Utf8(RebuildText(c.text, c.params)), Utf8(c.expected)) << Utf8(c.text);
}

TEST(TextWithoutTemplate, ShowsNumberAndParameters) {
  EXPECT_EQ(Utf8(TextWithoutTemplate(17, {})), "message 17");
  EXPECT_EQ(Utf8(TextWithoutTemplate(17, {u"A", u"empty", u"C"})), "message 17, parameters: A, empty, C");
}

TEST(ArgumentSlots, KindsInListOrder) {
  using K = ValueKind;
  struct Case {
    const char16_t *text;
    std::vector<ArgumentSlot> slots;
  };
  const Case cases[] = {
      {u"Job %1 ended; see %3", {{K::kWideString, true}, {K::kWideString, false}, {K::kWideString, true}}},
      {u"%1!d! %2!I64u! %3!S! %4!ls! %5!x! %6!c!",
       {{K::kInteger32, true}, {K::kInteger64, true}, {K::kNarrowString, true}, {K::kWideString, true},
        {K::kInteger32, true}, {K::kCharacter, true}}},
      // The first use of an insert decides.
      {u"%1!d! then %1", {{K::kInteger32, true}}},
      // The printf path formats the placeholder list, which holds a '%' and
      // the character after it: %hs and %lld become %h and %l, which read
      // nothing.
      {u"File %s (%d) %c %p %hs %lld %f %n",
       {{K::kWideString, true}, {K::kInteger32, true}, {K::kCharacter, true}, {K::kPointerSized, true},
        {K::kFloat, true}, {K::kWriteBack, true}}},
      // L is no 64-bit prefix for the library; a '*' reads a width first.
      {u"%1!Ld! %2", {{K::kInteger32, true}, {K::kWideString, true}}},
      {u"%1!*d! %2", {{K::kInteger32, true}, {K::kInteger32, true}, {K::kWideString, true}}},
      // An insert's format without a conversion: its slot is read, unused.
      {u"%1!f! and %2", {{K::kWideString, false}, {K::kWideString, true}}},
      // "Progress 100%" lists %X, "%2 of %3" lists empty|%2|%3|, which reads nothing.
      {u"Progress 100%", {{K::kInteger32, true}}},
      {u"%2 of %3", {}},
      {u"Update failed.", {}},
      {u"100%% sure", {}},
  };
  for (const auto &c : cases) {
    const auto slots = ArgumentSlots(ParseTemplate(c.text));
    ASSERT_EQ(slots.size(), c.slots.size()) << Utf8(c.text);
    for (size_t i = 0; i < slots.size(); ++i) {
      EXPECT_EQ(slots[i].kind, c.slots[i].kind) << Utf8(c.text) << " slot " << i;
      EXPECT_EQ(slots[i].used, c.slots[i].used) << Utf8(c.text) << " slot " << i;
    }
  }
}

// How a directive is spanned is the library's rule, tested with it
// (PrintfDirectives in the unit tests); here the rebuilt texts show it.
TEST(RebuildText, PrintfDirectivesAsTheLibraryParsesThem) {
  struct Case {
    const char16_t *text;
    std::vector<std::u16string> params;
    const char16_t *expected;
  };
  const Case cases[] = {
      {u"%Ld and %*d and %08.3f", {u"a", u"b", u"c"}, u"a and b and c"},
      {u"%Z stays, %hhd goes", {u"x"}, u"%Z stays, x goes"},
      {u"%9 stays, %llx goes", {u"y"}, u"%9 stays, y goes"},
  };
  for (const auto &c : cases) EXPECT_EQ(Utf8(RebuildText(c.text, c.params)), Utf8(c.expected)) << Utf8(c.text);
}

}  // namespace
}  // namespace kelmlog
