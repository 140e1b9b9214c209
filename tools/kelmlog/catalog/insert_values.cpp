/*
 * Turns insert values given as text into the argument words of an event message and hands them to
 * the library's write function. InsertValues walks the message's slots, takes the next text for
 * each used one and appends its words; ParseInteger does the range checks for numbers.
 * WriteWithInserts fills the list up to a fixed length, and ForwardInserts makes a va_list of it.
 * Words for strings point into texts that InsertValues owns, so it must live until the write
 * returns. Missing or surplus values give warnings; values that cannot be passed throw Failure.
 */
#include "kelmlog/catalog/insert_values.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstring>
#include <limits>

#include "common/text.h"
#include "kelmlog/program/errors.h"

namespace kelmlog {
namespace {

// Fills the words that no insert takes. A string conversion that reads one of them finds an empty
// text and not a null pointer.
const char16_t kEmptyWide[1] = {0};

intptr_t PointerWord(const void *p) { return reinterpret_cast<intptr_t>(p); }

// Starts the va_list from the words after messageId and gives it to the
// library. Every call passes kArgumentWords words, so the list always holds
// that many pointer-sized values.
int32_t ForwardInserts(decltype(&KelmEvtLog_WriteEvent2) write, EvtLogContext *context, int32_t fennId,
                       int32_t eventType, int32_t action, int32_t messageId, ...) {
  va_list args;
  va_start(args, messageId);
  const int32_t rc = write(context, fennId, eventType, action, messageId, args);
  va_end(args);
  return rc;
}

std::string Ordinal(size_t index) { return "insert " + std::to_string(index + 1); }

}  // namespace

// Reads a whole text as a decimal or 0x number with an optional sign. A negative result comes back
// in two's complement, so -1 sets all 64 bits. Blanks, trailing characters and values out of range
// give false, and bits is then left as it was.
bool ParseInteger(const std::string &text, int64_t minimum, uint64_t maximum, uint64_t &bits) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  unsigned base = 10;
  // A lone "0" is no prefix and stays decimal. "0x" without digits passes here and is refused by
  // the length check that follows.
  if (text.size() > i + 1 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) return false;
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return false;
    // Tested before the multiplication, which would wrap. For 18446744073709551616 the first 19
    // digits give 1844674407370955161; with the last digit 6 the limit is 1844674407370955160, so
    // it is refused, while a last digit of 5 passes.
    if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / base) return false;
    magnitude = magnitude * base + digit;
  }
  if (negative) {
    // The subtraction in unsigned arithmetic gives 2^63 for the lowest int64_t, which could not be
    // negated as a signed value. With a minimum of 0 the limit is 0: "-0" passes and "-1" does
    // not.
    const uint64_t limit = minimum < 0 ? 0 - static_cast<uint64_t>(minimum) : 0;
    if (magnitude > limit) return false;
    bits = 0 - magnitude;
    return true;
  }
  if (magnitude > maximum) return false;
  bits = magnitude;
  return true;
}

InsertValues::InsertValues(const std::vector<ArgumentSlot> &slots, const std::vector<std::string> &inserts) {
  size_t next = 0;
  for (size_t i = 0; i < slots.size(); ++i) {
    const size_t before = words_.size();
    // An unused slot still takes a word, so that later values keep their places, but it uses up no
    // insert.
    if (!slots[i].used) {
      AddWide(std::u16string());
    } else {
      const std::string *insert = next < inserts.size() ? &inserts[next] : nullptr;
      if (!insert) warnings_.push_back("no value for " + Ordinal(i) + "; an empty value is passed");
      Add(slots[i].kind, insert, i);
      // Counts missing values too. Once the inserts have run out, next is no longer below their
      // number and the warning about surplus values stays away.
      ++next;
    }
    // A value read as 64 bits takes as many words, the ones above it zero.
    while (slots[i].is64 && (words_.size() - before) * sizeof(intptr_t) < sizeof(uint64_t)) words_.push_back(0);
  }
  if (next < inserts.size())
    warnings_.push_back("the message takes " + std::to_string(next) + " insert value(s); the other " +
                        std::to_string(inserts.size() - next) + " are left out");
  // Refused here because WriteWithInserts would silently drop the words past the limit.
  if (words_.size() > kArgumentWords)
    throw Failure(kExitDataError, "too many inserts: kelmlog passes at most " + std::to_string(kArgumentWords) +
                                      " argument words");
}

