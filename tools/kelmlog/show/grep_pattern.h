// --grep's regular expressions: the ECMAScript syntax, searched for anywhere
// in UTF-8 text over its code points. The search runs the pattern's
// automaton on every state at once, reading each character once, so its
// time grows linearly with the text and its memory and stack stay bounded
// by the pattern however long the text is. What such a search cannot do
// (backreferences, lookahead, lookbehind) is refused when compiling.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelmlog/show/grep_program.h"

namespace kelmlog {

class GrepPattern {
 public:
  // The pattern (UTF-8) compiled, its letters compared as `letters` says;
  // nullopt with `error` when it is refused.
  static std::optional<GrepPattern> Compile(std::string_view pattern, grep::CompileError &error,
                                            grep::Case letters = grep::Case::kSensitive);

  // Whether the pattern matches somewhere in the text. A byte that is not
  // part of well-formed UTF-8 reads as one character U+FFFD, as it does in
  // the conversion to UTF-16. The lists it works in are kept from search to
  // search.
  bool Search(std::string_view text);

  size_t Instructions() const { return program_.code.size(); }
  // Whether letters match in any case.
  bool ignoresCase() const { return program_.foldCase; }

 private:
  // A set of instruction positions that is cleared at once.
  struct StateList {
    std::vector<uint32_t> dense, sparse;
    size_t size = 0;
    void Reset(size_t states) { dense.assign(states, 0), sparse.assign(states, 0), size = 0; }
    bool Add(uint32_t pc);  // false when it holds pc already
  };

  explicit GrepPattern(grep::Program program);
  // Adds pc and every state that it leads to without reading a character,
  // between the characters `before` and `at`; true when one of them is the
  // match.
  bool AddClosure(StateList &list, uint32_t pc, grep::Char before, grep::Char at);
  // c as the program reads it (folded where the program ignores case).
  bool Consumes(const grep::Instruction &instruction, grep::Char c) const;

  grep::Program program_;
  StateList current_, next_;
  std::vector<uint32_t> pending_;
};

}  // namespace kelmlog
