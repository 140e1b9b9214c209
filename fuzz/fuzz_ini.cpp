// libFuzzer: the INI reader and writer on any file content. Input: five lines
// (section, key, value, and a second section and key to probe), then the
// file's bytes. Setting a key must read back as set, leave every other key
// as it was, and setting it again must change nothing.
#include <optional>
#include <string>

#include "fuzz_input.h"
#include "platform/emulated/private_profile.h"

namespace {

namespace ini = kelm::platform::ini;

bool IsBlank(char16_t c) { return (c >= 9 && c <= 13) || c == 0x1A || c == u' '; }

bool HasLineBreak(const std::u16string &s) { return s.find_first_of(u"\r\n") != std::u16string::npos; }

// Text that survives the trip through a file of any encoding unchanged.
bool RoundTrips(const std::u16string &s) { return kelm::Utf8ToUtf16(kelm::Utf16ToUtf8(s)) == s; }

std::u16string Trim(const std::u16string &s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// A value that reads back as it was written: no line break, no blanks at its
// ends, not wrapped in quotes.
bool PlainValue(const std::u16string &v) {
  if (HasLineBreak(v) || Trim(v) != v || !RoundTrips(v)) return false;
  return !(v.size() >= 2 && (v[0] == u'"' || v[0] == u'\'') && v.back() == v[0]);
}

// A name that makes one line of its own kind: no line break, and a key
// neither holds "=" nor looks like a section header.
bool PlainSection(const std::u16string &s) { return !HasLineBreak(s) && RoundTrips(s); }
// The writer trims the key, so its first character after the blanks counts.
bool PlainKey(const std::u16string &k) {
  const std::u16string trimmed = Trim(k);
  return !HasLineBreak(k) && RoundTrips(k) && k.find(u'=') == std::u16string::npos &&
         (trimmed.empty() || trimmed[0] != u'[');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view rest;
  auto fields = kelm::fuzz::Fields(kelm::fuzz::Bytes(data, size), 5, rest);
  auto text = [&](int i) { return kelm::fuzz::UpToZero(kelm::Utf8ToUtf16(fields[i])); };
  const std::u16string section = text(0), key = text(1), value = text(2), probeSection = text(3),
                       probeKey = text(4);
  const std::string original(rest);

  const std::optional<std::u16string> probeBefore = ini::FindValue(original, probeSection.c_str(), probeKey.c_str());
  ini::ReadInt(&original, probeSection.c_str(), probeKey.c_str(), 7);
  ini::ParseProfileNumber(value);

  std::string file = original;
  const bool set = ini::SetKey(file, section.c_str(), key.c_str(), value.c_str());
  KELM_FUZZ_CHECK(set == (!Trim(section).empty() && !Trim(key).empty()));
  if (!set) {
    KELM_FUZZ_CHECK(file == original);
    return 0;
  }
  if (PlainSection(section) && PlainKey(key) && PlainValue(value)) {
    const std::optional<std::u16string> read = ini::FindValue(file, section.c_str(), key.c_str());
    KELM_FUZZ_CHECK(read && *read == value);
    const bool sameKey = kelm::EqualsNoCaseAscii(Trim(section), Trim(probeSection)) &&
                         kelm::EqualsNoCaseAscii(Trim(key), Trim(probeKey));
    if (!sameKey)
      KELM_FUZZ_CHECK(ini::FindValue(file, probeSection.c_str(), probeKey.c_str()) == probeBefore);
    std::string again = file;
    KELM_FUZZ_CHECK(ini::SetKey(again, section.c_str(), key.c_str(), value.c_str()));
    KELM_FUZZ_CHECK(again == file);
  }
  return 0;
}