// The word is a pointer into the stored copy. wide_ must therefore keep its elements in place
// while it grows, or words pushed earlier would dangle; the same holds for narrow_ in Add.
void InsertValues::AddWide(const std::u16string &text) {
  wide_.push_back(text);
  words_.push_back(PointerWord(wide_.back().c_str()));
}

void InsertValues::AddNumber(const std::string &text, size_t position, int bits, bool isSigned) {
  uint64_t value = 0;
  // The range joins the signed and the unsigned one: 32 bits take -2147483648 to 4294967295, so a
  // value can be written either way. 64 bits are set apart because shifting a 64-bit value by 64
  // is undefined.
  const uint64_t maximum = bits == 64 ? std::numeric_limits<uint64_t>::max() : (uint64_t{1} << bits) - 1;
  const int64_t minimum = bits == 64 ? std::numeric_limits<int64_t>::min() : -(int64_t{1} << (bits - 1));
  if (!ParseInteger(text, isSigned ? minimum : 0, maximum, value))
    throw Failure(kExitDataError, Ordinal(position) + " must be a " + std::to_string(bits) +
                                      "-bit number for this message, not \"" + text + "\"");
  // The value goes into as many words as it is wide (two for 64 bits on a
  // 32-bit build), lowest word first, as the callee's va_arg reads it.
  const size_t width = bits == 64 ? sizeof(uint64_t) : sizeof(intptr_t);
  const size_t count = width < sizeof(intptr_t) ? 1 : width / sizeof(intptr_t);
  std::array<intptr_t, sizeof(uint64_t) / sizeof(intptr_t)> parts{};
  if (bits == 64) std::memcpy(parts.data(), &value, sizeof value);
  else parts[0] = static_cast<intptr_t>(value);
  for (size_t i = 0; i < count; ++i) words_.push_back(parts[i]);
}

// A null insert stands for a missing value and becomes an empty string, the number 0 or, for a
// character, a blank.
void InsertValues::Add(ValueKind kind, const std::string *insert, size_t position) {
  static const std::string kZero = "0";
  switch (kind) {
    case ValueKind::kWideString:
      AddWide(insert ? kelm::Utf8ToUtf16(*insert) : std::u16string());
      return;
    case ValueKind::kNarrowString:
      narrow_.push_back(insert ? *insert : std::string());
      words_.push_back(PointerWord(narrow_.back().c_str()));
      return;
    case ValueKind::kInteger32:
      AddNumber(insert ? *insert : kZero, position, 32, true);
      return;
    case ValueKind::kInteger64:
      AddNumber(insert ? *insert : kZero, position, 64, true);
      return;
    case ValueKind::kPointerSized:
      AddNumber(insert ? *insert : kZero, position, static_cast<int>(sizeof(intptr_t) * 8), true);
      return;
    case ValueKind::kCharacter: {
      // One character stands for itself; anything else is its code.
      const std::u16string wide = insert ? kelm::Utf8ToUtf16(*insert) : std::u16string(u" ");
      // "A" gives 65 and so does "65", but a single digit is a character too: "7" gives 55. A
      // missing insert is the one-character blank, so *insert is not reached with a null pointer.
      if (wide.size() == 1) words_.push_back(static_cast<intptr_t>(wide[0]));
      else AddNumber(*insert, position, 16, false);
      return;
    }
    case ValueKind::kFloat:
      throw Failure(kExitDataError, Ordinal(position) + " of this message is a floating-point value, "
                                                        "which kelmlog cannot pass");
    case ValueKind::kWriteBack:
      throw Failure(kExitDataError, "this message has a %n conversion, which would write through a pointer; "
                                    "kelmlog does not write it");
  }
}

int32_t WriteWithInserts(decltype(&KelmEvtLog_WriteEvent2) write, EvtLogContext *context, int32_t fennId,
                         int32_t eventType, int32_t action, int32_t messageId, const std::vector<intptr_t> &words) {
  std::array<intptr_t, kArgumentWords> w;
  w.fill(PointerWord(kEmptyWide));
  for (size_t i = 0; i < words.size() && i < kArgumentWords; ++i) w[i] = words[i];
  // The words written out here must number exactly kArgumentWords. With a smaller constant w[31]
  // would lie outside the array, and with a larger one the last words would not be passed.
  return ForwardInserts(write, context, fennId, eventType, action, messageId,
                        w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7],
                        w[8], w[9], w[10], w[11], w[12], w[13], w[14], w[15],
                        w[16], w[17], w[18], w[19], w[20], w[21], w[22], w[23],
                        w[24], w[25], w[26], w[27], w[28], w[29], w[30], w[31]);
}

}  // namespace kelmlog
