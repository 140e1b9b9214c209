// A --grep pattern parsed: a tree of nodes that the compiler turns into a
// program. Groups leave no node of their own (nothing is captured), and
// parts that match only the empty text are left out, so that every node
// compiles to at least one instruction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kelmlog/show/grep_program.h"

namespace kelmlog::grep {

constexpr uint32_t kUnbounded = UINT32_MAX;  // the greatest count of a repeat without one

struct Node {
  enum class Kind : uint8_t { kEmpty, kChar, kSet, kAny, kAssert, kConcat, kAlternate, kRepeat };
  Kind kind = Kind::kEmpty;
  uint32_t value = 0;         // kChar: the character; kSet: the set's index; kAssert: the Assertion
  uint32_t min = 0, max = 0;  // kRepeat: the counts
  std::vector<uint32_t> children;
};

struct Syntax {
  std::vector<Node> nodes;
  std::vector<CharSet> sets;
  uint32_t root = 0;
};

// Parses the pattern's code points; false with `error` when it is refused.
// With foldCase its characters and sets are folded (FoldCase, Folded), a
// class before its '^' takes the complement.
bool Parse(const std::u32string &pattern, Syntax &syntax, CompileError &error, bool foldCase);

}  // namespace kelmlog::grep
