// The compiled form of a --grep pattern: instructions of an automaton over
// code points, as the compiler writes them and the search runs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelmlog::grep {

// A character: a code point, or kNoChar before the start and past the end
// of the text.
using Char = char32_t;
constexpr Char kNoChar = 0xFFFFFFFF;
constexpr Char kLastCodePoint = 0x10FFFF;

// A set of code points as sorted, disjoint ranges that do not touch.
class CharSet {
 public:
  struct Range {
    Char first, last;
  };

  void Add(Char first, Char last) { ranges_.push_back({first, last}); }
  void Add(const CharSet &other) { ranges_.insert(ranges_.end(), other.ranges_.begin(), other.ranges_.end()); }
  // Sorts and merges what Add gathered; Contains and Complement need it.
  void Normalize();
  // Every code point that the set does not hold.
  CharSet Complement() const;
  // The set with the lowercase form (FoldCase) of each of its code points
  // added, so that FoldCase(c) is in it exactly when c or a character of
  // the same letter in another case is in this one.
  CharSet Folded() const;
  bool Contains(Char c) const;

 private:
  std::vector<Range> ranges_;
};

enum class Op : uint8_t {
  kChar,    // consumes the character `arg`
  kSet,     // consumes a character of sets[arg]
  kAny,     // consumes any character but a line terminator
  kAssert,  // goes on to the next instruction where `arg` (an Assertion) holds
  kSplit,   // goes on at `arg` and at `other`
  kJump,    // goes on at `arg`
  kMatch,
};

enum Assertion : uint32_t { kAtStart, kAtEnd, kWordBoundary, kNotWordBoundary };

struct Instruction {
  Op op;
  uint32_t arg = 0;
  uint32_t other = 0;
};

// A character's lowercase form where it is a capital letter of the Latin,
// Greek, Cyrillic or Armenian alphabets (or a fullwidth Latin one), else the
// character itself.
Char FoldCase(Char c);

// How letters compare: as written, ignoring case, or ignoring case when the
// pattern holds no capital letter outside its escapes (\W, \D, \x4A ...).
enum class Case : uint8_t { kSensitive, kInsensitive, kByPattern };

// Whether the pattern holds a capital letter (FoldCase changes it) outside
// the letters and digits of its escapes.
bool HasCapital(const std::u32string &pattern);

struct Program {
  std::vector<Instruction> code;  // starts at 0
  std::vector<CharSet> sets;
  bool anchored = false;  // every match starts at the start of the text
  // The text's characters are read as FoldCase gives them; the program's
  // characters and sets are folded already.
  bool foldCase = false;
};

// Why a pattern was refused.
enum class Refusal { kSyntax, kUnsupported, kTooLarge };
struct CompileError {
  Refusal refusal = Refusal::kSyntax;
  std::string reason;
};

// Groups nested deeper are refused: parsing recurses once per level.
constexpr size_t kMaxNesting = 100;
// A longer program is refused: its length bounds the memory of a search and
// its time per character. Each {n,m} repeat counts as its copies.
constexpr size_t kMaxProgram = 10000;

// Compiles the pattern's code points; false with `error` when it is refused.
bool Compile(const std::u32string &pattern, Program &program, CompileError &error, Case letters = Case::kSensitive);

}  // namespace kelmlog::grep
