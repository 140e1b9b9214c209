// kelmlog's help as a person reads it: the exit statuses that each command
// can end with, one meaning for each short option across the commands, and
// write's old -f, which still works but says what to use instead.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "api/result_codes.h"
#include "kelmlog/cli/parsed_command_line.h"
#include "kelmlog/cli/subcommand_options.h"
#include "kelmlog_folder.h"

namespace kelm::test {
namespace {

const std::vector<std::string> kCommands = {"write",  "show",  "query",  "forward", "check-limits",
                                            "remove", "stats", "verify", "codes",   "demo"};

// The lines of the "Exit status:" paragraph, which ends the help.
std::vector<std::string> ExitStatusLines(const std::string &help) {
  const size_t start = help.find("\nExit status:\n");
  if (start == std::string::npos) return {};
  return Lines(help.substr(start + 14));
}

// The short option of each line of the help's options, with its long name:
// "  -n,--lines COUNT ..." gives {"-n", "--lines"}.
std::map<std::string, std::string> ShortOptions(const std::string &help) {
  std::map<std::string, std::string> options;
  for (const std::string &line : Lines(help)) {
    if (line.size() < 6 || line.compare(0, 3, "  -") != 0 || line[3] == '-') continue;
    const std::string names = line.substr(2, line.find(' ', 2) - 2);
    const size_t comma = names.find(',');
    options[names.substr(0, comma)] = comma == std::string::npos ? "" : names.substr(comma + 1);
  }
  return options;
}

class KelmlogHelp : public KelmlogCase {};

// Each command's help ends with its own exit statuses; kelmlog's help lists
// every one of them, a command's own rows under its name.
TEST_F(KelmlogHelp, EveryCommandEndsWithItsExitStatuses) {
  const std::string library = "1-" + std::to_string(kelm::kLastResultCode) + "   the library's result code";
  struct Case {
    std::string command;
    std::vector<std::string> has;
    std::vector<std::string> lacks;
  };
  const Case cases[] = {
      {"write", {library, "65     an insert value that the message cannot take"}, {"--db names no file", "cursor"}},
      {"show", {library, "66     --db names no file"}, {"insert value", "cursor", "templates"}},
      {"query", {library, "65     a --db file that is not an event database", "77     the SQL would change"},
       {"insert value", "cursor"}},
      {"forward",
       {"65     the cursor file is damaged", "69     the local socket is not there",
        "74     the cursor file cannot be written", "75     a UDP receiver refused datagrams"},
       {"insert value", "integrity"}},
      {"serve", {library, "66     --db names no file", "69     the address cannot be listened at"}, {"cursor"}},
      {"check-limits", {library, "66     --db names no file"}, {"cursor"}},
      {"remove", {library, "66     --db names no file"}, {"cursor"}},
      {"stats", {library, "66     --db names no file"}, {"cursor"}},
      {"verify", {"65     the integrity check finds the file damaged"}, {"cursor", "insert value"}},
      {"codes", {"66     --ini names no file"}, {library, "--db", "cursor"}},
      {"demo", {library, "69     no message templates beside the library"}, {"--db names no file", "cursor"}},
  };
  const RunResult top = folder.RunBare({"--help"});
  ASSERT_EQ(top.status, 0) << top.err;
  const std::vector<std::string> all = ExitStatusLines(top.out);
  ASSERT_FALSE(all.empty()) << top.out;
  std::set<std::string> listed;
  for (const auto &c : cases) {
    const RunResult r = folder.RunBare({c.command, "--help"});
    ASSERT_EQ(r.status, 0) << c.command << r.err;
    const std::vector<std::string> lines = ExitStatusLines(r.out);
    ASSERT_GE(lines.size(), 5u) << c.command << "\n" << r.out;
    EXPECT_EQ(lines[0], "  0      success") << c.command;
    std::string paragraph;
    for (const std::string &line : lines) {
      // Nothing after the paragraph: every line is a status and its meaning.
      EXPECT_TRUE(line.size() > 9 && line.compare(0, 2, "  ") == 0 && std::isdigit(static_cast<unsigned char>(line[2])))
          << c.command << ": " << line;
      paragraph += line + "\n";
      // kelmlog's help has the same line, or it with the command's name.
      std::string named = line;
      named.insert(9, c.command + ": ");
      const bool inTop = std::find(all.begin(), all.end(), line) != all.end() ||
                         std::find(all.begin(), all.end(), named) != all.end();
      EXPECT_TRUE(inTop) << c.command << ": " << line << "\n" << top.out;
      listed.insert(inTop && std::find(all.begin(), all.end(), named) != all.end() ? named : line);
    }
    for (const std::string &text : c.has) EXPECT_NE(paragraph.find(text), std::string::npos) << c.command << "\n" << paragraph;
    for (const std::string &text : c.lacks) EXPECT_EQ(paragraph.find(text), std::string::npos) << c.command << "\n" << paragraph;
    EXPECT_NE(paragraph.find("64     a bad command line"), std::string::npos) << c.command;
  }
  // And kelmlog's help has no line that no command has.
  for (const std::string &line : all) EXPECT_EQ(listed.count(line), 1u) << line;
}

// A short option means the same in every command that has it.
TEST_F(KelmlogHelp, OneMeaningPerShortOption) {
  std::map<std::string, std::string> meaning;  // short name -> long name
  std::map<std::string, std::string> where;    // short name -> first command
  std::vector<std::vector<std::string>> helps = {{"--help"}};
  for (const std::string &command : kCommands) helps.push_back({command, "--help"});
  for (const auto &args : helps) {
    const RunResult r = folder.RunBare(args);
    ASSERT_EQ(r.status, 0) << args[0] << r.err;
    for (const auto &[name, longName] : ShortOptions(r.out)) {
      const auto [known, added] = meaning.emplace(name, longName);
      if (added) where[name] = args[0];
      EXPECT_EQ(known->second, longName) << name << " is " << known->second << " in " << where[name] << " but "
                                         << longName << " in " << args[0];
    }
  }
  EXPECT_EQ(meaning["-f"], "--follow");
}

// write's -f of old still gives the fenn id, with one warning that names
// what to use; --fenn-id and --fenn give it without.
TEST_F(KelmlogHelp, WriteMinusFStillWorksWithAWarning) {
  // The options before the insert value: everything after it is one.
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = {"write", "-s", "1", "-t", "1", "-a", "1", "-m", "1"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back("x");
    return folder.Run(args);
  };
  const RunResult old = with({"-f", "7"});
  EXPECT_EQ(old.status, 0) << old.err;
  EXPECT_EQ(old.err, "kelmlog: warning: write -f is deprecated: use --fenn-id (-f is show's --follow)\n");
  for (const char *name : {"--fenn-id", "--fenn"}) {
    const RunResult r = with({name, "7"});
    EXPECT_EQ(r.status, 0) << name << r.err;
    EXPECT_EQ(r.err, "") << name;
  }
  EXPECT_EQ(ShowJson().size(), 3u);

  struct Refused {
    std::vector<std::string> more;
    const char *says;
  };
  const Refused refused[] = {
      {{"-f", "x"}, "kelmlog: -f must be a whole number, not \"x\""},
      {{"-f", "99999999999"}, "kelmlog: -f cannot be 99999999999: the number is out of range"},
      {{"-f", "1", "--fenn-id", "2"}, "kelmlog: -f and --fenn-id cannot be given together"},
      {{"--fenn-id", "2", "-f", "1"}, "kelmlog: -f and --fenn-id cannot be given together"},
  };
  for (const auto &c : refused) {
    const RunResult r = with(c.more);
    EXPECT_EQ(r.status, 64) << c.says;
    ASSERT_FALSE(Lines(r.err).empty()) << c.says;
    EXPECT_EQ(Lines(r.err)[0], c.says);
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  }
  const RunResult help = folder.RunBare({"write", "--help"});
  EXPECT_EQ(ShortOptions(help.out).count("-f"), 0u) << help.out;
  EXPECT_NE(help.out.find("--fenn-id,--fenn N"), std::string::npos) << help.out;
}

// The value of -f is the one written, as that of --fenn-id.
TEST(KelmlogWriteOptions, MinusFGivesTheFennId) {
  struct Case {
    std::vector<std::string> args;
    int32_t fenn;
    size_t warnings;
  };
  const Case cases[] = {
      {{"-f", "7"}, 7, 1},
      {{"-f", "-1"}, -1, 1},
      {{"--fenn-id", "8"}, 8, 0},
      {{"--fenn", "9"}, 9, 0},
      {{}, 0, 0},
  };
  for (const auto &c : cases) {
    CLI::App write("write", "write");
    kelmlog::ParsedCommandLine o;
    kelmlog::AddWriteOptions(write, o);
    std::vector<std::string> args = {"-s", "1", "-t", "1", "-a", "1", "-m", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them from the back
    ASSERT_NO_THROW(write.parse(reversed)) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o.write.fenn, c.fenn) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o.warnings.size(), c.warnings) << ::testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace kelm::test
