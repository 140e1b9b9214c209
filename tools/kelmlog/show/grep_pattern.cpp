/*
 * Compiles a UTF-8 pattern and searches text by following every state of its automaton together,
 * one character at a time. Search keeps the states alive before the current character in current_
 * and builds those after it in next_, then swaps them. AddClosure fills both lists and is where a
 * match is found. These lists and pending_ are reused, so a search changes the object and two must
 * not run on it at once.
 */
#include "kelmlog/show/grep_pattern.h"

#include <utility>

#include "common/text.h"

namespace kelmlog {
namespace {

using grep::Char;
using grep::kNoChar;
using grep::Op;

constexpr Char kReplacement = 0xFFFD;

bool IsLineTerminator(Char c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

bool IsWordCharacter(Char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool Holds(uint32_t assertion, Char before, Char at) {
  switch (assertion) {
    case grep::kAtStart:
      return before == kNoChar;
    case grep::kAtEnd:
      return at == kNoChar;
    case grep::kWordBoundary:
      return IsWordCharacter(before) != IsWordCharacter(at);
    // Any other value is taken as the negated word boundary.
    default:
      return IsWordCharacter(before) == IsWordCharacter(at);
  }
}

// The character at text[i], advancing i past it; kNoChar at the end.
Char Decode(std::string_view text, size_t &i) { return i < text.size() ? kelm::DecodeUtf8(text, i) : kNoChar; }

// The pattern's code points; false where a byte is not part of well-formed
// UTF-8.
bool CodePoints(std::string_view pattern, std::u32string &out) {
  for (size_t i = 0; i < pattern.size();) {
    const size_t start = i;
    const Char c = kelm::DecodeUtf8(pattern, i);
    // A U+FFFD written in the pattern takes three bytes, so one that used up a single byte marks
    // malformed input.
    if (c == kReplacement && i - start == 1) return false;
    out.push_back(c);
  }
  return true;
}

}  // namespace

std::optional<GrepPattern> GrepPattern::Compile(std::string_view pattern, grep::CompileError &error,
                                                grep::Case letters) {
  std::u32string points;
  if (!CodePoints(pattern, points)) {
    error = {grep::Refusal::kSyntax, "it is not UTF-8"};
    return std::nullopt;
  }
  grep::Program program;
  if (!grep::Compile(points, program, error, letters)) return std::nullopt;
  return GrepPattern(std::move(program));
}

GrepPattern::GrepPattern(grep::Program program) : program_(std::move(program)) {
  // One slot per instruction, since Add indexes sparse by position without a bounds check.
  current_.Reset(program_.code.size());
  next_.Reset(program_.code.size());
  pending_.reserve(program_.code.size());
}

bool GrepPattern::StateList::Add(uint32_t pc) {
  // Clearing sets only size to 0, so sparse may hold old slots. One counts only if it lies below
  // size and dense points back to pc.
  const uint32_t slot = sparse[pc];
  if (slot < size && dense[slot] == pc) return false;
  sparse[pc] = static_cast<uint32_t>(size);
  dense[size++] = pc;
  return true;
}

// A position enters pending_ only when newly added to the list, so loops that read nothing still
// end. Calls that fill one list must pass the same before and at, because an assertion already in
// it is not tested again.
bool GrepPattern::AddClosure(StateList &list, uint32_t pc, Char before, Char at) {
  pending_.clear();
  if (list.Add(pc)) pending_.push_back(pc);
  const auto follow = [&](uint32_t target) {
    if (list.Add(target)) pending_.push_back(target);
  };
  while (!pending_.empty()) {
    const uint32_t state = pending_.back();
    pending_.pop_back();
    const grep::Instruction &instruction = program_.code[state];
    switch (instruction.op) {
      case Op::kMatch:
        return true;
      case Op::kJump:
        follow(instruction.arg);
        break;
      case Op::kSplit:
        follow(instruction.other);
        follow(instruction.arg);
        break;
      case Op::kAssert:
        if (Holds(instruction.arg, before, at)) follow(state + 1);
        break;
      default:
        break;  // reads a character: it stays in the list for the next step
    }
  }
  return false;
}

bool GrepPattern::Consumes(const grep::Instruction &instruction, Char c) const {
  switch (instruction.op) {
    case Op::kChar:
      return c == instruction.arg;
    case Op::kSet:
      return program_.sets[instruction.arg].Contains(c);
    case Op::kAny:
      return !IsLineTerminator(c);
    default:
      return false;
  }
}

// One step per character: the states that read it lead to the next list,
// to which a search that may start anywhere adds the start once more.
bool GrepPattern::Search(std::string_view text) {
  // For ab in xab, x leaves only the start state, a adds the state after it, and b leads from
  // there to the match.
  size_t next = 0;
  Char at = Decode(text, next);
  current_.size = 0;
  // A pattern that can match nothing, such as a*, succeeds here, even on empty text.
  if (AddClosure(current_, 0, kNoChar, at)) return true;
  while (at != kNoChar) {
    // Decoded one character ahead, because assertions after `at` need both neighbours. They see
    // the characters unfolded; only Consumes gets the folded one.
    const Char after = Decode(text, next);
    const Char read = program_.foldCase ? grep::FoldCase(at) : at;
    next_.size = 0;
    for (size_t i = 0; i < current_.size; ++i) {
      const uint32_t state = current_.dense[i];
      if (Consumes(program_.code[state], read) && AddClosure(next_, state + 1, at, after)) return true;
    }
    if (!program_.anchored && AddClosure(next_, 0, at, after)) return true;
    // Only an anchored program gets here with an empty list, as the others have just added the
    // start; no later character could revive it.
    if (next_.size == 0) return false;
    std::swap(current_, next_);
    at = after;
  }
  return false;
}

}  // namespace kelmlog
