#include "platform/emulated/registry_file.h"

namespace kelm::platform {
namespace {

using View = std::u16string_view;

bool IsBlank(WChar ch) { return ch == u' ' || ch == u'\t'; }

View Trim(View s) {
  while (!s.empty() && (IsBlank(s.front()) || s.front() == u'\r')) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == u'\r')) s.remove_suffix(1);
  return s;
}

bool StartsWithNoCase(View s, View prefix) {
  return s.size() >= prefix.size() && EqualsNoCaseAscii(s.substr(0, prefix.size()), prefix);
}

int HexDigit(WChar ch) {
  if (ch >= u'0' && ch <= u'9') return ch - u'0';
  if (ch >= u'a' && ch <= u'f') return ch - u'a' + 10;
  if (ch >= u'A' && ch <= u'F') return ch - u'A' + 10;
  return -1;
}

// Hands out the lines of the text one by one (without their line breaks).
class LineReader {
 public:
  explicit LineReader(View text) : rest_(text) {}
  bool Next(View &line) {
    if (done_) return false;
    size_t end = rest_.find(u'\n');
    if (end == View::npos) {
      line = rest_;
      done_ = true;
    } else {
      line = rest_.substr(0, end);
      rest_.remove_prefix(end + 1);
    }
    return true;
  }

 private:
  View rest_;
  bool done_ = false;
};

// A key path in a canonical form: components joined by one backslash, empty
// components dropped (so "A\\B\" is "A\B").
std::u16string CanonicalPath(View path) {
  std::u16string out;
  size_t i = 0;
  while (i < path.size()) {
    size_t end = path.find(u'\\', i);
    if (end == View::npos) end = path.size();
    if (end > i) {
      if (!out.empty()) out.push_back(u'\\');
      out.append(path.substr(i, end - i));
    }
    i = end + 1;
  }
  return out;
}

// True when `inner` is `outer` itself followed by "\..." (outer may be empty:
// then every non-empty path lies inside it).
bool IsBelow(View inner, View outer) {
  if (outer.empty()) return !inner.empty();
  return inner.size() > outer.size() && inner[outer.size()] == u'\\' &&
         EqualsNoCaseAscii(inner.substr(0, outer.size()), outer);
}

// Reads a quoted string at s[pos] == '"' with the escapes \\ and \"; any other
// backslash stays as it is. Returns false when the closing quote is missing.
bool ReadQuoted(View s, size_t &pos, std::u16string &out) {
  out.clear();
  for (size_t i = pos + 1; i < s.size(); ++i) {
    WChar ch = s[i];
    if (ch == u'"') {
      pos = i + 1;
      return true;
    }
    if (ch == u'\\' && i + 1 < s.size() && (s[i + 1] == u'\\' || s[i + 1] == u'"')) ch = s[++i];
    out.push_back(ch);
  }
  return false;
}

bool OnlyBlanksFrom(View s, size_t pos) { return Trim(s.substr(pos)).empty(); }

void PutUtf16Le(std::vector<uint8_t> &out, View text) {
  for (WChar ch : text) {
    out.push_back(static_cast<uint8_t>(ch & 0xFF));
    out.push_back(static_cast<uint8_t>(ch >> 8));
  }
  out.push_back(0);
  out.push_back(0);
}

bool ParseDword(View digits, std::vector<uint8_t> &out) {
  digits = Trim(digits);
  if (digits.empty() || digits.size() > 8) return false;
  uint32_t value = 0;
  for (WChar ch : digits) {
    int d = HexDigit(ch);
    if (d < 0) return false;
    value = (value << 4) | static_cast<uint32_t>(d);
  }
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return true;
}

// Comma-separated bytes of one or more lines: a line whose bytes end with "\"
// continues on the next line.
bool ParseHexBytes(View bytes, LineReader &lines, std::vector<uint8_t> &out) {
  for (;;) {
    bytes = Trim(bytes);
    bool continues = !bytes.empty() && bytes.back() == u'\\';
    if (continues) bytes.remove_suffix(1);
    size_t i = 0;
    while (i < bytes.size()) {
      size_t end = bytes.find(u',', i);
      if (end == View::npos) end = bytes.size();
      View token = Trim(bytes.substr(i, end - i));
      if (!token.empty()) {
        if (token.size() > 2) return false;
        int hi = HexDigit(token[0]);
        int lo = token.size() == 2 ? HexDigit(token[1]) : 0;
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<uint8_t>(token.size() == 2 ? hi * 16 + lo : hi));
      } else if (end < bytes.size()) {
        return false;  // ",," has an empty byte between the commas
      }
      i = end + 1;
    }
    if (!continues || !lines.Next(bytes)) return true;
  }
}

enum class DataKind { Invalid, Set, Delete };

