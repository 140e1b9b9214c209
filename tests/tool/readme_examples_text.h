// What the test of kelmlog's document reads: the document's block of
// command lines, each line split into words as a POSIX shell splits it, and
// the commands and options that kelmlog's help lists.
#pragma once

#include <string>
#include <vector>

namespace kelm::test {

// The lines of the first fenced block of the text whose every non-blank line
// begins with the word and a blank ("kelmlog ...").
std::vector<std::string> CommandBlock(const std::string &text, const std::string &word);

// One command line as a shell reads it: words with their quotes removed
// ('...' literal; "..." and a bare backslash escape the next character), an
// output redirection "> FILE" taken out, and a trailing "# comment".
struct ShellLine {
  std::vector<std::string> words;
  std::string output;   // the file of "> FILE"; empty for none
  std::string comment;  // without its "#"
  std::string problem;  // what a plain command line cannot hold (pipes, expansions, an open quote)
};
ShellLine SplitShellLine(const std::string &line);

// What a CLI11 help text lists: the subcommands, and each option with its
// names ("-n", "--lines").
struct HelpListing {
  std::vector<std::string> subcommands;
  std::vector<std::vector<std::string>> options;
};
HelpListing ReadHelp(const std::string &help);

// The way the document writes an option: "-n/--lines" for one with both
// names, else its one name.
std::string DocumentedForm(const std::vector<std::string> &names);

// True when the text holds the word with no letter, digit, '-' or '_' right
// before or after it.
bool MentionsWord(const std::string &text, const std::string &word);

}  // namespace kelm::test
