/*
 * Parses resource script text made of STRINGTABLE blocks and LANGUAGE statements into a map from
 * id to UTF-16 text. The lexer produces tokens on demand, using a builder for each string, and the
 * parser holds one token ahead while it checks the grammar and fills the map. A lexical error
 * travels as a token that fits no grammar rule, so parsing stops there. On failure the map is
 * emptied, so a caller gets the whole table or nothing.
 */
#include "platform/emulated/string_table.h"

#include "common/text.h"

namespace kelm::platform {
namespace {

enum class Tok { End, Error, Word, Number, String, Comma, Open, Close };

// Only the field that belongs to kind is filled. word points into the source bytes, which must
// therefore outlive the parser.
struct Token {
  Tok kind = Tok::End;
  std::string_view word;
  uint32_t number = 0;
  std::u16string text;
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool IsWordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsWordChar(char c) { return IsWordStart(c) || (c >= '0' && c <= '9'); }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// One string's text as it is being read: bytes for a narrow string, units
// for a wide one.
class StringBuilder {
 public:
  explicit StringBuilder(bool wide) : wide_(wide) {}
  // A character of the source text.
  void Source(char c) {
    // Source bytes are not decoded in a wide string but sign-extended one by one: byte C3 becomes
    // unit FFC3.
    if (wide_)
      units_.push_back(static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(c))));
    else
      bytes_.push_back(c);
  }
  // A value given by an escape.
  void Escaped(uint32_t value) {
    // A narrow escape adds one byte, not one character, so "\xC3\xA9" forms the single character
    // U+00E9 once Finish decodes the bytes.
    if (wide_)
      units_.push_back(static_cast<char16_t>(value & 0xFFFF));
    else
      bytes_.push_back(static_cast<char>(value & 0xFF));
  }
  bool TooLong() const {
    // The unit count of a narrow string is unknown until Finish. UTF-8 needs at most three bytes
    // per UTF-16 unit, so the factor 4 stops runaway strings without refusing one within the
    // limit; Entries makes the exact check.
    return wide_ ? units_.size() > kMaxRcStringUnits : bytes_.size() > 4 * kMaxRcStringUnits;
  }
  // The most digits one \x escape takes: "\x416" is byte 41 and then the text "6", while L"\x0416"
  // is one unit.
  int HexDigits() const { return wide_ ? 4 : 2; }
  // The text in UTF-16; false when a narrow string is not valid UTF-8.
  bool Finish(std::u16string &out) {
    if (wide_) {
      out = std::move(units_);
      return true;
    }
    out = Utf8ToUtf16(bytes_);
    return Utf16ToUtf8(out) == bytes_;  // only valid UTF-8 survives the round trip
  }

 private:
  bool wide_;
  std::string bytes_;
  std::u16string units_;
};

class Lexer {
 public:
  explicit Lexer(std::string_view text) : s_(text) {
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") s_.remove_prefix(3);
  }

  Token Next() {
    Token t;
    if (!SkipBlanks()) return Error(t);
    // The default kind is End, and pos_ does not move, so further calls at the end give End again.
    if (pos_ >= s_.size()) return t;
    char c = s_[pos_];
    if (c == ',' || c == '{' || c == '}') {
      ++pos_;
      t.kind = c == ',' ? Tok::Comma : c == '{' ? Tok::Open : Tok::Close;
      return t;
    }
    if (c == '"') return ReadString(false, t);
    // Must come before the word test, since L starts a word too: L"x" is a wide string, LANGUAGE a
    // word.
    if (c == 'L' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '"') {
      ++pos_;
      return ReadString(true, t);
    }
    if (IsWordStart(c)) {
      size_t start = pos_;
      while (pos_ < s_.size() && IsWordChar(s_[pos_])) ++pos_;
      t.kind = Tok::Word;
      t.word = s_.substr(start, pos_ - start);
      return t;
    }
    if (c >= '0' && c <= '9') return ReadNumber(t);
    return Error(t);
  }

 private:
  static Token &Error(Token &t) {
    t.kind = Tok::Error;
    return t;
  }

  // Lets only blanks stand before a "#". One that follows other text on its line is not skipped
  // and becomes an Error token in Next.
  bool AtLineStart(size_t at) const {
    while (at > 0 && (s_[at - 1] == ' ' || s_[at - 1] == '\t')) --at;
    return at == 0 || s_[at - 1] == '\n';
  }

