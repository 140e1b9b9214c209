/*
 * Turns a document's text and a program's help text into plain data that a test can compare.
 * CommandBlock and ReadHelp both walk their input through TextLines, one picking a fenced block
 * and the other sorting entries by the heading above them. SplitShellLine goes through one command
 * line character by character, with a Splitter holding the unfinished word, and stops at the first
 * thing that a plain command cannot hold. The functions share no state, and failure is reported in
 * the result: an empty block or a filled problem field.
 */
#include "readme_examples_text.h"

#include <cctype>
#include <cstring>
#include <sstream>

namespace kelm::test {
namespace {

// A text shorter than the prefix gives false, since compare clips its range to the text's end.
bool StartsWith(const std::string &text, const std::string &prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::vector<std::string> TextLines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // getline cuts at '\n' only, so a text with CRLF ends would keep a '\r', and ReadHelp would
    // then miss the ':' at the end of a heading.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool IsWordChar(char c) {
  // isalnum is undefined for negative values, which a plain char can have for bytes beyond ASCII;
  // hence the cast.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Characters that ask the shell for more than one plain command.
bool IsShellOperator(char c) { return std::strchr("|&;<()$`", c) != nullptr; }

// The splitter's state: the words so far and the one being read.
struct Splitter {
  ShellLine line;
  std::string word;
  bool inWord = false;  // a word has begun (possibly empty, as in '')
  // Set by '>' and cleared by the next finished word, which becomes the output file instead of an
  // argument.
  bool redirect = false;

  void EndWord() {
    if (!inWord) return;
    if (redirect) {
      line.output = word;
      redirect = false;
    } else {
      line.words.push_back(word);
    }
    word.clear();
    inWord = false;
  }
};

// Reads a quoted part from text[i] (its opening quote); i ends on the
// closing one. False for an open quote.
bool ReadQuoted(const std::string &text, size_t &i, std::string &word, std::string &problem) {
  const char quote = text[i];
  for (++i; i < text.size(); ++i) {
    const char c = text[i];
    if (c == quote) return true;
    if (quote == '"' && (c == '$' || c == '`')) problem = "an expansion inside double quotes";
    // Within double quotes a backslash escapes only these four characters: "\$x" gives $x, while
    // "\d" keeps its backslash. Skipping the escaped character here also keeps it from ending the
    // quote or counting as an expansion.
    if (quote == '"' && c == '\\' && i + 1 < text.size() && std::strchr("$`\"\\", text[i + 1])) {
      word += text[++i];
      continue;
    }
    word += c;
  }
  problem = "an open quote";
  return false;
}

}  // namespace

std::vector<std::string> CommandBlock(const std::string &text, const std::string &word) {
  std::vector<std::string> block;
  bool fenced = false, fits = true;
  for (const auto &line : TextLines(text)) {
    if (StartsWith(line, "```")) {
      // Only a closing fence can return a block, so one left open at the end of the text is not
      // found. A block with a single foreign line is dropped and the search goes on.
      if (fenced && fits && !block.empty()) return block;
      fenced = !fenced;
      block.clear();
      fits = true;
    } else if (fenced && line.find_first_not_of(" \t") != std::string::npos) {
      fits = fits && StartsWith(line, word + " ");
      block.push_back(line);
    }
  }
  return {};
}

ShellLine SplitShellLine(const std::string &text) {
  Splitter s;
  for (size_t i = 0; i < text.size() && s.line.problem.empty(); ++i) {
    const char c = text[i];
    if (IsBlank(c)) {
      s.EndWord();
    } else if (c == '#' && !s.inWord) {
      s.line.comment = text.substr(i + 1);
      const size_t start = s.line.comment.find_first_not_of(" \t");
      s.line.comment = start == std::string::npos ? "" : s.line.comment.substr(start);
      break;
    } else if (c == '>') {
      // The word before '>' needs no blank to end it: a>b gives the word a and the output b.
      s.EndWord();
      if (i + 1 < text.size() && text[i + 1] == '>') s.line.problem = "an appending redirection";
      s.redirect = true;
    } else if (IsShellOperator(c)) {
      s.line.problem = std::string("the shell operator ") + c;
    } else if (c == '\'' || c == '"') {
      // Set before reading, so that '' still yields an empty word, and quoted and bare parts join:
      // a'b c'd is the single word ab cd.
      s.inWord = true;
      ReadQuoted(text, i, s.word, s.line.problem);
    } else if (c == '\\' && i + 1 < text.size()) {
      s.inWord = true;
      s.word += text[++i];
    } else {
      s.inWord = true;
      s.word += c;
    }
  }
  // The last word has no blank after it to end it. A redirect still set afterwards means that no
  // file name followed; an earlier problem keeps its place.
  s.EndWord();
  if (s.redirect && s.line.problem.empty()) s.line.problem = "a redirection without a file";
  return s.line;
}

HelpListing ReadHelp(const std::string &help) {
  HelpListing listing;
  std::string part;
  for (const auto &line : TextLines(help)) {
    if (!line.empty() && !IsBlank(line[0]) && line.back() == ':') {
      part = line;
      continue;
    }
    // Entries are indented by two blanks; their wrapped lines by more.
    if (line.size() < 3 || !StartsWith(line, "  ") || IsBlank(line[2])) continue;
    // For "  -n,--lines INT" this is "-n,--lines", which is split at the comma below. An entry
    // without a blank after its name gives npos, and substr then takes the rest of the line.
    const std::string first = line.substr(2, line.find_first_of(" \t", 2) - 2);
    if (part == "Subcommands:") {
      listing.subcommands.push_back(first);
    } else if (part == "Options:" && first[0] == '-') {
      std::vector<std::string> names;
      std::istringstream in(first);
      for (std::string name; std::getline(in, name, ',');) names.push_back(name);
      listing.options.push_back(names);
    }
  }
  return listing;
}

std::string DocumentedForm(const std::vector<std::string> &names) {
  std::string form;
  for (const auto &name : names) form += (form.empty() ? "" : "/") + name;
  return form;
}

bool MentionsWord(const std::string &text, const std::string &word) {
  // A refused hit does not end the search: for "show" in "show-all show" the hit at 0 is followed
  // by '-', the one at 9 stands alone.
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool before = at > 0 && IsWordChar(text[at - 1]);
    const size_t end = at + word.size();
    const bool after = end < text.size() && IsWordChar(text[end]);
    if (!before && !after) return true;
  }
  return false;
}

}  // namespace kelm::test
