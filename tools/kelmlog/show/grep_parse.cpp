// The ECMAScript syntax of --grep patterns, read by recursive descent: one
// level of recursion per group, so nesting is refused past kMaxNesting.
#include <algorithm>
#include <utility>

#include "kelmlog/show/grep_syntax.h"

namespace kelmlog::grep {
namespace {

using Kind = Node::Kind;

// Thrown inside the parser and turned into the answer of Parse.
struct Refused {
  CompileError error;
};

CharSet Digits() {
  CharSet set;
  set.Add('0', '9');
  return set;
}

CharSet WordCharacters() {
  CharSet set;
  set.Add('0', '9');
  set.Add('A', 'Z');
  set.Add('_', '_');
  set.Add('a', 'z');
  return set;
}

// ECMAScript's white space and line terminators.
CharSet WhiteSpace() {
  CharSet set;
  for (const auto &[first, last] : {std::pair<Char, Char>{0x09, 0x0D}, {0x20, 0x20}, {0xA0, 0xA0}, {0x1680, 0x1680},
                                    {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F},
                                    {0x3000, 0x3000}, {0xFEFF, 0xFEFF}})
    set.Add(first, last);
  return set;
}

// What an escape stands for: a character, a set (\d ...) or an assertion
// (\b \B, outside a class).
struct Escaped {
  enum class What { kChar, kSet, kAssert } what = What::kChar;
  Char c = 0;
  CharSet set;
};

struct Repeat {
  uint32_t min = 0, max = 0;
};

bool IsDigit(Char c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(Char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int HexValue(Char c) {
  if (IsDigit(c)) return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

class Parser {
 public:
  Parser(const std::u32string &pattern, Syntax &syntax, bool foldCase)
      : p_(pattern), s_(syntax), fold_(foldCase) {}

  void Run() {
    s_.root = Alternation(0);
    if (at_ < p_.size()) Fail(Refusal::kSyntax, "the ')' at character " + Place(at_) + " has no '('");
  }

 private:
  [[noreturn]] static void Fail(Refusal refusal, std::string reason) { throw Refused{{refusal, std::move(reason)}}; }
  static std::string Place(size_t at) { return std::to_string(at + 1); }

  bool More() const { return at_ < p_.size(); }
  bool Next(Char c) const { return at_ < p_.size() && p_[at_] == c; }
  bool NextAt(size_t at, Char c) const { return at < p_.size() && p_[at] == c; }

  uint32_t Add(Node node) {
    s_.nodes.push_back(std::move(node));
    return static_cast<uint32_t>(s_.nodes.size() - 1);
  }
  uint32_t Leaf(Kind kind, uint32_t value = 0) {
    Node node;
    node.kind = kind;
    node.value = value;
    return Add(std::move(node));
  }
  // A character as the search reads the text: folded with fold_.
  uint32_t CharLeaf(Char c) { return Leaf(Kind::kChar, fold_ ? FoldCase(c) : c); }
  uint32_t SetLeaf(CharSet set) {
    set.Normalize();
    s_.sets.push_back(std::move(set));
    return Leaf(Kind::kSet, static_cast<uint32_t>(s_.sets.size() - 1));
  }
  // A concatenation or alternation of parts; one part stands for itself.
  uint32_t Joined(Kind kind, std::vector<uint32_t> parts) {
    if (parts.size() == 1) return parts[0];
    Node node;
    node.kind = kind;
    node.children = std::move(parts);
    return Add(std::move(node));
  }
  bool Empty(uint32_t node) const { return s_.nodes[node].kind == Kind::kEmpty; }

  uint32_t Alternation(size_t depth) {
    std::vector<uint32_t> branches = {Sequence(depth)};
    while (Next('|')) {
      ++at_;
      branches.push_back(Sequence(depth));
    }
    return Joined(Kind::kAlternate, std::move(branches));
  }

  uint32_t Sequence(size_t depth) {
    std::vector<uint32_t> items;
    while (More() && !Next('|') && !Next(')')) {
      const uint32_t item = Term(depth);
      if (!Empty(item)) items.push_back(item);
    }
    return items.empty() ? Leaf(Kind::kEmpty) : Joined(Kind::kConcat, std::move(items));
  }

  // An atom and the repeat that follows it, if any.
  uint32_t Term(size_t depth) {
    const size_t start = at_;
    bool assertion = false;
    const uint32_t atom = Atom(depth, assertion);
    Repeat repeat;
    if (!RepeatAt(at_, repeat, at_)) return atom;
    if (assertion) Fail(Refusal::kSyntax, "nothing to repeat at character " + Place(start));
    if (Next('?')) ++at_;  // lazy: the same texts match
    Repeat again;
    size_t end = at_;
    if (RepeatAt(at_, again, end)) Fail(Refusal::kSyntax, "a repeat of a repeat at character " + Place(at_));
    if (Empty(atom) || repeat.max == 0) return Leaf(Kind::kEmpty);
    Node node;
    node.kind = Kind::kRepeat;
    node.min = repeat.min;
    node.max = repeat.max;
    node.children = {atom};
    return Add(std::move(node));
  }

  // A repeat * + ? {n} {n,} {n,m} at `at`, and where it ends. A '{' that
  // starts none is refused, so that no text reads as a count.
  bool RepeatAt(size_t at, Repeat &repeat, size_t &end) const {
    if (at >= p_.size()) return false;
    const Char c = p_[at];
    if (c == '*' || c == '+' || c == '?') {
      repeat = {c == '+' ? 1u : 0u, c == '?' ? 1u : kUnbounded};
      end = at + 1;
      return true;
    }
    if (c != '{') return false;
    size_t i = at + 1;
    const bool hasMin = Count(i, repeat.min);
    repeat.max = repeat.min;
    if (hasMin && NextAt(i, ',')) {
      ++i;
      repeat.max = kUnbounded;
      Count(i, repeat.max);
    }
    if (!hasMin || !NextAt(i, '}'))
      Fail(Refusal::kSyntax,
           "the '{' at character " + Place(at) + " starts no repeat {n}, {n,} or {n,m} (\\{ is the character)");
    if (repeat.min > repeat.max)
      Fail(Refusal::kSyntax, "the repeat at character " + Place(at) + " has its greater count first");
    end = i + 1;
    return true;
  }

  // Decimal digits at i, if any; a count beyond the program's limit stays
  // at the greatest one that a program could still hold.
  bool Count(size_t &i, uint32_t &count) const {
    if (i >= p_.size() || !IsDigit(p_[i])) return false;
    uint64_t value = 0;
    for (; i < p_.size() && IsDigit(p_[i]); ++i) value = std::min<uint64_t>(value * 10 + (p_[i] - '0'), kUnbounded - 1);
    count = static_cast<uint32_t>(value);
    return true;
  }

  uint32_t Atom(size_t depth, bool &assertion) {
    const size_t start = at_;
    const Char c = p_[at_++];
    switch (c) {
      case '(':
        return Group(depth, start);
      case '[':
        return Class(start);
      case '.':
        return Leaf(Kind::kAny);
      case '^':
      case '$':
        assertion = true;
        return Leaf(Kind::kAssert, c == '^' ? kAtStart : kAtEnd);
      case '\\': {
        Escaped e = Escape(false);
        if (e.what == Escaped::What::kSet) return SetLeaf(fold_ ? e.set.Folded() : std::move(e.set));
        assertion = e.what == Escaped::What::kAssert;
        return assertion ? Leaf(Kind::kAssert, e.c) : CharLeaf(e.c);
      }
      default:
        break;
    }
    Repeat repeat;
    size_t end = start;
    if (RepeatAt(start, repeat, end)) Fail(Refusal::kSyntax, "nothing to repeat at character " + Place(start));
    return CharLeaf(c);
  }

  // After '(' at `open`: (...) and (?:...) group; lookaround is refused.
  uint32_t Group(size_t depth, size_t open) {
    if (depth + 1 > kMaxNesting)
      Fail(Refusal::kTooLarge, "groups nested deeper than " + std::to_string(kMaxNesting));
    if (Next('?')) {
      ++at_;
      const bool behind = Next('<');
      if (behind) ++at_;
      if (Next('=') || Next('!'))
        Fail(Refusal::kUnsupported, std::string(behind ? "a lookbehind" : "a lookahead") + " at character " +
                                        Place(open));
      if (behind || !Next(':'))
        Fail(Refusal::kSyntax, "the '(?' at character " + Place(open) +
                                   " is followed by none of ':', '=', '!', '<=', '<!' (named groups are not taken)");
      ++at_;
    }
    const uint32_t inner = Alternation(depth + 1);
    if (!Next(')')) Fail(Refusal::kSyntax, "the '(' at character " + Place(open) + " has no ')'");
    ++at_;
    return inner;
  }

  // After '[' at `open`: a class of characters, ranges and class escapes,
  // or of every character it does not name after '^'. "[]" matches no
  // character and "[^]" any.
  uint32_t Class(size_t open) {
    const bool negated = Next('^');
    if (negated) ++at_;
    CharSet set;
    for (;;) {
      if (!More()) Fail(Refusal::kSyntax, "the '[' at character " + Place(open) + " has no ']'");
      if (Next(']')) break;
      const size_t from = at_;
      const Escaped first = ClassAtom();
      if (!Next('-') || NextAt(at_ + 1, ']') || at_ + 1 >= p_.size()) {
        AddTo(set, first);
        continue;
      }
      ++at_;
      const Escaped last = ClassAtom();
      if (first.what != Escaped::What::kChar || last.what != Escaped::What::kChar)
        Fail(Refusal::kSyntax, "the range at character " + Place(from) + " has a class escape at an end");
      if (first.c > last.c) Fail(Refusal::kSyntax, "the range at character " + Place(from) + " is out of order");
      set.Add(first.c, last.c);
    }
    ++at_;
    set.Normalize();
    // Folded before the complement: [^a-z] takes neither a nor A.
    if (fold_) set = set.Folded();
    return SetLeaf(negated ? set.Complement() : std::move(set));
  }

  static void AddTo(CharSet &set, const Escaped &e) {
    if (e.what == Escaped::What::kSet)
      set.Add(e.set);
    else
      set.Add(e.c, e.c);
  }

  Escaped ClassAtom() {
    if (p_[at_++] != '\\') return Escaped{Escaped::What::kChar, p_[at_ - 1], {}};
    return Escape(true);
  }

  // After '\': what the escape stands for. Backreferences are refused, and
  // so are escapes of letters and digits that mean nothing here (other
  // dialects give them meanings); any other character escaped is itself.
  Escaped Escape(bool inClass) {
    const size_t start = at_ - 1;
    if (!More()) Fail(Refusal::kSyntax, "the '\\' at character " + Place(start) + " ends the pattern");
    const Char c = p_[at_++];
    Escaped e;
    switch (c) {
      case 'd': case 'D': case 'w': case 'W': case 's': case 'S': {
        const Char lower = c | 0x20;
        CharSet set = lower == 'd' ? Digits() : lower == 'w' ? WordCharacters() : WhiteSpace();
        set.Normalize();
        e.what = Escaped::What::kSet;
        e.set = c == lower ? std::move(set) : set.Complement();
        return e;
      }
      case 'b':
        if (inClass) return Escaped{Escaped::What::kChar, 0x08, {}};
        return Escaped{Escaped::What::kAssert, kWordBoundary, {}};
      case 'B':
        if (inClass) break;
        return Escaped{Escaped::What::kAssert, kNotWordBoundary, {}};
      case 't': return Escaped{Escaped::What::kChar, 0x09, {}};
      case 'n': return Escaped{Escaped::What::kChar, 0x0A, {}};
      case 'v': return Escaped{Escaped::What::kChar, 0x0B, {}};
      case 'f': return Escaped{Escaped::What::kChar, 0x0C, {}};
      case 'r': return Escaped{Escaped::What::kChar, 0x0D, {}};
      case '0':
        if (More() && IsDigit(p_[at_]))
          Fail(Refusal::kUnsupported, "a backreference or octal escape at character " + Place(start));
        return Escaped{Escaped::What::kChar, 0, {}};
      case 'x': return Escaped{Escaped::What::kChar, Hex(2, start), {}};
      case 'u': return Escaped{Escaped::What::kChar, Utf16Escape(start), {}};
      case 'k':
        Fail(Refusal::kUnsupported, "a backreference at character " + Place(start));
      default:
        if (c >= '1' && c <= '9') Fail(Refusal::kUnsupported, "a backreference at character " + Place(start));
        if (!IsAsciiLetter(c)) return Escaped{Escaped::What::kChar, c, {}};
    }
    Fail(Refusal::kSyntax, "the escape at character " + Place(start) + " means nothing here");
  }

  // `digits` hexadecimal digits after the escape at `start`.
  Char Hex(int digits, size_t start) {
    Char value = 0;
    for (int i = 0; i < digits; ++i, ++at_) {
      const int digit = More() ? HexValue(p_[at_]) : -1;
      if (digit < 0)
        Fail(Refusal::kSyntax, "the escape at character " + Place(start) + " needs " + std::to_string(digits) +
                                   " hexadecimal digits");
      value = value * 16 + static_cast<Char>(digit);
    }
    return value;
  }

  // \uHHHH; a high and a low surrogate escaped one after the other are the
  // one code point they encode, as the text holds it.
  Char Utf16Escape(size_t start) {
    const Char unit = Hex(4, start);
    if (unit < 0xD800 || unit > 0xDBFF || !NextAt(at_, '\\') || !NextAt(at_ + 1, 'u')) return unit;
    const size_t back = at_;
    at_ += 2;
    const Char low = Hex(4, back);
    if (low >= 0xDC00 && low <= 0xDFFF) return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    at_ = back;
    return unit;
  }

  const std::u32string &p_;
  Syntax &s_;
  const bool fold_;
  size_t at_ = 0;
};

}  // namespace

bool Parse(const std::u32string &pattern, Syntax &syntax, CompileError &error, bool foldCase) {
  try {
    Parser(pattern, syntax, foldCase).Run();
    return true;
  } catch (const Refused &refused) {
    error = refused.error;
    return false;
  }
}

}  // namespace kelmlog::grep
