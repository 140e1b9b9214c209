/*
 * Reads and edits INI text that the caller holds as a string of raw file bytes. Split turns the
 * bytes into code units, ParseLines cuts these into classified lines, and Locate or SectionStart
 * finds the section and key among them. Names and values are decoded copies, while a line's
 * offsets point into the undecoded units. SetKey relies on this: it splices one encoded piece into
 * the units and Join writes all other bytes back as they were. Numbers take a further path through
 * NumberText and ScanProfileNumber.
 */
#include "platform/emulated/private_profile.h"

#include <vector>

namespace kelm::platform::ini {
namespace {

enum class Encoding { Bytes, Utf16Le, Utf16Be };

// A file as code units: UTF-16 units for a UTF-16 file, one unit per byte
// otherwise, so that lines are found and spliced without decoding the rest.
struct Units {
  Encoding encoding = Encoding::Bytes;
  std::string bom;      // the byte-order mark as found
  std::u16string text;  // everything after it
  std::string tail;     // an odd last byte of a UTF-16 file
};

Units Split(const std::string &file) {
  // A file without a UTF-16 mark stays Bytes, whose lines Decode reads as UTF-8. A UTF-8 mark
  // changes only where the text begins. Join(Split(file)) gives the same bytes back for every
  // file.
  Units u;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(file[i]); };
  size_t start = 0;
  if (file.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
    u.encoding = Encoding::Utf16Le;
  } else if (file.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
    u.encoding = Encoding::Utf16Be;
  } else if (file.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
    start = 3;
  }
  if (u.encoding == Encoding::Bytes) {
    u.bom = file.substr(0, start);
    for (size_t i = start; i < file.size(); ++i) u.text.push_back(byte(i));
    return u;
  }
  u.bom = file.substr(0, 2);
  size_t i = 2;
  for (; i + 1 < file.size(); i += 2) {
    // The bytes 41 00 in a little-endian file and 00 41 in a big-endian one both give the unit
    // 0x0041.
    unsigned lo = u.encoding == Encoding::Utf16Le ? byte(i) : byte(i + 1);
    unsigned hi = u.encoding == Encoding::Utf16Le ? byte(i + 1) : byte(i);
    u.text.push_back(static_cast<char16_t>(lo | (hi << 8)));
  }
  if (i < file.size()) u.tail = file.substr(i);
  return u;
}

std::string Join(const Units &u) {
  std::string file = u.bom;
  for (char16_t c : u.text) {
    char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    if (u.encoding == Encoding::Bytes) {
      file.push_back(lo);
    } else if (u.encoding == Encoding::Utf16Le) {
      file.push_back(lo);
      file.push_back(hi);
    } else {
      file.push_back(hi);
      file.push_back(lo);
    }
  }
  return file + u.tail;
}

std::u16string Decode(Encoding encoding, std::u16string_view units) {
  if (encoding != Encoding::Bytes) return std::u16string(units);
  // Each unit of a byte file is at most 0xFF, so the cast gives back the byte. Decoding line by
  // line cannot cut a character, as CR and LF never occur inside a UTF-8 multi-byte sequence.
  std::string bytes;
  for (char16_t c : units) bytes.push_back(static_cast<char>(c));
  return Utf8ToUtf16(bytes);
}

std::u16string Encode(Encoding encoding, std::u16string_view text) {
  if (encoding != Encoding::Bytes) return std::u16string(text);
  // The result again has one unit per byte, the form of Units::text, so it can be spliced in
  // there: é becomes the two units 0xC3 and 0xA9.
  std::u16string units;
  for (char c : Utf16ToUtf8(text)) units.push_back(static_cast<unsigned char>(c));
  return units;
}

// The blanks of the profile functions: tab, LF, VT, FF, CR, ^Z and space.
bool IsBlank(char16_t c) { return (c >= 9 && c <= 13) || c == 0x1A || c == u' '; }

std::u16string_view TrimLeft(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::u16string_view TrimRight(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::u16string_view Trim(std::u16string_view s) { return TrimRight(TrimLeft(s)); }

std::u16string_view Trim(const WChar *s) { return s ? Trim(std::u16string_view(s)) : std::u16string_view(); }

enum class Kind { Blank, Section, Key };

struct Line {
  size_t begin = 0;       // first unit
  size_t contentEnd = 0;  // where the CR LF or LF ending begins
  size_t next = 0;        // first unit of the next line
  Kind kind = Kind::Blank;
  std::u16string name;
  // Empty optional for a line without '='; "name=" has a value, the empty string.
  std::optional<std::u16string> value;
};

void Classify(std::u16string_view text, Line &line) {
  text = Trim(text);
  if (text.empty()) return;
  // The last ']' closes the header, so "[a]b] x" names the section "a]b" and the rest is ignored.
  // A '[' without any ']' falls through and becomes a key line.
  size_t close = text.rfind(u']');
  if (text.front() == u'[' && close != std::u16string_view::npos) {
    line.kind = Kind::Section;
    line.name = std::u16string(Trim(text.substr(1, close - 1)));
    return;
  }
  // Comment lines end up here too, with a name that starts with ';'. SectionEntries filters them
  // out; Locate counts them as content of the section.
  line.kind = Kind::Key;
  // Only the first '=' separates: "a = b = c" gives the name "a" and the value "b = c".
  size_t eq = text.find(u'=');
  if (eq == std::u16string_view::npos) {
    line.name = std::u16string(text);
    return;
  }
  line.name = std::u16string(TrimRight(text.substr(0, eq)));
  line.value = std::u16string(TrimLeft(text.substr(eq + 1)));
}

// Lines end at CR LF, LF or a lone CR.
std::vector<Line> ParseLines(const Units &u) {
  std::vector<Line> lines;
  const std::u16string &t = u.text;
  size_t pos = 0;
  while (pos < t.size()) {
    Line line;
    line.begin = pos;
    size_t end = t.find_first_of(u"\r\n", pos);
    if (end == std::u16string::npos) {
      // Equal offsets mark a last line without an ending; SetKey tests for this before it inserts
      // after the line.
      line.contentEnd = line.next = t.size();
    } else {
      line.contentEnd = end;
      line.next = end + (t[end] == u'\r' && end + 1 < t.size() && t[end + 1] == u'\n' ? 2 : 1);
    }
    Classify(Decode(u.encoding, std::u16string_view(t).substr(pos, line.contentEnd - pos)), line);
    lines.push_back(std::move(line));
    pos = lines.back().next;
  }
  return lines;
}

constexpr size_t kNone = static_cast<size_t>(-1);

struct Location {
  bool section = false;     // the section was found
  size_t lastLine = kNone;  // its last non-blank line (its header; none for the lines before any)
  size_t key = kNone;       // the key's first line in it
};

// The first line after the section's header, or kNone when there is no
// such section. An empty section name is the part before the first section
// header, which comes before every "[]".
size_t SectionStart(const std::vector<Line> &lines, std::u16string_view section) {
  if (section.empty()) return 0;
  // The first header with the name wins; a later section of the same name is not searched.
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].kind == Kind::Section && EqualsNoCaseAscii(lines[i].name, section)) return i + 1;
  return kNone;
}

Location Locate(const std::vector<Line> &lines, std::u16string_view section, std::u16string_view key) {
  Location at;
  size_t i = SectionStart(lines, section);
  if (i == kNone) return at;
  at.section = true;
  if (i > 0) at.lastLine = i - 1;
  for (; i < lines.size(); ++i) {
    const Line &line = lines[i];
    if (line.kind == Kind::Section) break;
    // Blank lines do not move lastLine, so a new key goes directly after the section's content and
    // before the blank lines that separate it from the next header.
    if (line.kind == Kind::Blank) continue;
    at.lastLine = i;
    // The first of duplicate keys counts, but the loop goes on because lastLine is still needed.
    if (at.key == kNone && EqualsNoCaseAscii(line.name, key)) at.key = i;
  }
  return at;
}

std::u16string Unquoted(std::u16string v) {
  if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

// Reads a sign, a lower-case base prefix and digits up to the first character that is none in that
// base: " -0x1F" gives -31, "12abc" gives 12. The second result tells whether a digit was read,
// which separates "0" from "abc" or "0x", all of value 0.
ProfileNumber ScanProfileNumber(std::u16string_view text) {
  size_t i = 0, n = text.size();
  while (i < n && text[i] <= u' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  uint32_t base = 10;
  if (n - i >= 2 && text[i] == u'0') {
    char16_t p = text[i + 1];
    base = p == u'x' ? 16 : p == u'o' ? 8 : p == u'b' ? 2 : 10;
    if (base != 10) i += 2;
  }
  const size_t firstDigit = i;
  uint32_t total = 0;
  for (; i < n; ++i) {
    char16_t c = text[i];
    uint32_t digit = c >= u'0' && c <= u'9'   ? c - u'0'
                     : c >= u'A' && c <= u'Z' ? c - u'A' + 10u
                     : c >= u'a' && c <= u'z' ? c - u'a' + 10u
                                              : 99u;
    if (digit >= base) break;
    // Unsigned arithmetic wraps modulo 2^32, so "4294967295" comes out as -1.
    total = total * base + digit;
  }
  return {static_cast<int32_t>(negative ? 0u - total : total), i > firstDigit};
}

int32_t ParseProfileNumber(std::u16string_view text) { return ScanProfileNumber(text).value; }

// Cuts the text, already without its quotes, to what is read for a number. An empty value counts
// as absent, so ReadInt gives the default for "key=" but 0 for "key=abc".
std::optional<std::u16string> NumberText(std::optional<std::u16string> value) {
  constexpr size_t kReadLength = 29;  // GetPrivateProfileIntW reads 30 with the terminator
  if (!value) return std::nullopt;
  if (value->size() > kReadLength) value->resize(kReadLength);
  if (value->empty()) return std::nullopt;
  return value;
}

IniSection SectionEntries(const std::string &file, const WChar *section) {
  IniSection entries;
  if (!section) return entries;
  std::vector<Line> lines = ParseLines(Split(file));
  size_t i = SectionStart(lines, Trim(section));
  // For a missing section i is kNone, the largest size_t, so the loop does not run and the result
  // is empty.
  for (; i < lines.size() && lines[i].kind != Kind::Section; ++i) {
    const Line &line = lines[i];
    if (line.kind == Kind::Blank || (!line.name.empty() && line.name.front() == u';')) continue;
    entries.push_back({line.name, line.value.value_or(std::u16string()), line.value.has_value()});
  }
  return entries;
}

IniEntry ParseSectionLine(std::u16string_view line) {
  const size_t eq = line.find(u'=');
  if (eq == std::u16string_view::npos) return {std::u16string(Trim(line)), {}, false};
  return {std::u16string(Trim(line.substr(0, eq))), std::u16string(Trim(line.substr(eq + 1))), true};
}

std::optional<std::u16string> FindValue(const IniSection &section, const WChar *key) {
  if (!key) return std::nullopt;
  const std::u16string_view k = Trim(key);
  for (const IniEntry &entry : section) {
    if (!EqualsNoCaseAscii(entry.name, k)) continue;
    // The first matching entry decides even without a value; a later duplicate is not consulted.
    if (!entry.hasValue) return std::nullopt;
    return Unquoted(entry.value);
  }
  return std::nullopt;
}

std::optional<std::u16string> FindValue(const std::string &file, const WChar *section, const WChar *key) {
  if (!section || !key) return std::nullopt;
  std::u16string_view s = Trim(section), k = Trim(key);
  std::vector<Line> lines = ParseLines(Split(file));
  Location at = Locate(lines, s, k);
  if (at.key == kNone || !lines[at.key].value) return std::nullopt;
  return Unquoted(*lines[at.key].value);
}

int32_t ReadInt(const std::string *file, const WChar *section, const WChar *key, int32_t def) {
  if (!file) return def;
  std::optional<std::u16string> text = NumberText(FindValue(*file, section, key));
  return text ? ParseProfileNumber(*text) : def;
}

bool SetKey(std::string &file, const WChar *section, const WChar *key, const WChar *value) {
  std::u16string_view s = Trim(section), k = Trim(key);
  if (s.empty() || k.empty() || !value) return false;
  Units u = Split(file);
  std::vector<Line> lines = ParseLines(u);
  // The offsets in lines are valid only until u.text changes, so each branch below makes a single
  // edit.
  Location at = Locate(lines, s, k);
  const std::u16string crlf = Encode(u.encoding, u"\r\n");
  const std::u16string keyLine = Encode(u.encoding, std::u16string(k) + u"=" + value);
  if (at.key != kNone) {
    const Line &line = lines[at.key];
    // Replaces the content but keeps the line's own ending. The old indentation, blanks around '='
    // and spelling of the key go: "  port = 1" set through "Port" to "80" becomes "Port=80".
    u.text.replace(line.begin, line.contentEnd - line.begin, keyLine);
  } else if (at.section) {
    // lastLine is set here, as an empty section name was refused above and a named section has at
    // least its header.
    const Line &last = lines[at.lastLine];
    bool ended = last.next > last.contentEnd;
    // After an unended last line a CR LF comes first: "[a]", LF, "x=1" with y set to 2 continues
    // as CR LF, "y=2", CR LF.
    u.text.insert(last.next, (ended ? u"" : crlf) + keyLine + crlf);
  } else {
    bool ended = u.text.empty() || u.text.back() == u'\n' || u.text.back() == u'\r';
    u.text += (ended ? u"" : crlf) + Encode(u.encoding, u"[" + std::u16string(s) + u"]\r\n") + keyLine + crlf;
  }
  file = Join(u);
  return true;
}

}  // namespace kelm::platform::ini

namespace kelm::platform {

std::optional<IniNumber> IniSectionNumber(const IniSection &section, const WChar *key) {
  // A missing key, a key without '=' and an empty value all give no number; text without digits
  // still gives a result.
  const std::optional<std::u16string> text = ini::NumberText(ini::FindValue(section, key));
  if (!text) return std::nullopt;
  return ini::ScanProfileNumber(*text);
}

}  // namespace kelm::platform
