#include "support/terminal_run.h"

namespace kelm::test {

// A console cannot be given to a child of the test under Wine's runner as a
// pseudo-terminal is: none.
bool HasPseudoTerminals() { return false; }

std::optional<TerminalRun> RunOnTerminal(const std::string &, const std::vector<std::string> &, int) {
  return std::nullopt;
}

}  // namespace kelm::test
