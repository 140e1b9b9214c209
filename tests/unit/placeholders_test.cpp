// The placeholder analysis of message templates: on the text alone, and
// through GetPlaceholderList on message modules that the build made from
// tests/data (placeholdermsg.rc holds the examples, kelmscanmsg.rc is a sample
// source's module).
#include "write/placeholders.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/strings.h"
#include "support/string_module.h"

namespace kelm {
namespace {

// Checks the analysis twice against one table: first on the text of each Example, then on the
// message with the same id loaded from a built module. Analysed and ListOf run the function under
// test into a buffer with a guard character behind it and return the list as a string to compare.
// A list holds its entries each closed by "|", and "empty" stands for a missing number below a
// later insert. The remaining tests cover length limits, failures and the simpler list of percent
// pairs.
struct Example {
  uint16_t id;  // in placeholdermsg.rc
  const char16_t *text;
  const char16_t *list;
  bool firstInsert;
  bool percentSign;
};

const Example kExamples[] = {
    {1, u"Scan of %1 finished. %2 files scanned.", u"%1|%2|", true, true},
    {2, u"Found %1!s! in %2!s! (%3!d! bytes)", u"%1!s!|%2!s!|%3!d!|", true, true},
    {3, u"Job %1 ended; see %3", u"%1|empty|%3|", true, true},
    {4, u"A %1 B %7", u"%1|empty|empty|empty|empty|empty|%7|", true, true},
    {5, u"A %1 B %8", u"%1|", true, true},  // 2 to 7 missing: 8 is never looked for
    {6, u"%2 of %3", u"empty|%2|%3|", false, true},
    {7, u"%1 and %1", u"%1|", true, true},
    {8, u"Value %10 then %1", u"%10|", true, true},  // the search for %1 meets %10 first
    {9, u"Bad %1!s value", u"%|", false, true},      // no closing "!"
    {10, u"File %s cannot be opened (%d)", u"%s|%d|", false, true},  // fallback
    {11, u"%7 only", u"%7|", false, true},                           // fallback
    {12, u"Progress 100%", u"%X|", false, true},  // the X comes from the wrapping
    {13, u"Update failed.", u"", false, false},
};

// A list longer than 259 characters: three entries whose formats run into the
// next insert, 267 characters in all.
std::u16string OverlongTemplate() {
  // Each format runs to the next "!", which is the one after the following insert. The template
  // has exactly 259 characters, so its last "!" is still within what is read.
  return u"%1!" + std::u16string(83, u'a') + u"%2!" + std::u16string(83, u'b') + u"%3!" +
         std::u16string(83, u'c') + u"!";
}
std::u16string OverlongListCut() {
  const std::u16string full = u"%1!" + std::u16string(83, u'a') + u"%2!|%2!" + std::u16string(83, u'b') +
                              u"%3!|%3!" + std::u16string(83, u'c') + u"!|";
  // The entries take 90, 90 and 88 characters with their separators. The cut leaves 79 of the
  // third: "%3!" and 76 of its 83 letters, with no closing "|".
  return full.substr(0, 259);
}

std::u16string Analysed(const std::u16string &text) {
  WChar list[kPlaceholderListChars + 1];
  list[kPlaceholderListChars] = u'#';
  PlaceholdersOfTemplate(text.c_str(), list, kPlaceholderListChars);
  // The list has one element more than the capacity passed on, and that element must keep its
  // mark.
  EXPECT_EQ(list[kPlaceholderListChars], u'#') << "wrote past the list";
  return list;
}

TEST(Placeholders, WorkedExamples) {
  for (const Example &e : kExamples) {
    SCOPED_TRACE(Utf16ToUtf8(e.text));
    const std::u16string list = Analysed(e.text);
    EXPECT_EQ(list, e.list);
    EXPECT_EQ(HasFirstInsert(list.c_str()), e.firstInsert);
    EXPECT_EQ(HasPercentSign(list.c_str()), e.percentSign);
  }
}

TEST(Placeholders, ListsAtTheLimits) {
  EXPECT_EQ(Analysed(OverlongTemplate()), OverlongListCut());
  // The "%" is character 259, the last one read, and has nothing after it, so it gets the X as in
  // example 12.
  EXPECT_EQ(Analysed(std::u16string(258, u'a') + u"%"), u"%X|");
  EXPECT_EQ(Analysed(std::u16string(259, u'b') + u" %1"), u"");  // only 259 characters are read
  // The pairs overlap: the second "%" ends the first pair and also starts the next one with the
  // space.
  EXPECT_EQ(Analysed(u"100%% done"), u"%%|% |");
  // Anything up to the next "!" belongs to the format, even a "%".
  EXPECT_EQ(Analysed(u"%1!-20s! and %2!%!"), u"%1!-20s!|%2!%!|");
  EXPECT_EQ(Analysed(u"%1!"), u"%|");
  EXPECT_EQ(Analysed(u""), u"");

  // The caller's buffer takes what fits.
  WChar small[6] = {u'#', u'#', u'#', u'#', u'#', u'#'};
  // With a capacity of 5, four characters of "%1|empty|%3|" are kept and the fifth place takes the
  // terminator. The sixth element is the guard.
  PlaceholdersOfTemplate(u"Job %1 ended; see %3", small, 5);
  EXPECT_EQ(std::u16string(small), u"%1|e");
  EXPECT_EQ(small[5], u'#');
}

TEST(Placeholders, ListTests) {
  // The test looks for the characters "%1" anywhere in the list, so %10 counts as well, but a "%"
  // and a "1" in separate entries do not.
  EXPECT_TRUE(HasFirstInsert(u"%10|"));
  EXPECT_TRUE(HasFirstInsert(u"empty|%1!d!|"));
  EXPECT_FALSE(HasFirstInsert(u"%|1|"));
  EXPECT_FALSE(HasFirstInsert(nullptr));
  EXPECT_TRUE(HasPercentSign(u"%|"));
  EXPECT_FALSE(HasPercentSign(u"empty|"));
  EXPECT_FALSE(HasPercentSign(nullptr));
}

// A message module of tests/data, loaded for the case.
class ModuleOfTestData {
 public:
  explicit ModuleOfTestData(const char16_t *moduleName)
      : module_(platform::LoadStringModule((test::TestDataModuleDir() + moduleName).c_str(), false)) {}
  ~ModuleOfTestData() { platform::FreeStringModule(module_); }
  // The destructor frees the module, so a copy would free it a second time.
  ModuleOfTestData(const ModuleOfTestData &) = delete;
  ModuleOfTestData &operator=(const ModuleOfTestData &) = delete;

