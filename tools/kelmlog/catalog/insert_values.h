// The insert values of a write, as the library takes them: a va_list.
//
// A va_list cannot be put together portably by hand, so kelmlog makes a real
// one: it converts the command line's inserts into pointer-sized words (a
// pointer to a UTF-16 or 8-bit string, or a number, as the template asks)
// and calls a variadic function of its own with a fixed number of such
// words; that function starts its va_list and hands it to the library, which
// reads as many values as the template uses.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "kelmevtlog.h"
#include "kelmlog/catalog/template_text.h"

namespace kelmlog {

// The words passed to every write; unused ones point to an empty string.
constexpr size_t kArgumentWords = 32;

class InsertValues {
 public:
  // Converts inserts (UTF-8) for the slots of a template: each used slot, in
  // list order, takes the next insert; a slot that the library reads and does
  // not format takes an empty string (zero words when read as 64 bits). A used slot without an insert gets an empty string or 0, and an
  // insert without a slot is left out, each with a warning. Throws Failure
  // (kExitDataError) for a value that cannot be passed or when the words do
  // not fit.
  InsertValues(const std::vector<ArgumentSlot> &slots, const std::vector<std::string> &inserts);
  InsertValues(const InsertValues &) = delete;
  InsertValues &operator=(const InsertValues &) = delete;

  const std::vector<intptr_t> &words() const { return words_; }
  const std::vector<std::string> &warnings() const { return warnings_; }

 private:
  void Add(ValueKind kind, const std::string *insert, size_t position);
  void AddNumber(const std::string &text, size_t position, int bits, bool isSigned);
  void AddWide(const std::u16string &text);

  std::deque<std::u16string> wide_;  // deque: the words point into its strings
  std::deque<std::string> narrow_;
  std::vector<intptr_t> words_;
  std::vector<std::string> warnings_;
};

// Parses a decimal number (optional sign) or 0x hexadecimal; false when the
// text is no number or lies outside [minimum, maximum].
bool ParseInteger(const std::string &text, int64_t minimum, uint64_t maximum, uint64_t &bits);

// KelmEvtLog_WriteEvent2 with the words as its argument list.
int32_t WriteWithInserts(decltype(&KelmEvtLog_WriteEvent2) write, EvtLogContext *context, int32_t fennId,
                         int32_t eventType, int32_t action, int32_t messageId, const std::vector<intptr_t> &words);

}  // namespace kelmlog
