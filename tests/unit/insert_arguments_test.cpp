// What a write reads from its argument list, by the library's own analysis and
// formatting rules: templates whose values a host would guess wrongly from
// how they look, each with the values that the library's formatting makes of
// arguments of the listed kinds (the real functions under Wine, our own
// natively), and the spans of printf directives.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "platform/insert_format.h"
#include "write/insert_arguments.h"
#include "write/placeholders.h"

namespace kelm {
namespace {

using platform::ArgumentUse;
using U = ArgumentUse;

std::string Utf8(const std::u16string &text) { return Utf16ToUtf8(text); }

constexpr bool k64BitPointers = sizeof(void *) == 8;

// The parameters that a write of the template stores for these arguments:
// its placeholder list formatted on the write's path, split at each "|".
std::vector<std::u16string> StoredParams(const WChar *templateText, ...) {
  WChar list[kPlaceholderListChars];
  PlaceholdersOfTemplate(templateText, list, kPlaceholderListChars);
  std::vector<WChar> out(32768, 0);
  va_list args;
  va_start(args, templateText);
  if (HasFirstInsert(list)) {
    va_list copy;
    va_copy(copy, args);
    platform::FormatMessageFromString(list, out.data(), out.size(), &copy);
    va_end(copy);
  } else if (HasPercentSign(list)) {
    platform::FormatPrintf(out.data(), out.size(), list, args);
  }
  va_end(args);
  std::vector<std::u16string> params;
  std::u16string text(out.data()), value;
  for (char16_t c : text) {
    if (c != u'|') {
      value += c;
      continue;
    }
    params.push_back(value);
    value.clear();
  }
  return params;
}

struct ReadCase {
  const char16_t *text;
  std::vector<ArgumentUse> uses;
};

TEST(InsertArguments, WhatTheLibraryReadsForATemplate) {
  const ReadCase cases[] = {
      {u"Scan of %1 finished. %2 files scanned.", {U::kWideText, U::kWideText}},
      {u"Job %1 ended; see %3", {U::kWideText, U::kUnused, U::kWideText}},
      {u"%1!d! %2!I64u! %3!S! %4!ls! %5!x! %6!c!",
       {U::kInteger32, U::kInteger64, U::kNarrowText, U::kWideText, U::kInteger32, U::kCharacter}},
      {u"%1!d! then %1", {U::kInteger32}},
      // L is no 64-bit prefix: the value is read as 32 bits.
      {u"Count %1!Ld! then %2", {U::kInteger32, U::kWideText}},
      // A '*' reads the width first, and shifts the inserts after it.
      {u"Width %1!*d! then %2", {U::kInteger32, U::kInteger32, U::kWideText}},
      {u"%1!*.*d!", {U::kInteger32, U::kInteger32, U::kInteger32}},
      // No floating point in an insert's format: its slot is read, unused.
      {u"%1!f! and %2", {U::kUnused, U::kWideText}},
      // ll without I64 reads a pointer-sized slot.
      {u"%1!lld!", {U::kPointerSized}},
      // The printf path formats the placeholder list, not the template:
      // "Progress 100%" lists %X (the X of the wrapping), "%2 of %3" lists
      // empty|%2|%3|, where "%2|" converts nothing.
      {u"Progress 100%", {U::kInteger32}},
      {u"%2 of %3", {}},
      {u"File %s cannot be opened (%d)", {U::kWideText, U::kInteger32}},
      {u"File %s (%d) %c %p %hs %lld %f %n",
       {U::kWideText, U::kInteger32, U::kCharacter, U::kPointerSized, U::kDouble, U::kCountPointer}},
      {u"Width %*d", {U::kInteger32}},
      {u"100%% sure", {}},
      {u"Update failed.", {}},
  };
  for (const auto &c : cases) {
    const auto reads = InsertArgumentsOfTemplate(c.text);
    std::vector<ArgumentUse> uses;
    for (const auto &read : reads) uses.push_back(read.use);
    EXPECT_EQ(uses, c.uses) << Utf8(c.text);
  }
}

TEST(InsertArguments, SixtyFourBitSlots) {
  const auto reads = InsertArgumentsOfTemplate(u"Job %1 ended; see %3!I64u!");
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_FALSE(reads[0].is64);
  // The skipped number is read with the width of the insert that reads it.
  EXPECT_TRUE(reads[1].is64);
  EXPECT_EQ(reads[1].use, U::kUnused);
  EXPECT_TRUE(reads[2].is64);
  EXPECT_EQ(reads[2].use, U::kInteger64);
}

// The values that the library's formatting stores for arguments of the
// listed kinds: what a host that passes them gets.
TEST(InsertArguments, StoredValuesOfTheListedKinds) {
  using P = std::vector<std::u16string>;
  EXPECT_EQ(StoredParams(u"Count %1!Ld! then %2", -5, u"next"), (P{u"-5", u"next"}));
  EXPECT_EQ(StoredParams(u"Width %1!*d! then %2", 6, 42, u"next"), (P{u"    42", u"next"}));
  EXPECT_EQ(StoredParams(u"%1!f! and %2", u"unused", u"x"), (P{u"f", u"x"}));
  EXPECT_EQ(StoredParams(u"%1!lld! and %2", static_cast<intptr_t>(-5), u"next"),
            (P{k64BitPointers ? u"-5" : u"4294967291", u"next"}));
  EXPECT_EQ(StoredParams(u"Progress 100%", 255), (P{u"FF"}));
  EXPECT_EQ(StoredParams(u"%2 of %3"), (P{u"empty", u"", u""}));
  EXPECT_EQ(StoredParams(u"Width %*d", 5), (P{u""}));
}

TEST(PrintfDirectives, SpanWhatThePrintfParses) {
  struct Case {
    const char16_t *format;
    bool converts;
    size_t length;  // of the first directive
  };
  const Case cases[] = {
      {u"%d", true, 2},       {u"%-10s|", true, 5}, {u"%08.3f", true, 6}, {u"%I64d rest", true, 5},
      {u"%hhd", true, 4},     {u"%|", false, 1},    {u"%", false, 1},     {u"%10", false, 3},
      {u"%Z", false, 1},      {u"%llx", true, 4},   {u"%*.*d", true, 5},  {u"%Ld", true, 3},
  };
  for (const auto &c : cases) {
    const auto directives = platform::PrintfDirectives(c.format);
    ASSERT_FALSE(directives.empty()) << Utf8(c.format);
    EXPECT_EQ(directives[0].start, 0u) << Utf8(c.format);
    EXPECT_EQ(directives[0].converts, c.converts) << Utf8(c.format);
    EXPECT_EQ(directives[0].length, c.length) << Utf8(c.format);
  }
  // "%%" is no directive.
  EXPECT_TRUE(platform::PrintfDirectives(u"100%% done").empty());
}

}  // namespace
}  // namespace kelm