  platform::StringModule get() const { return module_; }
  bool loaded() const { return module_ != nullptr; }

 private:
  platform::StringModule module_;
};

std::u16string ListOf(platform::StringModule module, int32_t messageId, bool *result) {
  WChar list[kPlaceholderListChars + 1];
  // Filled so that a failed call can be seen to have left the first character alone: the result is
  // then "<unchanged:#>". Had the call stored a terminator there, the text would differ.
  for (auto &c : list) c = u'#';
  *result = GetPlaceholderList(module, messageId, list, kPlaceholderListChars);
  EXPECT_EQ(list[kPlaceholderListChars], u'#') << "wrote past the list";
  return *result ? std::u16string(list) : std::u16string(u"<unchanged:") + list[0] + u">";
}

TEST(GetPlaceholderList, FromOurModuleOfExamples) {
  ModuleOfTestData module(u"placeholdermsg.dll");
  ASSERT_TRUE(module.loaded());
  for (const Example &e : kExamples) {
    SCOPED_TRACE(Utf16ToUtf8(e.text));
    WChar text[kTemplateChars];
    // The loaded text is compared with the table first, so a difference in the resource file is
    // not mistaken for an error of the analysis.
    ASSERT_GT(platform::LoadModuleString(module.get(), e.id, text, kTemplateChars), 0);
    EXPECT_EQ(std::u16string(text), e.text) << "placeholdermsg.rc differs from the table";
    bool result = false;
    EXPECT_EQ(ListOf(module.get(), e.id, &result), e.list);
    EXPECT_TRUE(result);
  }
  bool result = false;
  EXPECT_EQ(ListOf(module.get(), 20, &result), OverlongListCut());
  EXPECT_EQ(ListOf(module.get(), 21, &result), u"%X|");
  EXPECT_EQ(ListOf(module.get(), 22, &result), u"");
  // Message 22 has an empty list and still succeeds; only the result tells this from a failure.
  EXPECT_TRUE(result);
  EXPECT_EQ(ListOf(module.get(), 23, &result), u"%%|% |");
}

TEST(GetPlaceholderList, FromASampleSourceModule) {
  ModuleOfTestData module(u"kelmscanmsg.dll");
  ASSERT_TRUE(module.loaded());
  const struct {
    int32_t id;
    const char16_t *list;
  } cases[] = {
      {2, u"%1|%2!d!|%3!d!|"},
      {7, u"%1|%2|empty|%4!d!|"},
      {8, u"%s|%d|"},
      {9, u"%1|%2|%3|"},
      {10, u"%1!s!|%2!s!|%3!u!|"},
      {13, u""},
      {14, u"%1|%2!d!|"},
  };
  for (const auto &c : cases) {
    bool result = false;
    EXPECT_EQ(ListOf(module.get(), c.id, &result), c.list) << c.id;
    EXPECT_TRUE(result);
  }
}

TEST(GetPlaceholderList, FailsWithoutModuleOrString) {
  ModuleOfTestData module(u"placeholdermsg.dll");
  ASSERT_TRUE(module.loaded());
  // Starts as true, so the first failure has to set it to false.
  bool result = true;
  EXPECT_EQ(ListOf(module.get(), 999, &result), u"<unchanged:#>");
  EXPECT_FALSE(result);
  EXPECT_EQ(ListOf(module.get(), 0, &result), u"<unchanged:#>");
  EXPECT_FALSE(result);

  // No module.
  EXPECT_EQ(ListOf(nullptr, 1, &result), u"<unchanged:#>");
  EXPECT_FALSE(result);

  WChar list[4] = {u'#', 0, 0, 0};
  EXPECT_FALSE(GetPercentPairList(nullptr, 1, list, 4));
  EXPECT_EQ(list[0], u'#');
}

// Unlike GetPlaceholderList, this takes just the "%" and the one character after it, without
// formats, gaps or removal of repeats. Message 8, "Value %10 then %1", gives "%1|%1|" here and
// "%10|" there.
TEST(GetPercentPairList, ListsEveryPercentPair) {
  ModuleOfTestData module(u"placeholdermsg.dll");
  ASSERT_TRUE(module.loaded());
  const struct {
    int32_t id;
    const char16_t *list;
  } cases[] = {
      {1, u"%1|%2|"},
      {2, u"%1|%2|%3|"},
      {8, u"%1|%1|"},
      {12, u"%X|"},
      {13, u""},
      {23, u"%%|% |"},
  };
  for (const auto &c : cases) {
    // The mark makes an empty list count only if it was written: untouched, the buffer would read
    // "#".
    WChar list[kPlaceholderListChars] = {u'#'};
    EXPECT_TRUE(GetPercentPairList(module.get(), c.id, list, kPlaceholderListChars));
    EXPECT_EQ(std::u16string(list), c.list) << c.id;
  }
}

}  // namespace
}  // namespace kelm
