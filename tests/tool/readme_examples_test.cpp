// kelmlog's document (doc/kelmlog.md), read at test time: each line of its
// block of examples run as written, the way a user runs it (a copy of the
// staged folder as the installation, a fresh folder of the user's as the
// current one, none of the test-only variables), each checked for the kind
// of output its comment claims; and every command and option that kelmlog's
// help lists named in the document.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "kelmlog_folder.h"
#include "readme_examples_text.h"
#include "support/environment.h"

namespace kelm::test {
namespace {

using OrderedJson = nlohmann::ordered_json;

std::string gDocumentFile;  // the document named on the command line

std::string DocumentText() {
  std::ifstream in(gDocumentFile, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << gDocumentFile;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}


// The process's current folder for the life of a scope.
class ScopedCurrentFolder {
 public:
  explicit ScopedCurrentFolder(const fs::path &folder) : previous_(fs::current_path()) { fs::current_path(folder); }
  ~ScopedCurrentFolder() {
    std::error_code ec;
    fs::current_path(previous_, ec);
  }
  ScopedCurrentFolder(const ScopedCurrentFolder &) = delete;
  ScopedCurrentFolder &operator=(const ScopedCurrentFolder &) = delete;

 private:
  fs::path previous_;
};

// One line of the block, its words sorted out as kelmlog reads them.
struct Example {
  std::vector<std::string> args;     // after "kelmlog"
  std::vector<std::string> globals;  // its --db, --ini and --dir, each with its value
  std::string command;               // the subcommand; empty for none
  std::vector<std::string> own;      // the subcommand's words
  std::string output;                // the file of "> FILE"
  int status = 0;                    // what the comment says it exits with ("exit 65"), else 0

  bool Has(std::initializer_list<const char *> names) const {
    return std::any_of(own.begin(), own.end(), [&](const std::string &w) {
      return std::find(names.begin(), names.end(), w) != names.end();
    });
  }
  // The values given to any of these names (as "-n 5" or "--lines=5").
  std::vector<std::string> Values(std::initializer_list<const char *> names) const {
    std::vector<std::string> values;
    for (size_t i = 0; i < own.size(); ++i)
      for (const std::string name : names) {
        if (own[i] == name && i + 1 < own.size()) values.push_back(own[i + 1]);
        if (own[i].rfind(name + "=", 0) == 0) values.push_back(own[i].substr(name.size() + 1));
      }
    return values;
  }
  std::string Value(std::initializer_list<const char *> names, const std::string &otherwise = "") const {
    const auto values = Values(names);
    return values.empty() ? otherwise : values.back();
  }
  std::vector<std::string> Positionals() const {
    std::vector<std::string> words;
    for (const auto &w : own)
      if (!w.empty() && w[0] != '-') words.push_back(w);
    return words;
  }
  // Commands that keep running: they are started, watched, then stopped.
  bool Follows() const { return (command == "show" && Has({"-f", "--follow"})) || command == "forward"; }
};

Example ReadExample(const ShellLine &shell) {
  static const std::set<std::string> kGlobalsWithValue = {"--db", "--ini", "--dir"};
  Example ex;
  ex.args.assign(shell.words.begin() + 1, shell.words.end());
  ex.output = shell.output;
  for (size_t i = 0; i < ex.args.size(); ++i) {
    const std::string &word = ex.args[i];
    if (kGlobalsWithValue.count(word) && i + 1 < ex.args.size()) {
      ex.globals.insert(ex.globals.end(), {word, ex.args[++i]});
    } else if (ex.command.empty() && ex.own.empty() && word[0] != '-') {
      ex.command = word;
    } else {
      ex.own.push_back(word);
    }
  }
  std::smatch status;
  if (std::regex_search(shell.comment, status, std::regex("exit (\\d+)"))) ex.status = std::stoi(status[1]);
  return ex;
}

// kelmlog run as a user runs it. The installation is a copy of the staged
// folder (so the library's own database is a fresh one beside it); the
// current folder is a fresh one of the user's; the variables by which the
// other tests place the POSIX library's lock files and registry are unset,
// so the library finds both as on a user's machine (the lock beside each
// database, the registry at its default place). On Windows neither applies.
class UserShell {
 public:
  UserShell() {
    // The installation's own INI file is as shipped: none.
    std::error_code ec;
    fs::remove(installation_.ini(), ec);
  }

  const fs::path &home() const { return home_.path(); }
  const fs::path &installation() const { return installation_.path(); }

  // kelmlog with these words; its standard output goes to the file (in the
  // current folder) or, for none, to one of the installation's.
  RunResult Run(const std::vector<std::string> &words, const std::string &outputFile = "") {
    std::unique_ptr<ChildProcess> child = Start(words, outputFile);
    RunResult result;
    result.status = child->Wait();
    result.out = ReadText(out_);
    result.err = ReadText(err_);
    return result;
  }

  std::unique_ptr<ChildProcess> Start(const std::vector<std::string> &words, const std::string &outputFile = "") {
    const std::string name = "run" + std::to_string(++runs_);
    out_ = outputFile.empty() ? installation_.Output(name + ".out") : home() / fs::u8path(outputFile);
    err_ = installation_.Output(name + ".err");
    auto child = std::make_unique<ChildProcess>(installation_.program().u16string(), words, out_.u16string(),
                                                err_.u16string());
    EXPECT_TRUE(child->started());
    return child;
  }

  const fs::path &lastOutput() const { return out_; }
  const fs::path &lastError() const { return err_; }

  // The number in the first row of a query (which may change the
  // database), with the example's --db, --ini and --dir; -1 when the query
  // fails.
  int64_t Number(const std::vector<std::string> &globals, const std::string &sql) {
    std::vector<std::string> words = globals;
    words.insert(words.end(), {"query", "--write", sql, "-o", "csv"});
    const RunResult r = Run(words);
    EXPECT_EQ(r.status, 0) << sql << "\n" << r.err;
    const auto records = ParseCsv(r.out);
    if (r.status != 0 || records.empty() || records[0].empty()) return -1;
    return std::stoll(records[0][0]);
  }
  int64_t EventCount(const std::vector<std::string> &globals) {
    return Number(globals, "select count(*) from Events;");
  }

 private:
  ScopedVariable lockFolder_{"KELMEVTLOG_LOCK_DIR", std::nullopt};
  ScopedVariable registry_{"KELMEVTLOG_REGISTRY", std::nullopt};
  KelmlogFolder installation_;
  TempFolder home_;
  ScopedCurrentFolder current_{home_.path()};
  fs::path out_, err_;
  int runs_ = 0;
};

// The events that show printed, in its format. A line or record that does
// not fit the format is a failure.
struct Shown {
  std::vector<int64_t> ids;
  std::vector<std::string> texts, dates;
  std::vector<std::string> sources;  // the name where there is one (the text form: the whole line)
};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::vector<std::string> Fields(const Example &ex) {
  std::vector<std::string> fields;
  for (const auto &list : ex.Values({"--fields"})) {
    std::istringstream in(list);
    for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
  }
  return fields;
}

Shown ReadJsonEvents(const std::vector<std::string> &lines, const std::vector<std::string> &fields) {
  Shown shown;
  for (const auto &line : lines) {
    const OrderedJson event = OrderedJson::parse(line, nullptr, false);
    if (event.is_discarded() || !event.is_object()) {
      ADD_FAILURE() << "not a JSON object: " << line;
      continue;
    }
    if (!fields.empty()) {
      std::vector<std::string> keys;
      for (const auto &item : event.items()) keys.push_back(item.key());
      EXPECT_EQ(keys, fields) << line;
    }
    if (event.contains("id")) shown.ids.push_back(event["id"].get<int64_t>());
    if (event.contains("text") && event["text"].is_string()) shown.texts.push_back(event["text"].get<std::string>());
    if (event.contains("date") && event["date"].is_string()) shown.dates.push_back(event["date"].get<std::string>());
    if (event.contains("source_name") && event["source_name"].is_string())
      shown.sources.push_back(event["source_name"].get<std::string>());
  }
  return shown;
}

Shown ReadCsvEvents(const std::string &text, const std::vector<std::string> &fields) {
  Shown shown;
  const auto records = ParseCsv(text);
  if (records.empty()) return shown;
  const auto &header = records[0];
  if (!fields.empty()) {
    EXPECT_EQ(header, fields) << "the csv header";
  }
  const auto column = [&](const char *name) { return std::find(header.begin(), header.end(), name) - header.begin(); };
  const size_t id = column("id"), textColumn = column("text"), date = column("date"), source = column("source_name");
  EXPECT_TRUE(!fields.empty() || id < header.size()) << "no csv header: " << text.substr(0, 200);
  for (size_t r = 1; r < records.size(); ++r) {
    const auto &record = records[r];
    EXPECT_EQ(record.size(), header.size()) << "csv record " << r;
    if (id < record.size()) shown.ids.push_back(std::stoll(record[id]));
    if (textColumn < record.size()) shown.texts.push_back(record[textColumn]);
    if (date < record.size()) shown.dates.push_back(record[date]);
    if (source < record.size()) shown.sources.push_back(record[source]);
  }
  return shown;
}

// A header line, then one line per event; or the line that says there is
// none.
Shown ReadTextEvents(const std::vector<std::string> &lines) {
  Shown shown;
  if (lines.empty() || lines == std::vector<std::string>{"-- no events --"}) return shown;
  const std::string header = lines[0].substr(lines[0].find_first_not_of(' ') == std::string::npos
                                                 ? 0 : lines[0].find_first_not_of(' '));
  EXPECT_EQ(header.rfind("ID ", 0), 0u) << "no header line: " << lines[0];
  for (size_t i = 1; i < lines.size(); ++i) {
    std::istringstream in(lines[i]);
    int64_t id = 0;
    EXPECT_TRUE(static_cast<bool>(in >> id)) << "not an event line: " << lines[i];
    shown.ids.push_back(id);
    shown.texts.push_back(lines[i]);
    shown.sources.push_back(lines[i]);
  }
  return shown;
}

// Complete lines only: a follower may be stopped in the middle of one.
std::vector<std::string> CompleteLines(const std::string &text) {
  std::vector<std::string> lines = Lines(text.substr(0, text.rfind('\n') + 1));
  lines.erase(std::remove(lines.begin(), lines.end(), ""), lines.end());
  return lines;
}

Shown ReadShown(const Example &ex, const std::string &output) {
  const std::string format = ex.Value({"-o", "--output"}, "text");
  if (format == "json") return ReadJsonEvents(CompleteLines(output), Fields(ex));
  if (format == "csv") return ReadCsvEvents(output, Fields(ex));
  return ReadTextEvents(CompleteLines(output));
}

// What the options of a show line promise of its events.
void CheckShown(const Example &ex, const Shown &shown, int64_t total) {
  const auto count = ex.Values({"-n", "--lines"});
  if (!count.empty()) {
    EXPECT_LE(shown.ids.size(), std::stoull(count.back())) << "more events than -n asks for";
  }
  if (ex.Has({"-r", "--reverse"})) {
    EXPECT_TRUE(std::is_sorted(shown.ids.rbegin(), shown.ids.rend()) &&
                std::adjacent_find(shown.ids.begin(), shown.ids.end()) == shown.ids.end())
        << "not newest first";
  }
  const bool filtered = ex.Has({"-n", "--lines", "-s", "--source", "-t", "--type", "-p", "--priority", "-m",
                                "--message", "-S", "--since", "-U", "--until", "-g", "--grep"});
  if (!filtered && !ex.Follows()) {
    EXPECT_EQ(static_cast<int64_t>(shown.ids.size()), total) << "not every event";
  }
  // A pattern without capitals matches in any case (the examples' patterns
  // hold no escapes).
  for (const auto &pattern : ex.Values({"-g", "--grep"})) {
    const bool anyCase = std::none_of(pattern.begin(), pattern.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    const std::regex regex(pattern, anyCase ? std::regex::ECMAScript | std::regex::icase : std::regex::ECMAScript);
    for (const auto &text : shown.texts) {
      EXPECT_TRUE(std::regex_search(text, regex)) << "does not match " << pattern << ": " << text;
    }
  }
  // Sources asked for by name are the ones shown (numbers show as names).
  std::vector<std::string> names;
  const auto sources = ex.Values({"-s", "--source"});
  for (const auto &source : sources)
    if (source.find_first_not_of("0123456789") != std::string::npos) names.push_back(Lower(source));
  if (names.empty() || names.size() < sources.size()) names.clear();
  for (const auto &source : names.empty() ? std::vector<std::string>{} : shown.sources) {
    EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                            [&](const std::string &name) { return Lower(source).find(name) != std::string::npos; }))
        << "a source not asked for: " << source;
  }
  if (ex.Has({"--utc"})) {
    for (const auto &date : shown.dates) EXPECT_EQ(date.back(), 'Z') << "not a UTC date: " << date;
  }
}

// Rows of a query in the chosen format (the library's row callback carries
// no column names, so there is no header).
void CheckRows(const Example &ex, const std::string &output) {
  const std::string format = ex.Value({"-o", "--output"}, "text");
  EXPECT_FALSE(CompleteLines(output).empty()) << "no rows";
  if (format == "json") {
    for (const auto &line : CompleteLines(output))
      EXPECT_FALSE(nlohmann::json::parse(line, nullptr, false).is_discarded()) << "not JSON: " << line;
  } else if (format == "csv") {
    const auto records = ParseCsv(output);
    for (const auto &record : records) EXPECT_EQ(record.size(), records[0].size()) << "ragged csv";
  }
}

// How many of the events that a removal by id names are in the database.
int64_t NamedEvents(UserShell &shell, const Example &ex) {
  std::string list;
  for (const auto &id : ex.Positionals()) list += (list.empty() ? "" : ",") + std::to_string(std::stoll(id));
  return shell.Number(ex.globals, "select count(*) from Events where EventsId in (" + list + ");");
}

// The events that show lists at or before WHEN.
int64_t EventsUntil(UserShell &shell, const Example &ex, const std::string &when) {
  std::vector<std::string> words = ex.globals;
  words.insert(words.end(), {"show", "-o", "json", "--until", when});
  const RunResult r = shell.Run(words);
  EXPECT_EQ(r.status, 0) << r.err;
  return static_cast<int64_t>(CompleteLines(r.out).size());
}

// What the test looks at before a line runs, to judge what it did.
struct Before {
  int64_t events = -1;
};

// Makes the files that the line needs, as the document tells the user to: an
// empty INI file (the library's defaults), a database that `demo` fills.
// For a removal, the events it names exist (demo wrote them), and for one by
// date an event older than that (the test ages one of demo's).
Before Prepare(UserShell &shell, const Example &ex) {
  for (size_t i = 0; i + 1 < ex.globals.size(); i += 2) {
    const fs::path file = shell.home() / fs::u8path(ex.globals[i + 1]);
    if (ex.globals[i] == "--ini" && !fs::exists(file)) std::ofstream(file, std::ios::binary);
  }
  for (size_t i = 0; i + 1 < ex.globals.size(); i += 2) {
    const fs::path file = shell.home() / fs::u8path(ex.globals[i + 1]);
    if (ex.globals[i] == "--db" && !fs::exists(file) && ex.command != "write" && ex.command != "demo") {
      std::vector<std::string> words = ex.globals;
      words.push_back("demo");
      const RunResult r = shell.Run(words);
      EXPECT_EQ(r.status, 0) << "demo to make " << ex.globals[i + 1] << ": " << r.err;
    }
  }
  Before before;
  if (ex.command == "write" || ex.command == "remove") before.events = shell.EventCount(ex.globals);
  if (ex.command == "remove" && !ex.Has({"--before"})) {
    EXPECT_EQ(NamedEvents(shell, ex), static_cast<int64_t>(ex.Positionals().size()))
        << "the events that the line removes do not exist";
  }
  if (ex.command == "remove" && ex.Has({"--before"})) {
    shell.Number(ex.globals, "update Events set Date = Date - 400 * 86400 where EventsId = "
                             "(select min(EventsId) from Events); select 0;");
    EXPECT_GE(EventsUntil(shell, ex, ex.Value({"--before"})), 1) << "no event before then to remove";
  }
  return before;
}

void CheckOutcome(UserShell &shell, const Example &ex, const Before &before, const std::string &output) {
  if (ex.command == "write") {
    EXPECT_EQ(shell.EventCount(ex.globals), before.events + 1) << "not one event more";
  } else if (ex.command == "show") {
    CheckShown(ex, ReadShown(ex, output), shell.EventCount(ex.globals));
  } else if (ex.command == "query") {
    CheckRows(ex, output);
  } else if (ex.command == "remove" && ex.Has({"--before"})) {
    EXPECT_EQ(EventsUntil(shell, ex, ex.Value({"--before"})), 0) << "an event before then is left";
    EXPECT_LT(shell.EventCount(ex.globals), before.events);
  } else if (ex.command == "remove") {
    EXPECT_EQ(NamedEvents(shell, ex), 0) << "not removed";
    EXPECT_EQ(shell.EventCount(ex.globals), before.events - static_cast<int64_t>(ex.Positionals().size()));
  } else if (ex.command == "verify") {
    EXPECT_TRUE(MentionsWord(output, "ok")) << output;
  } else if (ex.command != "check-limits") {
    EXPECT_FALSE(output.empty()) << "nothing printed";
  }
}

// A follower: its first output (the events there are already: the newest
// ten without a count or a date, the newest COUNT with -n), then an event
// written meanwhile; it must still be running when it is stopped.
void RunFollower(UserShell &shell, const Example &ex) {
  int64_t events = shell.EventCount(ex.globals);
  const auto count = ex.Values({"-n", "--lines"});
  if (!count.empty())
    events = std::min<int64_t>(events, std::stoll(count.back()));
  else if (!ex.Has({"-S", "--since", "-U", "--until"}))
    events = std::min<int64_t>(events, 10);
  auto child = shell.Start(ex.args, ex.output);
  const fs::path out = shell.lastOutput(), err = shell.lastError();
  const auto lines = [&] { return CompleteLines(ReadText(out)).size(); };
  if (ex.command == "show") {
    EXPECT_TRUE(Eventually([&] { return lines() >= static_cast<size_t>(events); })) << "the events there are";
    const size_t seen = lines();
    std::vector<std::string> write = ex.globals;
    write.insert(write.end(), {"write", "-s", "100", "-t", "1", "-a", "1", "-m", "1", "readme follower"});
    EXPECT_EQ(shell.Run(write).status, 0);
    EXPECT_TRUE(Eventually([&] { return lines() > seen; })) << "the event written meanwhile";
  }
  EXPECT_FALSE(child->WaitFor(2000)) << "it ended on its own";
  child->Kill();
  if (ex.command == "show") CheckShown(ex, ReadShown(ex, ReadText(out)), events + 1);
  const std::string errors = ReadText(err);
  EXPECT_EQ(Lower(errors).find("error"), std::string::npos) << errors;
}

void RunExample(UserShell &shell, const Example &ex) {
  const Before before = Prepare(shell, ex);
  if (ex.Follows()) return RunFollower(shell, ex);
  const RunResult r = shell.Run(ex.args, ex.output);
  EXPECT_EQ(r.status, ex.status) << r.err;
  EXPECT_EQ(Lower(r.err).find("error"), std::string::npos) << r.err;
  if (!ex.output.empty()) {
    EXPECT_TRUE(fs::exists(shell.home() / fs::u8path(ex.output))) << "no " << ex.output;
  }
  CheckOutcome(shell, ex, before, r.out);
}

// The lines in order, after `kelmlog demo` as the document's first step, in
// one folder of the user's and one installation.
TEST(KelmlogDocument, EveryExampleRunsAsWritten) {
  const auto block = CommandBlock(DocumentText(), "kelmlog");
  ASSERT_FALSE(block.empty()) << "no block of kelmlog lines in " << gDocumentFile;
  UserShell shell;
  // The library's own database must be the one beside the copy: a registry
  // of this machine's that names another data folder would have the lines
  // change that one.
  const RunResult stats = shell.Run({"stats"});
  ASSERT_EQ(stats.status, 0) << stats.err;
  std::smatch database;
  ASSERT_TRUE(std::regex_search(stats.out, database, std::regex("database +([^\n]+)"))) << stats.out;
  std::error_code ec;
  if (!fs::equivalent(fs::u8path(database[1].str()).parent_path().parent_path(), shell.installation(), ec))
    GTEST_SKIP() << "the registry names another data folder than the library's own: " << database[1];
  const RunResult demo = shell.Run({"demo"});
  ASSERT_EQ(demo.status, 0) << demo.err;
  for (const auto &line : block) {
    SCOPED_TRACE(line);
    const ShellLine words = SplitShellLine(line);
    ASSERT_EQ(words.problem, "");
    ASSERT_FALSE(words.words.empty());
    ASSERT_EQ(words.words[0], "kelmlog");
    RunExample(shell, ReadExample(words));
  }
}

// Every subcommand that `kelmlog --help` lists, and every option of it and
// of each `kelmlog SUB --help`, is named in the document: a subcommand as
// `kelmlog SUB` or `SUB...`, an option as the document writes options
// ("-n/--lines", "--db").
TEST(KelmlogDocument, NamesEveryCommandAndOptionOfTheHelp) {
  const std::string document = DocumentText();
  UserShell shell;
  const RunResult top = shell.Run({"--help"});
  ASSERT_EQ(top.status, 0) << top.err;
  const HelpListing listing = ReadHelp(top.out);
  ASSERT_FALSE(listing.subcommands.empty()) << top.out;
  std::vector<std::string> missing;
  const auto options = [&](const HelpListing &help, const std::string &where) {
    for (const auto &names : help.options)
      if (!MentionsWord(document, DocumentedForm(names))) missing.push_back(where + DocumentedForm(names));
  };
  options(listing, "");
  for (const auto &sub : listing.subcommands) {
    if (!MentionsWord(document, "kelmlog " + sub) && !MentionsWord(document, "`" + sub)) missing.push_back(sub);
    const RunResult help = shell.Run({sub, "--help"});
    EXPECT_EQ(help.status, 0) << sub << ": " << help.err;
    const HelpListing own = ReadHelp(help.out);
    EXPECT_FALSE(own.options.empty()) << sub << ": " << help.out;
    options(own, sub + " ");
  }
  std::string list;
  for (const auto &m : missing) list += "\n  " + m;
  EXPECT_TRUE(missing.empty()) << "not in " << gDocumentFile << ":" << list;
}

struct SplitCase {
  const char *line;
  std::vector<std::string> words;
  const char *output;
  const char *comment;
  bool refused;
};

// The shell's rules that the examples use, and what the splitter refuses
// rather than reading it wrong.
const SplitCase kSplitCases[] = {
    {"kelmlog show -n 5   # the newest", {"kelmlog", "show", "-n", "5"}, "", "the newest", false},
    {"kelmlog write 'C:\\Users\\x.exe' \"a \\\"b\\\" c\"", {"kelmlog", "write", "C:\\Users\\x.exe", "a \"b\" c"},
     "", "", false},
    {"kelmlog show --grep 'a|b' -s 'Mail Guard'", {"kelmlog", "show", "--grep", "a|b", "-s", "Mail Guard"}, "", "",
     false},
    {"kelmlog show -o csv > events.csv", {"kelmlog", "show", "-o", "csv"}, "events.csv", "", false},
    {"kelmlog show -o csv >'my events.csv' # x", {"kelmlog", "show", "-o", "csv"}, "my events.csv", "x", false},
    {"kelmlog query '' a\\ b x#y", {"kelmlog", "query", "", "a b", "x#y"}, "", "", false},
    {"kelmlog show | head", {}, "", "", true},
    {"kelmlog show --since \"$WHEN\"", {}, "", "", true},
    {"kelmlog show 'open", {}, "", "", true},
    {"kelmlog show >", {}, "", "", true},
    {"kelmlog show >> log", {}, "", "", true},
};

TEST(KelmlogDocument, SplitsLinesAsTheShellDoes) {
  for (const auto &c : kSplitCases) {
    SCOPED_TRACE(c.line);
    const ShellLine line = SplitShellLine(c.line);
    EXPECT_EQ(!line.problem.empty(), c.refused) << line.problem;
    if (c.refused) continue;
    EXPECT_EQ(line.words, c.words);
    EXPECT_EQ(line.output, c.output);
    EXPECT_EQ(line.comment, c.comment);
  }
}

}  // namespace
}  // namespace kelm::test

// The document to read is the first argument after GoogleTest's own.
int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s kelmlog.md [gtest options]\n", argv[0]);
    return 64;
  }
  // Absolute before any case changes the current folder (under Wine, a
  // path from the root is on the drive of the current folder).
  kelm::test::gDocumentFile = kelm::test::Utf8(std::filesystem::absolute(argv[1]));
  return RUN_ALL_TESTS();
}
