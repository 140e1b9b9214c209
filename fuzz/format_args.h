// The argument list that the formatter targets hand to a format of the
// fuzzer's: enough pointer-sized values for every conversion the format can
// ask for, each of them a valid wide string (so any conversion may read it as
// a string, a character, a number or a pointer), and eight doubles.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "common/text.h"
#include "fuzz_input.h"

namespace kelm::fuzz {

// Formats with more directives are skipped: each directive reads at most three
// values (two '*' and the value), and an insert of FormatMessage at most 99 in
// all, so the list below is never read past its end.
constexpr size_t kMaxDirectives = 40;
constexpr size_t kMaxStars = 16;

inline const WChar *const kArgTexts[8] = {u"", u"a", u"text", u"C:\\x.exe", u"%1", u"|", u"\xE4\xFC", u"0123456789abcdef"};

#define KELM_FUZZ_A8 kArgTexts[0], kArgTexts[1], kArgTexts[2], kArgTexts[3], kArgTexts[4], kArgTexts[5], kArgTexts[6], kArgTexts[7]
#define KELM_FUZZ_A40 KELM_FUZZ_A8, KELM_FUZZ_A8, KELM_FUZZ_A8, KELM_FUZZ_A8, KELM_FUZZ_A8
#define KELM_FUZZ_ARGS 0.5, -1.25, 1e300, 3.0, 2.5, 1e-310, 7.0, 100.0, \
  KELM_FUZZ_A40, KELM_FUZZ_A40, KELM_FUZZ_A40, KELM_FUZZ_A40, KELM_FUZZ_A40

inline bool FitsArgs(const std::u16string &format) {
  size_t percents = 0, stars = 0;
  for (char16_t c : format) {
    percents += c == u'%';
    stars += c == u'*';
  }
  return percents <= kMaxDirectives && stars <= kMaxStars;
}

// A formatter target's input: the first two bytes give the capacity of the
// output (0 to 1023), the rest the format, UTF-16 up to its first zero. False
// when the input is too short or the format has more directives than the
// list holds.
inline bool ReadFormatInput(const uint8_t *data, size_t size, size_t &capacity, std::u16string &format) {
  if (size < 2) return false;
  capacity = (data[0] | (data[1] << 8)) & 1023;
  format = UpToZero(Utf16Le(Bytes(data + 2, size - 2)));
  return FitsArgs(format);
}

}  // namespace kelm::fuzz
