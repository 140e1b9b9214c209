// A parsed --grep pattern turned into the instructions of its automaton.
// Repeats with counts are written out copy by copy; the program's length is
// checked at every instruction, so no pattern compiles to more than
// kMaxProgram of them, nor takes longer than writing that many.
#include <utility>

#include "kelmlog/show/grep_syntax.h"

namespace kelmlog::grep {
namespace {

using Kind = Node::Kind;

struct TooLarge {};

class Emitter {
 public:
  Emitter(const Syntax &syntax, Program &program) : s_(syntax), code_(program.code) {}

  // Every node but kEmpty writes at least one instruction, so the work is
  // bounded by the instructions written.
  void Emit(uint32_t index) {
    const Node &node = s_.nodes[index];
    switch (node.kind) {
      case Kind::kEmpty:
        return;
      case Kind::kChar:
        return Put({Op::kChar, node.value});
      case Kind::kSet:
        return Put({Op::kSet, node.value});
      case Kind::kAny:
        return Put({Op::kAny});
      case Kind::kAssert:
        return Put({Op::kAssert, node.value});
      case Kind::kConcat:
        for (const uint32_t child : node.children) Emit(child);
        return;
      case Kind::kAlternate:
        return Alternate(node.children);
      case Kind::kRepeat:
        return Repeat(node.children[0], node.min, node.max);
    }
  }

  void Put(Instruction instruction) {
    if (code_.size() >= kMaxProgram) throw TooLarge{};
    code_.push_back(instruction);
  }

 private:
  uint32_t Here() const { return static_cast<uint32_t>(code_.size()); }

  // split next, else; next: branch; jump end; else: split ... the last
  // branch; end:
  void Alternate(const std::vector<uint32_t> &branches) {
    std::vector<uint32_t> jumps;
    for (size_t i = 0; i + 1 < branches.size(); ++i) {
      const uint32_t split = Here();
      Put({Op::kSplit, split + 1});
      Emit(branches[i]);
      jumps.push_back(Here());
      Put({Op::kJump});
      code_[split].other = Here();
    }
    Emit(branches.back());
    for (const uint32_t jump : jumps) code_[jump].arg = Here();
  }

  // min copies, then either a loop or max - min optional copies.
  void Repeat(uint32_t child, uint32_t min, uint32_t max) {
    if (max == kUnbounded && min > 0) {
      for (uint32_t i = 1; i < min; ++i) Emit(child);
      const uint32_t loop = Here();
      Emit(child);
      Put({Op::kSplit, loop, Here() + 1});
      return;
    }
    for (uint32_t i = 0; i < min; ++i) Emit(child);
    if (max == kUnbounded) {
      const uint32_t loop = Here();
      Put({Op::kSplit, loop + 1});
      Emit(child);
      Put({Op::kJump, loop});
      code_[loop].other = Here();
      return;
    }
    std::vector<uint32_t> splits;
    for (uint32_t i = min; i < max; ++i) {
      splits.push_back(Here());
      Put({Op::kSplit, Here() + 1});
      Emit(child);
    }
    for (const uint32_t split : splits) code_[split].other = Here();
  }

  const Syntax &s_;
  std::vector<Instruction> &code_;
};

// Whether every match must start at the start of the text: the pattern
// begins with '^' outside any alternative.
bool Anchored(const Syntax &syntax) {
  const Node *node = &syntax.nodes[syntax.root];
  if (node->kind == Kind::kConcat) node = &syntax.nodes[node->children[0]];
  return node->kind == Kind::kAssert && node->value == kAtStart;
}

}  // namespace

bool Compile(const std::u32string &pattern, Program &program, CompileError &error, Case letters) {
  const bool foldCase =
      letters == Case::kInsensitive || (letters == Case::kByPattern && !HasCapital(pattern));
  Syntax syntax;
  if (!Parse(pattern, syntax, error, foldCase)) return false;
  program = Program{};
  try {
    Emitter emitter(syntax, program);
    emitter.Emit(syntax.root);
    emitter.Put({Op::kMatch});
  } catch (const TooLarge &) {
    error = {Refusal::kTooLarge, "more than " + std::to_string(kMaxProgram) +
                                     " instructions once compiled (a repeat {n,m} counts each of its copies)"};
    return false;
  }
  program.sets = std::move(syntax.sets);
  program.anchored = Anchored(syntax);
  program.foldCase = foldCase;
  return true;
}

}  // namespace kelmlog::grep
