// libFuzzer: kelmlog's --grep patterns on any pattern and text. Input: the
// pattern's line, then the text. Compiling either refuses with a reason or
// gives a pattern whose search answers alike every time, alike inside a
// group of its own, and the text written out as escapes matches the text
// itself, exactly. Compiled to ignore case, it answers alike for the text
// with the case of its ASCII letters swapped.
#include <cstdio>
#include <string>

#include "fuzz_input.h"
#include "kelmlog/show/grep_pattern.h"

namespace {

using kelmlog::GrepPattern;

// The text's characters as \uHHHH escapes (two for a character beyond the
// first plane), anchored at both ends.
std::string Escaped(std::string_view text) {
  std::string pattern = "^";
  char escape[8];
  for (char16_t unit : kelm::Utf8ToUtf16(text)) {
    std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(unit));
    pattern += escape;
  }
  return pattern + "$";
}

// The text with each ASCII letter in the other case.
std::string SwappedCase(std::string_view text) {
  std::string swapped(text);
  for (char &c : swapped)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) c = static_cast<char>(c ^ 0x20);
  return swapped;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text;
  const auto fields = kelm::fuzz::Fields(kelm::fuzz::Bytes(data, size), 1, text);
  const std::string pattern(fields[0]);

  kelmlog::grep::CompileError error;
  auto compiled = GrepPattern::Compile(pattern, error);
  if (!compiled) {
    KELM_FUZZ_CHECK(!error.reason.empty());
  } else {
    const bool found = compiled->Search(text);
    KELM_FUZZ_CHECK(compiled->Search(text) == found);
    KELM_FUZZ_CHECK(compiled->Instructions() <= kelmlog::grep::kMaxProgram);
    if (auto grouped = GrepPattern::Compile("(?:" + pattern + ")", error))
      KELM_FUZZ_CHECK(grouped->Search(text) == found);
  }

  if (auto anyCase = GrepPattern::Compile(pattern, error, kelmlog::grep::Case::kInsensitive)) {
    KELM_FUZZ_CHECK(anyCase->ignoresCase());
    KELM_FUZZ_CHECK(anyCase->Search(text) == anyCase->Search(SwappedCase(text)));
  }

  auto exact = GrepPattern::Compile(Escaped(text), error);
  if (exact) {
    KELM_FUZZ_CHECK(exact->Search(text));
    KELM_FUZZ_CHECK(!exact->Search(std::string(text) + "x"));
  }
  return 0;
}