// Parses the data after "=": fills bytes for a value that is set.
DataKind ParseData(View data, LineReader &lines, std::vector<uint8_t> &bytes) {
  bytes.clear();
  data = Trim(data);
  if (data == u"-") return DataKind::Delete;
  if (!data.empty() && data[0] == u'"') {
    std::u16string text;
    size_t pos = 0;
    if (!ReadQuoted(data, pos, text) || !OnlyBlanksFrom(data, pos)) return DataKind::Invalid;
    PutUtf16Le(bytes, text);
    return DataKind::Set;
  }
  if (StartsWithNoCase(data, u"dword:"))
    return ParseDword(data.substr(6), bytes) ? DataKind::Set : DataKind::Invalid;
  if (StartsWithNoCase(data, u"hex")) {
    View rest = data.substr(3);
    if (!rest.empty() && rest[0] == u'(') {
      size_t close = rest.find(u')');
      if (close == View::npos || close < 2 || close > 9) return DataKind::Invalid;
      for (size_t i = 1; i < close; ++i)
        if (HexDigit(rest[i]) < 0) return DataKind::Invalid;
      rest.remove_prefix(close + 1);
    }
    if (rest.empty() || rest[0] != u':') return DataKind::Invalid;
    return ParseHexBytes(rest.substr(1), lines, bytes) ? DataKind::Set : DataKind::Invalid;
  }
  return DataKind::Invalid;
}

// How a section header relates to the key that is looked for.
enum class Relation { None, Same, Below, Above };

struct Section {
  bool ours = false;     // a section of HKEY_LOCAL_MACHINE
  bool deletes = false;  // "[-...]"
  std::u16string path;   // canonical, without the root
};

bool ParseSection(View line, Section &section) {
  if (line.size() < 2 || line.front() != u'[' || line.back() != u']') return false;
  View inner = line.substr(1, line.size() - 2);
  section = Section{};
  if (!inner.empty() && inner[0] == u'-') {
    section.deletes = true;
    inner.remove_prefix(1);
  }
  size_t slash = inner.find(u'\\');
  View root = inner.substr(0, slash);
  section.ours = EqualsNoCaseAscii(root, u"HKEY_LOCAL_MACHINE") || EqualsNoCaseAscii(root, u"HKLM");
  if (slash != View::npos) section.path = CanonicalPath(inner.substr(slash + 1));
  return true;
}

Relation Relate(const Section &section, View wanted) {
  if (!section.ours) return Relation::None;
  if (EqualsNoCaseAscii(View(section.path), wanted)) return Relation::Same;
  if (IsBelow(section.path, wanted)) return Relation::Below;
  if (IsBelow(wanted, section.path)) return Relation::Above;
  return Relation::None;
}

bool IsHeader(View line) {
  return line == u"Windows Registry Editor Version 5.00" || line == u"REGEDIT4";
}

// Reads a value line's name ("name" or @); pos ends behind the "=".
bool ParseValueName(View line, std::u16string &name, size_t &pos) {
  pos = 0;
  if (line[0] == u'@') {
    name.clear();
    pos = 1;
  } else if (!ReadQuoted(line, pos, name)) {
    return false;
  }
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  if (pos >= line.size() || line[pos] != u'=') return false;
  ++pos;
  return true;
}

}  // namespace

std::u16string DecodeTextFile(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF &&
      static_cast<uint8_t>(bytes[1]) == 0xFE) {
    std::u16string out;
    out.reserve(bytes.size() / 2);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      out.push_back(static_cast<WChar>(static_cast<uint8_t>(bytes[i]) |
                                       (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    return out;
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return Utf8ToUtf16(bytes);
}

RegFileLookup LookupRegistryFile(std::u16string_view text, std::u16string_view subkey,
                                 const WChar *valueName) {
  RegFileLookup result;
  const std::u16string wanted = CanonicalPath(subkey);
  const View wantedName = valueName ? View(valueName) : View();
  LineReader lines(text);
  View raw;
  bool inWanted = false;
  std::u16string name;
  std::vector<uint8_t> bytes;
  while (lines.Next(raw)) {
    View line = Trim(raw);
    if (!line.empty() && line[0] == 0xFEFF) line = Trim(line.substr(1));
    if (line.empty() || line[0] == u';') continue;
    if (!result.validFile) {
      if (!IsHeader(line)) return result;  // not a registry file: nothing in it counts
      result.validFile = true;
      continue;
    }
    Section section;
    if (ParseSection(line, section)) {
      Relation relation = Relate(section, wanted);
      inWanted = relation == Relation::Same && !section.deletes;
      if (section.deletes && (relation == Relation::Same || relation == Relation::Above)) {
        result.keyExists = result.valueExists = false;
        result.data.clear();
      } else if (!section.deletes && (relation == Relation::Same || relation == Relation::Below)) {
        result.keyExists = true;
      }
      continue;
    }
    size_t pos = 0;
    if (line[0] != u'"' && line[0] != u'@') continue;
    if (!ParseValueName(line, name, pos)) continue;
    // Parsed even outside the wanted key, so that continuation lines of hex
    // data are consumed with their value.
    DataKind kind = ParseData(line.substr(pos), lines, bytes);
    if (!inWanted || kind == DataKind::Invalid || !EqualsNoCaseAscii(View(name), wantedName))
      continue;
    result.valueExists = kind == DataKind::Set;
    result.data = kind == DataKind::Set ? bytes : std::vector<uint8_t>();
  }
  return result;
}

}  // namespace kelm::platform
