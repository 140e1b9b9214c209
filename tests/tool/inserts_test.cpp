// The insert values of a write: conversion of the command line's values and
// the argument list that reaches the library.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "kelmlog/catalog/insert_values.h"
#include "kelmlog/program/errors.h"

namespace kelmlog {
namespace {

using K = ValueKind;

// Stands in for KelmEvtLog_WriteEvent2: reads the argument list by the kinds
// that the test sets, as the library reads it by the template.
std::vector<ValueKind> readKinds;
// Holds every value as text, whatever its kind, so that one comparison covers a mixed list.
// FakeWrite clears it first, so it shows the latest call alone.
std::vector<std::string> readValues;
int32_t readAttributes[5];

// A va_list carries no types, so readKinds must be set before the call and must name the arguments
// in their order; a wrong kind or one too many makes va_arg read the wrong data. The 7 returned
// lets a test see that the callee's result comes back through WriteWithInserts.
int32_t KELM_CALL FakeWrite(EvtLogContext *, int32_t fennId, int32_t eventType, int32_t action, int32_t messageId,
                            va_list args) {
  readAttributes[0] = fennId;
  readAttributes[1] = eventType;
  readAttributes[2] = action;
  readAttributes[3] = messageId;
  readValues.clear();
  for (ValueKind kind : readKinds) {
    switch (kind) {
      case K::kWideString: {
        const auto *s = va_arg(args, const char16_t *);
        // Each UTF-16 unit is narrowed to one char, which keeps the text only while it is ASCII.
        readValues.push_back(std::string(s, s + std::char_traits<char16_t>::length(s)));
        break;
      }
      case K::kNarrowString:
        readValues.push_back(va_arg(args, const char *));
        break;
      case K::kInteger32:
        // Reading as int gives the signed view of the 32 bits: 4000000000 comes back as 4000000000
        // - 4294967296 = -294967296.
        readValues.push_back(std::to_string(va_arg(args, int)));
        break;
      case K::kInteger64:
        readValues.push_back(std::to_string(va_arg(args, long long)));
        break;
      case K::kPointerSized:
        readValues.push_back(std::to_string(va_arg(args, intptr_t)));
        break;
      case K::kCharacter:
        // A character arrives widened to int, so "A" is recorded as its code, "65".
        readValues.push_back(std::to_string(va_arg(args, int)));
        break;
      default:
        break;
    }
  }
  return 7;
}

// Marks every slot as used, so each takes a value. Tests that need unused slots or 64-bit reads
// build their vector themselves.
std::vector<ArgumentSlot> Slots(std::initializer_list<ValueKind> kinds) {
  std::vector<ArgumentSlot> slots;
  for (auto k : kinds) slots.push_back({k, true});
  return slots;
}

TEST(WriteWithInserts, TheLibraryReadsTheValuesBack) {
  const auto slots = Slots({K::kWideString, K::kInteger32, K::kInteger64, K::kNarrowString, K::kInteger32,
                            K::kPointerSized, K::kCharacter, K::kWideString});
  // -9000000000 does not fit 32 bits, so a truncated 64-bit value would show. Where a word has 4
  // bytes it fills two, and the values after it prove that the list stays aligned.
  const InsertValues values(slots, {"C:\\x.exe", "-5", "-9000000000", "narrow", "4000000000", "123", "A", "last"});
  readKinds = {K::kWideString, K::kInteger32, K::kInteger64, K::kNarrowString, K::kInteger32,
               K::kPointerSized, K::kCharacter, K::kWideString};
  EXPECT_EQ(WriteWithInserts(&FakeWrite, nullptr, 11, 22, 33, 44, values.words()), 7);
  const std::vector<std::string> expected = {"C:\\x.exe", "-5",  "-9000000000", "narrow",
                                             "-294967296", "123", "65",          "last"};
  EXPECT_EQ(readValues, expected);
  EXPECT_EQ(readAttributes[0], 11);
  EXPECT_EQ(readAttributes[3], 44);
  EXPECT_TRUE(values.warnings().empty());
}

TEST(WriteWithInserts, UnusedWordsAreEmptyStrings) {
  const InsertValues values(Slots({K::kWideString}), {"only"});
  // Reads every word as a string though one value was given. The padding must therefore point to
  // empty strings, as taking the length of a null pointer would crash.
  readKinds.assign(kArgumentWords, K::kWideString);
  WriteWithInserts(&FakeWrite, nullptr, 0, 0, 1, 1, values.words());
  ASSERT_EQ(readValues.size(), kArgumentWords);
  EXPECT_EQ(readValues[0], "only");
  for (size_t i = 1; i < kArgumentWords; ++i) EXPECT_EQ(readValues[i], "") << i;
}

TEST(InsertValues, WordsPerValue) {
  const InsertValues values(Slots({K::kWideString, K::kInteger64, K::kInteger32}), {"a", "1", "2"});
  // The string and the 32-bit integer take one word each; the 64-bit one takes 8/8 = 1 or 8/4 = 2,
  // so 3 or 4 in all.
  EXPECT_EQ(values.words().size(), 2 + sizeof(int64_t) / sizeof(intptr_t));
}

TEST(InsertValues, AValueReadAs64BitsFillsItsWords) {
  // An unused 64-bit slot and a 32-bit format of a 64-bit slot (Job %1 ended;
  // see %3!I64u! reads slot 2 as 64 bits; %1!d! of an I64 slot alike).
  const std::vector<ArgumentSlot> slots = {{K::kWideString, false, true}, {K::kInteger32, true, true}};
  const InsertValues values(slots, {"-1"});
  constexpr size_t kWords = sizeof(uint64_t) / sizeof(intptr_t);
  ASSERT_EQ(values.words().size(), 2 * kWords);
  // The unused first slot consumes no value but still fills kWords words, so -1 goes to the second
  // slot, which starts at index kWords.
  EXPECT_EQ(values.words()[kWords], -1);
  // With 4-byte words the upper half of the second slot is 0, not a copy of the sign.
  if (kWords == 2) {
    EXPECT_EQ(values.words()[1], 0);
    EXPECT_EQ(values.words()[3], 0);
  }
}

TEST(InsertValues, ASkippedInsertNumberTakesNoValue) {
  // Job %1 ended; see %3: the two values go to inserts 1 and 3.
  const std::vector<ArgumentSlot> slots = {{K::kWideString, true}, {K::kWideString, false}, {K::kWideString, true}};
  const InsertValues values(slots, {"A", "C"});
  readKinds = {K::kWideString, K::kWideString, K::kWideString};
  WriteWithInserts(&FakeWrite, nullptr, 0, 0, 1, 1, values.words());
  EXPECT_EQ(readValues, (std::vector<std::string>{"A", "", "C"}));
  EXPECT_TRUE(values.warnings().empty());
}

TEST(InsertValues, MissingAndExtraValuesAreWarnedAbout) {
  const InsertValues missing(Slots({K::kWideString, K::kInteger32}), {"a"});
  // A missing value does not throw; the warning names the insert, counted from 1.
  ASSERT_EQ(missing.warnings().size(), 1u);
  EXPECT_NE(missing.warnings()[0].find("insert 2"), std::string::npos);

  const InsertValues extra(Slots({K::kWideString}), {"a", "b", "c"});
  ASSERT_EQ(extra.warnings().size(), 1u);
  // "a" fills the only slot, which leaves "b" and "c" as the other 2.
  EXPECT_NE(extra.warnings()[0].find("other 2"), std::string::npos);
}

TEST(InsertValues, ValuesThatCannotBePassedAreRefused) {
  struct Case {
    ValueKind kind;
    const char *value;
  };
  // The 32-bit bounds take both signed and unsigned readings: 4294967296 is one above the largest
  // unsigned value, -2147483649 one below the smallest signed. "1.5" and "0" are refused for their
  // kinds.
  const Case cases[] = {
      {K::kInteger32, "twelve"}, {K::kInteger32, "4294967296"}, {K::kInteger32, "-2147483649"},
      {K::kInteger32, ""},       {K::kInteger32, "0x"},         {K::kInteger64, "99999999999999999999"},
      {K::kFloat, "1.5"},        {K::kWriteBack, "0"},          {K::kCharacter, "no"},
  };
  for (const auto &c : cases) {
    try {
      InsertValues values(Slots({c.kind}), {c.value});
      ADD_FAILURE() << "accepted " << c.value;
    } catch (const Failure &failure) {
      EXPECT_EQ(failure.exitCode(), kExitDataError) << c.value;
    }
  }
}

TEST(InsertValues, TooManyWordsAreRefused) {
  // Each string takes one word, so this is one word over the limit. The count comes from the
  // slots, since no values are given.
  std::vector<ArgumentSlot> slots(kArgumentWords + 1, {K::kWideString, true});
  try {
    InsertValues values(slots, {});
    ADD_FAILURE() << "accepted " << slots.size() << " words";
  } catch (const Failure &failure) {
    EXPECT_EQ(failure.exitCode(), kExitDataError);
  }
}

TEST(ParseInteger, Table) {
  struct Case {
    const char *text;
    // Signed minimum and unsigned maximum let one range run from INT64_MIN to UINT64_MAX.
    int64_t minimum;
    uint64_t maximum;
    bool ok;
    // Two's complement of the result: -10 is stored as 18446744073709551606. Compared only when ok
    // is true.
    uint64_t bits;
  };
  const Case cases[] = {
      {"0", -10, 10, true, 0},
      {"10", -10, 10, true, 10},
      {"11", -10, 10, false, 0},
      {"-10", -10, 10, true, static_cast<uint64_t>(-10)},
      {"-11", -10, 10, false, 0},
      {"+7", -10, 10, true, 7},
      {"0x1F", 0, 100, true, 31},
      {"0XfF", 0, 300, true, 255},
      {"-1", 0, 10, false, 0},
      {"1 ", 0, 10, false, 0},
      {" 1", 0, 10, false, 0},
      {"-", -10, 10, false, 0},
      {"18446744073709551615", 0, UINT64_MAX, true, UINT64_MAX},
      {"18446744073709551616", 0, UINT64_MAX, false, 0},
      {"-9223372036854775808", INT64_MIN, UINT64_MAX, true, uint64_t{1} << 63},
  };
  for (const auto &c : cases) {
    uint64_t bits = 0;
    EXPECT_EQ(ParseInteger(c.text, c.minimum, c.maximum, bits), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(bits, c.bits) << c.text;
    }
  }
}

}  // namespace
}  // namespace kelmlog
