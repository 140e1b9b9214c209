// A program run on a terminal of its own, as a person runs it: its standard
// input, output and error a pseudo-terminal of 24 rows and 200 columns (an
// event's line fits) that is its controlling terminal, and what the
// terminal was sent meanwhile.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelm::test {

struct TerminalRun {
  bool ended = false;  // it ended by itself within the patience given
  int status = -1;     // its exit code, -1 when it did not end so
  std::string shown;   // the bytes it (and its children) wrote to the terminal
};

// Whether this platform has a pseudo-terminal to give (not Windows).
bool HasPseudoTerminals();

// Runs the program with these arguments (no shell) and the test's
// environment, nothing typed on the terminal, and waits at most
// patienceSeconds for it to end (a bound against a hang, never a measure):
// then its session is killed. nullopt where there is no pseudo-terminal to
// give (Windows).
std::optional<TerminalRun> RunOnTerminal(const std::string &program, const std::vector<std::string> &arguments,
                                         int patienceSeconds);

}  // namespace kelm::test