  // Skips blanks, comments and the one pragma we accept.
  bool SkipBlanks() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (IsSpace(c)) {
        ++pos_;
      } else if (s_.compare(pos_, 2, "//") == 0) {
        while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
      } else if (s_.compare(pos_, 2, "/*") == 0) {
        size_t end = s_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) return false;
        pos_ = end + 2;
      } else if (c == '#' && AtLineStart(pos_)) {
        if (!SkipPragma()) return false;
      } else {
        return true;
      }
    }
    return true;
  }

  // "#pragma code_page(65001)", blanks allowed between the parts.
  bool SkipPragma() {
    size_t end = s_.find('\n', pos_);
    std::string_view line = s_.substr(pos_, end == std::string_view::npos ? s_.size() - pos_ : end - pos_);
    std::string compact;
    for (char c : line)
      if (c != ' ' && c != '\t' && c != '\r') compact.push_back(c);
    if (compact != "#pragmacode_page(65001)") return false;
    pos_ += line.size();
    return true;
  }

  // Reads decimal or 0x numbers up to 65535, with an optional L suffix. A leading zero does not
  // mean octal: "010" is 10. "12L" is accepted, "12ab" is an error.
  Token &ReadNumber(Token &t) {
    uint32_t value = 0;
    bool hex = s_.compare(pos_, 2, "0x") == 0 || s_.compare(pos_, 2, "0X") == 0;
    if (hex) {
      pos_ += 2;
      if (pos_ >= s_.size() || HexValue(s_[pos_]) < 0) return Error(t);
    }
    for (; pos_ < s_.size(); ++pos_) {
      int d = hex ? HexValue(s_[pos_]) : (s_[pos_] >= '0' && s_[pos_] <= '9' ? s_[pos_] - '0' : -1);
      if (d < 0) break;
      value = value * (hex ? 16u : 10u) + static_cast<uint32_t>(d);
      // Checking after each digit keeps the multiplication from overflowing 32 bits, and makes the
      // cast to a 16-bit id in Entries lossless.
      if (value > 0xFFFF) return Error(t);
    }
    if (pos_ < s_.size() && (s_[pos_] == 'L' || s_[pos_] == 'l')) ++pos_;
    if (pos_ < s_.size() && IsWordChar(s_[pos_])) return Error(t);
    t.kind = Tok::Number;
    t.number = value;
    return t;
  }

  // Reads the escape behind a backslash at s_[pos_ - 1].
  bool ReadEscape(StringBuilder &out) {
    if (pos_ >= s_.size()) return false;
    char c = s_[pos_++];
    switch (c) {
      case 'n': out.Escaped(0x0A); return true;
      case 'r': out.Escaped(0x0D); return true;
      case 't': out.Escaped(0x09); return true;
      case 'a': out.Escaped(0x08); return true;  // windres' value for \a
      case 'b': out.Escaped(0x08); return true;
      case 'f': out.Escaped(0x0C); return true;
      case 'v': out.Escaped(0x0B); return true;
      case '\\': out.Escaped('\\'); return true;
      case '"': out.Escaped('"'); return true;
      case 'x':
      case 'X': {
        uint32_t value = 0;
        // Stops at the digit limit or at the first other character; without any digit the value
        // stays 0.
        for (int i = 0; i < out.HexDigits() && pos_ < s_.size() && HexValue(s_[pos_]) >= 0; ++i)
          value = value * 16 + static_cast<uint32_t>(HexValue(s_[pos_++]));
        out.Escaped(value);
        return true;
      }
      default:
        if (IsOctal(c)) {
          uint32_t value = static_cast<uint32_t>(c - '0');
          // Takes up to three octal digits in all: "\101" is 65, the letter A.
          for (int i = 1; i < 3 && pos_ < s_.size() && IsOctal(s_[pos_]); ++i)
            value = value * 8 + static_cast<uint32_t>(s_[pos_++] - '0');
          out.Escaped(value);
          return true;
        }
        // Not an escape: the backslash stays, the character is read as text.
        out.Source('\\');
        // Steps back so that ReadString handles the character itself: "\q" gives a backslash and
        // q, and a backslash before a line break still fails on the break.
        --pos_;
        return true;
    }
  }

  Token &ReadString(bool wide, Token &t) {
    StringBuilder out(wide);
    ++pos_;  // the opening quote
    for (;;) {
      if (pos_ >= s_.size() || out.TooLong()) return Error(t);
      char c = s_[pos_++];
      if (c == '\n' || c == '\r') return Error(t);
      if (c == '"') {
        // A doubled quote stands for one quote, so "a""b" is a single string. Two strings that
        // Entries is to join need something between them, as in "a" "b".
        if (pos_ < s_.size() && s_[pos_] == '"') {
          ++pos_;
          out.Escaped('"');
          continue;
        }
        break;
      }
      if (c == '\\') {
        if (!ReadEscape(out)) return Error(t);
        continue;
      }
      out.Source(c);
    }
    if (!out.Finish(t.text)) return Error(t);
    t.kind = Tok::String;
    return t;
  }

  std::string_view s_;
  size_t pos_ = 0;
};

