// Letters compared without their case: the simple lowercase mapping of the
// alphabets that the suite's texts use (Latin with its extensions, Greek,
// Cyrillic, Armenian, fullwidth Latin). Each folded character is one code
// point, and folding a folded character leaves it as it is, so a text and a
// pattern folded alike match as their letters do in any case.
#include <algorithm>
#include <cstdint>

#include "kelmlog/show/grep_program.h"

namespace kelmlog::grep {
namespace {

// Capitals from first to last (every one, or every second one where the
// alphabet alternates capital and small letter) and the distance to their
// small letters.
struct Capitals {
  Char first, last;
  int32_t toSmall;
  Char step;
};

constexpr Capitals kCapitals[] = {
    {0x41, 0x5A, 32, 1},       {0xC0, 0xD6, 32, 1},       {0xD8, 0xDE, 32, 1},       {0x100, 0x12E, 1, 2},
    {0x132, 0x136, 1, 2},      {0x139, 0x147, 1, 2},      {0x14A, 0x176, 1, 2},      {0x178, 0x178, -121, 1},
    {0x179, 0x17D, 1, 2},      {0x1CD, 0x1DB, 1, 2},      {0x1DE, 0x1EE, 1, 2},      {0x1F8, 0x21E, 1, 2},
    {0x222, 0x232, 1, 2},      {0x386, 0x386, 38, 1},     {0x388, 0x38A, 37, 1},     {0x38C, 0x38C, 64, 1},
    {0x38E, 0x38F, 63, 1},     {0x391, 0x3A1, 32, 1},     {0x3A3, 0x3AB, 32, 1},     {0x400, 0x40F, 80, 1},
    {0x410, 0x42F, 32, 1},     {0x460, 0x480, 1, 2},      {0x48A, 0x4BE, 1, 2},      {0x4C0, 0x4C0, 15, 1},
    {0x4C1, 0x4CD, 1, 2},      {0x4D0, 0x52E, 1, 2},      {0x531, 0x556, 48, 1},     {0x1E00, 0x1E94, 1, 2},
    {0x1E9E, 0x1E9E, -7615, 1}, {0x1EA0, 0x1EFE, 1, 2},    {0xFF21, 0xFF3A, 32, 1},
};

Char Small(const Capitals &capitals, Char c) { return static_cast<Char>(static_cast<int32_t>(c) + capitals.toSmall); }

}  // namespace

Char FoldCase(Char c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  for (const Capitals &capitals : kCapitals) {
    if (c < capitals.first) break;
    if (c <= capitals.last && (c - capitals.first) % capitals.step == 0) return Small(capitals, c);
  }
  return c;
}

CharSet CharSet::Folded() const {
  CharSet folded = *this;
  for (const Range &range : ranges_) {
    for (const Capitals &capitals : kCapitals) {
      const Char first = std::max(range.first, capitals.first), last = std::min(range.last, capitals.last);
      if (first > last) continue;
      if (capitals.step == 1) {
        folded.Add(Small(capitals, first), Small(capitals, last));
        continue;
      }
      for (Char c = first; c <= last; ++c)
        if ((c - capitals.first) % capitals.step == 0) folded.Add(Small(capitals, c), Small(capitals, c));
    }
  }
  folded.Normalize();
  return folded;
}

// The letters of an escape (\W, \x4A, \u00C9) name no letter of the text.
bool HasCapital(const std::u32string &pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    const Char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      const Char next = pattern[++i];
      if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')) {
        i += next == 'x' ? 2 : next == 'u' ? 4 : 0;
        continue;
      }
      if (FoldCase(next) != next) return true;  // an escaped character is itself
      continue;
    }
    if (FoldCase(c) != c) return true;
  }
  return false;
}

}  // namespace kelmlog::grep