// tok_ is the next token not yet consumed, loaded by the constructor. Each rule starts by looking
// at it and leaves the token after its own part there.
class Parser {
 public:
  explicit Parser(std::string_view text) : lexer_(text) { Advance(); }

  bool File(RcStringMap &out) {
    while (tok_.kind != Tok::End) {
      if (IsWord("LANGUAGE")) {
        if (!Language()) return false;
      } else if (IsWord("STRINGTABLE")) {
        Advance();
        if (!Options() || !Entries(out)) return false;
      } else {
        return false;
      }
    }
    return true;
  }

 private:
  void Advance() { tok_ = lexer_.Next(); }
  // Keywords compare with case, so "stringtable" is refused.
  bool IsWord(std::string_view w) const { return tok_.kind == Tok::Word && tok_.word == w; }
  bool Expect(Tok kind) {
    if (tok_.kind != kind) return false;
    Advance();
    return true;
  }

  // LANGUAGE n, n
  bool Language() {
    // The numbers are checked for form and dropped: strings of all languages go into the same map.
    Advance();
    return Expect(Tok::Number) && Expect(Tok::Comma) && Expect(Tok::Number);
  }

  // What may stand between STRINGTABLE and its BEGIN.
  bool Options() {
    // These flags are accepted in any order and number and have no effect on the result.
    static const std::string_view kFlags[] = {"DISCARDABLE", "MOVEABLE",   "PURE",  "IMPURE",
                                              "PRELOAD",     "LOADONCALL", "FIXED", "SHARED",
                                              "NONSHARED"};
    for (;;) {
      if (IsWord("BEGIN") || tok_.kind == Tok::Open) {
        Advance();
        return true;
      }
      if (IsWord("LANGUAGE")) {
        if (!Language()) return false;
        continue;
      }
      if (IsWord("CHARACTERISTICS") || IsWord("VERSION")) {
        Advance();
        if (!Expect(Tok::Number)) return false;
        continue;
      }
      bool flag = false;
      for (auto f : kFlags) flag = flag || IsWord(f);
      if (!flag) return false;
      Advance();
    }
  }

  bool Entries(RcStringMap &out) {
    for (;;) {
      // Either closing form ends the block, whichever one opened it, and a block without entries
      // is valid.
      if (IsWord("END") || tok_.kind == Tok::Close) {
        Advance();
        return true;
      }
      if (tok_.kind != Tok::Number) return false;
      uint16_t id = static_cast<uint16_t>(tok_.number);
      Advance();
      if (tok_.kind == Tok::Comma) Advance();
      if (tok_.kind != Tok::String) return false;
      std::u16string text;
      while (tok_.kind == Tok::String) {
        // The text must be taken before Advance, which overwrites tok_. Adjacent strings join into
        // one entry, and the limit applies to the joined length.
        text += tok_.text;
        if (text.size() > kMaxRcStringUnits) return false;
        Advance();
      }
      // A later entry with the same id replaces the earlier one, also across blocks.
      out[id] = std::move(text);
    }
  }

  Lexer lexer_;
  Token tok_;
};

}  // namespace

bool ParseRcStringTable(std::string_view bytes, RcStringMap &out) {
  out.clear();
  if (bytes.size() > kMaxRcFileBytes) return false;
  Parser parser(bytes);
  if (parser.File(out)) return true;
  // The parser may have stored entries before it met the error.
  out.clear();
  return false;
}

}  // namespace kelm::platform
