// What show selects and prints beyond the numbers of the table: sources by
// name, --grep on the rebuilt texts (with a count and in either order),
// fields of json and csv, and remove --before in pages of a bounded size.
#include <algorithm>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kelmlog_folder.h"
#include "platform/modules.h"
#include "support/direct_sqlite.h"
#include "support/environment.h"

namespace kelm::test {
namespace {

using Json = nlohmann::json;

class KelmlogSelection : public KelmlogCase {
 protected:

  std::vector<int64_t> Ids(const std::vector<std::string> &filter) {
    std::vector<int64_t> ids;
    for (const auto &e : ShowJson(filter)) ids.push_back(e["id"].get<int64_t>());
    return ids;
  }

  // Events 1 to 5: "Scan of alpha started." (source 1), "Guard stopped by
  // user beta." (2), "Event log opened by gamma." (100), "Scan of delta
  // started." (1), "Event log opened by Alpha." (0).
  void WriteFive() {
    Write({"-s", "1", "-t", "1", "-a", "1", "-m", "1", "alpha"});
    Write({"-s", "2", "-t", "1", "-a", "1", "-m", "2", "beta"});
    Write({"-s", "100", "-t", "2", "-a", "1", "-m", "1", "gamma"});
    Write({"-s", "1", "-t", "1", "-a", "1", "-m", "1", "delta"});
    Write({"-s", "0", "-t", "2", "-a", "1", "-m", "1", "Alpha"});
  }

  static std::string Name(const std::vector<std::string> &args) {
    std::string name;
    for (const auto &a : args) name += a + " ";
    return name;
  }
};

TEST_F(KelmlogSelection, SourcesByNameOrNumber) {
  WriteFive();
  struct Case {
    std::vector<std::string> filter;
    std::vector<int64_t> ids;
  };
  const Case cases[] = {
      {{"-s", "Scanner"}, {1, 4}},
      {{"-s", "scanner"}, {1, 4}},  // case does not count
      {{"-s", "1"}, {1, 4}},
      {{"--source", "Guard", "-s", "1"}, {1, 2, 4}},
      {{"-s", "EventViewer"}, {3, 5}},  // 0 and 100 share the built-in description
      {{"-s", "Mail Guard"}, {}},
      {{"-s", "100"}, {3}},
  };
  for (const auto &c : cases) EXPECT_EQ(Ids(c.filter), c.ids) << Name(c.filter);

  const RunResult unknown = folder.Run({"show", "-s", "Scaner"});
  EXPECT_EQ(unknown.status, 64);
  EXPECT_NE(unknown.err.find("no source is named \"Scaner\""), std::string::npos) << unknown.err;
  EXPECT_NE(unknown.err.find("Scanner (1)"), std::string::npos) << unknown.err;
  EXPECT_TRUE(unknown.out.empty()) << unknown.out;
}

TEST_F(KelmlogSelection, SourceNamesAreShownWhereThereAreAny) {
  WriteFive();
  // A source of no description: its number stays.
  Sql("update Events set SourceId = 42 where EventsId = 4;");
  const auto events = ShowJson();
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0]["source_name"], "Scanner");
  EXPECT_EQ(events[1]["source_name"], "Guard");
  EXPECT_EQ(events[2]["source_name"], "EventViewer");
  EXPECT_TRUE(events[3]["source_name"].is_null());
  EXPECT_EQ(events[3]["source"], 42);

  const RunResult text = folder.Run({"show"});
  ASSERT_EQ(text.status, 0) << text.err;
  const auto lines = Lines(text.out);
  ASSERT_EQ(lines.size(), 6u) << text.out;
  const size_t column = lines[0].find("SOURCE");
  // Looked for at the column itself: the time before it may hold the same
  // digits ("07:55:42").
  EXPECT_EQ(lines[1].compare(column, 8, "Scanner "), 0) << text.out;
  EXPECT_EQ(lines[2].compare(column, 6, "Guard "), 0) << text.out;
  EXPECT_EQ(lines[4].compare(column, 3, "42 "), 0) << text.out;
}

// Events 1 to 6 of the types 1, 2, 3, 0, 7 and -2, the first three
// written by their names.
TEST_F(KelmlogSelection, TypesByNameOrNumberAndPrioritiesAsJournalctl) {
  for (const char *type : {"information", "Warning", "error", "0", "7", "-2"})
    Write({"-s", "1", "-t", type, "-a", "1", "-m", "1", "x"});
  struct Case {
    std::vector<std::string> filter;
    std::vector<int64_t> ids;
  };
  const Case cases[] = {
      {{"-t", "warning"}, {2}},
      {{"-t", "ERROR", "-t", "information"}, {1, 3}},
      {{"-t", "2"}, {2}},
      {{"--type", "-2"}, {6}},
      {{"-p", "err"}, {3, 5}},          // error and every type above it
      {{"-p", "3"}, {3, 5}},
      {{"--priority", "warning"}, {2, 3, 5}},
      {{"-p", "notice"}, {2, 3, 4, 5, 6}},  // 0 and below are notices
      {{"-p", "info"}, {1, 2, 3, 4, 5, 6}},
      {{"-p", "debug"}, {1, 2, 3, 4, 5, 6}},
      {{"-p", "crit"}, {}},
      {{"-p", "warning..err"}, {2, 3, 5}},
      {{"-p", "err..warning"}, {2, 3, 5}},
      {{"-p", "info..notice"}, {1, 4, 6}},
      {{"-p", "6..6"}, {1}},
      {{"-p", "warning", "-t", "error"}, {3}},  // both hold
      {{"-p", "err", "-n", "1"}, {5}},
  };
  for (const auto &c : cases) EXPECT_EQ(Ids(c.filter), c.ids) << Name(c.filter);

  for (const auto &args : std::vector<std::vector<std::string>>{{"show", "-t", "warn"}, {"show", "-t", "2x"}}) {
    const RunResult bad = folder.Run(args);
    EXPECT_EQ(bad.status, 64) << Name(args);
    EXPECT_NE(bad.err.find("the types are information (1), warning (2), error (3)"), std::string::npos) << bad.err;
    EXPECT_TRUE(bad.out.empty()) << bad.out;
  }
  for (const char *priority : {"error", "8", "warning..", "err...crit"}) {
    const RunResult bad = folder.Run({"show", "-p", priority});
    EXPECT_EQ(bad.status, 64) << priority;
    EXPECT_NE(bad.err.find("no priority \"" + std::string(priority) + "\""), std::string::npos) << bad.err;
  }
  const RunResult write = folder.Run({"write", "-s", "1", "-t", "notice", "-a", "1", "-m", "1", "x"});
  EXPECT_EQ(write.status, 64) << write.err;
}

// The text form names the type in its column, json in type_name beside the
// number; csv keeps its columns unless asked for the name.
TEST_F(KelmlogSelection, TypeNamesInTheOutput) {
  for (const char *type : {"1", "2", "3", "5"}) Write({"-s", "1", "-t", type, "-a", "1", "-m", "1", "x"});
  const RunResult text = folder.Run({"show"});
  ASSERT_EQ(text.status, 0) << text.err;
  const auto lines = Lines(text.out);
  ASSERT_EQ(lines.size(), 5u) << text.out;
  const size_t column = lines[0].find("TYPE");
  EXPECT_EQ(lines[1].compare(column, 12, "information "), 0) << text.out;
  EXPECT_EQ(lines[2].compare(column, 8, "warning "), 0) << text.out;
  EXPECT_EQ(lines[3].compare(column, 6, "error "), 0) << text.out;
  EXPECT_EQ(lines[4].compare(column, 2, "5 "), 0) << text.out;
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].find("Scan of x"), lines[0].find("TEXT")) << text.out;

  const auto events = ShowJson();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0]["type"], 1);
  EXPECT_EQ(events[0]["type_name"], "information");
  EXPECT_EQ(events[2]["type_name"], "error");
  EXPECT_TRUE(events[3]["type_name"].is_null());
  EXPECT_EQ(events[3]["type"], 5);

  const RunResult csv = folder.Run({"show", "-o", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(Lines(csv.out)[0], "id,date,time,source,type,action,message,params,text");
  const RunResult named = folder.Run({"show", "-o", "csv", "--fields", "type,type_name"});
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(ParseCsv(named.out),
            (std::vector<std::vector<std::string>>{
                {"type", "type_name"}, {"1", "information"}, {"2", "warning"}, {"3", "error"}, {"5", ""}}));
}

TEST_F(KelmlogSelection, GrepMatchesTheRebuiltText) {
  WriteFive();
  struct Case {
    std::vector<std::string> filter;
    std::vector<int64_t> ids;
  };
  const Case cases[] = {
      {{"--grep", "Alpha"}, {5}},                 // a plain word, anywhere; with a capital, case counts
      {{"--grep", "alpha"}, {1, 5}},              // without one, it does not
      {{"-g", "[Aa]lpha"}, {1, 5}},
      {{"-g", "[a]lpha"}, {1, 5}},
      {{"-g", "^scan of alpha"}, {1}},
      {{"-g", "\\Walpha"}, {1, 5}},              // the letters of escapes are no capitals
      {{"-g", "alpha", "--case-sensitive"}, {1}},
      {{"-g", "alpha", "--case-sensitive=true"}, {1}},
      {{"-g", "Alpha", "--case-sensitive=false"}, {1, 5}},
      {{"-g", "SCAN OF", "--case-sensitive=no"}, {1, 4}},
      {{"-g", "^Scan of .* started\\.$"}, {1, 4}},
      {{"-g", "opened|stopped"}, {2, 3, 5}},
      {{"-g", "Scan", "-s", "2"}, {}},            // with the other filters
      {{"-g", "e", "-n", "2"}, {4, 5}},           // the newest two that match
      {{"-g", "Scan", "-n", "1"}, {4}},
      {{"-g", "Scan", "-n", "5"}, {1, 4}},
      {{"-g", "opened|stopped", "-n", "2", "-r"}, {5, 3}},
      {{"-g", "Scan", "-r"}, {4, 1}},
      {{"-g", "Scan", "-n", "0"}, {}},
      {{"-g", "nothing like this"}, {}},
  };
  for (const auto &c : cases) EXPECT_EQ(Ids(c.filter), c.ids) << Name(c.filter);

  const RunResult text = folder.Run({"show", "-g", "delta"});
  ASSERT_EQ(text.status, 0) << text.err;
  ASSERT_EQ(Lines(text.out).size(), 2u) << text.out;
  EXPECT_NE(Lines(text.out)[1].find("Scan of delta started."), std::string::npos) << text.out;

  // Refused before anything is read, each with its reason.
  const std::pair<std::string, std::string> refused[] = {
      {"(unclosed", "is not a regular expression (the '(' at character 1 has no ')')"},
      {"\\z", "is not a regular expression (the escape at character 1 means nothing here)"},
      {"(a)\\1", "is not taken (a backreference at character 4): --grep matches in linear time"},
      {"Scan(?= of)", "is not taken (a lookahead at character 5)"},
      {"(?<!x)Scan", "is not taken (a lookbehind at character 1)"},
      {std::string(101, '(') + std::string(101, ')'), "is too large (groups nested deeper than 100)"},
      {"x{10000}", "is too large (more than 10000 instructions once compiled"},
  };
  for (const auto &[pattern, reason] : refused) {
    const RunResult bad = folder.Run({"show", "-g", pattern});
    EXPECT_EQ(bad.status, 64) << pattern;
    EXPECT_NE(bad.err.find("--grep: \"" + pattern + "\" " + reason), std::string::npos) << bad.err;
    EXPECT_TRUE(bad.out.empty()) << bad.out;
  }
}

// An event far longer than the library takes, written into the file
// directly: --grep reads its million characters in bounded stack.
TEST_F(KelmlogSelection, GrepOnAnEventOfAMillionCharacters) {
  WriteFive();
  {
    DirectSqlite sqlite((folder.path() / platform::SqliteLibraryFileName()).u16string(), folder.db().u16string());
    ASSERT_TRUE(sqlite.ok());
    ASSERT_TRUE(sqlite.Run("update Params set Value = replace(hex(zeroblob(500000)), '0', 'x') where EventId = 4;"))
        << sqlite.error();
  }
  const std::string text = "Scan of " + std::string(1000000, 'x') + " started.";
  const auto found = ShowJson({"--grep", "Scan of .*started"});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]["id"], 1);
  EXPECT_EQ(found[1]["id"], 4);
  EXPECT_EQ(found[1]["text"], text);
  EXPECT_EQ(Ids({"-g", "^Scan of x+ started\\.$"}), std::vector<int64_t>{4});
  EXPECT_EQ(Ids({"-g", "x{3} started", "-n", "1"}), std::vector<int64_t>{4});
  EXPECT_EQ(Ids({"-g", "Scan of x+ stopped"}), std::vector<int64_t>{});
}

// In pages and as one statement (a read-only file has no indexes), a count
// of matches stops the walk at the right event.
TEST_F(KelmlogSelection, GrepWithACountOverManyPages) {
  Write({"-s", "1", "-t", "1", "-a", "1", "-m", "1", "e1"});
  Sql("with recursive n(i) as (select 2 union all select i + 1 from n where i < 1500) "
      "insert into Events (EventsId, SourceId, TypeId, Type, Date, Msg) select i, 1, 1, 1, 1000 + i, 1 from n;");
  Sql("insert into Params (EventId, SortNumber, Value) select EventsId, 0, 'e' || EventsId from Events "
      "where EventsId > 1;");
  Sql("update Events set Date = 1000 + EventsId;");
  // Every hundredth: e100, e200, ..., e1500.
  const std::vector<std::string> filter = {"-g", "e[0-9]*00 ", "-n", "3"};
  EXPECT_EQ(Ids(filter), (std::vector<int64_t>{1300, 1400, 1500}));
  std::vector<std::string> reversed = filter;
  reversed.push_back("-r");
  EXPECT_EQ(Ids(reversed), (std::vector<int64_t>{1500, 1400, 1300}));
  EXPECT_EQ(Ids({"-g", "e1[0-9]00 "}).size(), 6u);
}

// Dates out of the order of the ids, each shared by several events, so
// that ties of equal dates fall across the pages' boundaries: --since,
// --until, -r and -n over many pages give the events of the window in
// (Date, EventsId) order, each once, as a plain show does.
TEST_F(KelmlogSelection, DateWindowsOverManyPagesWithTiesAtTheBoundaries) {
  constexpr int64_t kEvents = 7000;
  const auto dateOf = [](int64_t id) { return 1000 + (id * 37) % 1009 / 3; };
  Write({"-s", "1", "-t", "1", "-a", "1", "-m", "1", "e1"});
  Sql("with recursive n(i) as (select 2 union all select i + 1 from n where i < " + std::to_string(kEvents) +
      ") insert into Events (EventsId, SourceId, TypeId, Type, Date, Msg) select i, 1, 1, 1, 0, 1 from n;");
  Sql("insert into Params (EventId, SortNumber, Value) select EventsId, 0, 'e' || EventsId from Events "
      "where EventsId > 1;");
  Sql("update Events set Date = 1000 + (EventsId * 37) % 1009 / 3;");
  struct Case {
    std::vector<std::string> args;
    int64_t since, until;
    size_t count;  // the newest this many of the window (all with 0)
  };
  const Case cases[] = {
      {{}, 0, 9999, 0},
      {{"--since", "@1050"}, 1050, 9999, 0},
      {{"--until", "@1300"}, 0, 1300, 0},
      {{"--since", "@1010", "--until", "@1320"}, 1010, 1320, 0},
      {{"--since", "@1010", "-n", "4500"}, 1010, 9999, 4500},
  };
  for (const auto &c : cases) {
    std::vector<std::pair<int64_t, int64_t>> window;
    for (int64_t id = 1; id <= kEvents; ++id) {
      const int64_t date = dateOf(id);
      if (date >= c.since && date <= c.until) window.emplace_back(date, id);
    }
    std::sort(window.begin(), window.end());
    if (c.count) window.erase(window.begin(), window.end() - static_cast<std::ptrdiff_t>(c.count));
    ASSERT_GT(window.size(), 4000u) << Name(c.args);
    std::vector<int64_t> expected;
    for (const auto &event : window) expected.push_back(event.second);
    EXPECT_EQ(Ids(c.args), expected) << Name(c.args);
    std::vector<std::string> reversed = c.args;
    reversed.push_back("-r");
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(Ids(reversed), expected) << Name(reversed);
  }
}

TEST_F(KelmlogSelection, FieldsOfJsonAndCsv) {
  Write({"-s", "1", "-t", "3", "-a", "2", "-m", "3", "Trojan, \"x\"", "C:\\a.exe"});
  const RunResult json = folder.Run({"show", "-o", "json", "--fields", "text,id,source_name,params"});
  ASSERT_EQ(json.status, 0) << json.err;
  ASSERT_EQ(Lines(json.out).size(), 1u) << json.out;
  const Json event = Json::parse(Lines(json.out)[0]);
  EXPECT_EQ(event, (Json{{"text", "Threat Trojan, \"x\" found in file C:\\a.exe."},
                         {"id", 1},
                         {"source_name", "Scanner"},
                         {"params", {"Trojan, \"x\"", "C:\\a.exe"}}}));
  // In the order asked for.
  EXPECT_LT(Lines(json.out)[0].find("\"text\""), Lines(json.out)[0].find("\"id\""));

  const RunResult csv = folder.Run({"show", "-o", "csv", "--fields", "id,type,action,params,source_name,text"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(ParseCsv(csv.out),
            (std::vector<std::vector<std::string>>{{"id", "type", "action", "params", "source_name", "text"},
                                                   {"1", "3", "2", "Trojan, \"x\"|C:\\a.exe|", "Scanner",
                                                    "Threat Trojan, \"x\" found in file C:\\a.exe."}}));

  for (const auto &args : std::vector<std::vector<std::string>>{{"show", "--fields", "id"},
                                                                {"show", "-o", "json", "--fields", "id,nothing"}}) {
    const RunResult r = folder.Run(args);
    EXPECT_EQ(r.status, 64) << Name(args) << r.err;
    EXPECT_TRUE(r.out.empty()) << Name(args) << r.out;
  }
}

// Output that is not a terminal goes neither through a pager nor in
// colour, whatever PAGER or KELMLOG_PAGER says.
TEST_F(KelmlogSelection, NoPagerOrColourWhenPiped) {
  WriteFive();
  Write({"-s", "1", "-t", "3", "-a", "1", "-m", "1", "threat"});
  for (const char *variable : {"PAGER", "KELMLOG_PAGER"}) {
    const fs::path marker = folder.Output(std::string(variable) + "-ran");
    ScopedVariable pager(variable, "echo ran > \"" + Utf8(marker) + "\"");
    for (const auto &args : std::vector<std::vector<std::string>>{{"show"}, {"show", "--no-pager"}}) {
      const RunResult r = folder.Run(args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(Lines(r.out).size(), 7u) << r.out;
      EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    }
    EXPECT_FALSE(fs::exists(marker)) << variable;
  }
}

// Events dated one a second, their parameters with them.
TEST_F(KelmlogSelection, RemoveBeforeADate) {
  Write({"-s", "1", "-t", "1", "-a", "1", "-m", "1", "first"});
  Sql("with recursive n(i) as (select 2 union all select i + 1 from n where i < 5000) "
      "insert into Events (EventsId, SourceId, TypeId, Type, Date, Msg) select i, 1, 1, 1, 0, 1 from n;");
  Sql("insert into Params (EventId, SortNumber, Value) select EventsId, 0, EventsId from Events where EventsId > 1;");
  Sql("update Events set Date = 100000 + EventsId;");

  const RunResult r = folder.Run({"remove", "--before", "@104501"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find(" dated")), "removed 4500 event(s)") << r.out;
  EXPECT_EQ(folder.Run({"query", "select count(*), min(EventsId), max(EventsId) from Events;"}).out, "500|4501|5000\n");
  // The parameters went with their events.
  EXPECT_EQ(folder.Run({"query", "select count(*) from Params;"}).out, "500\n");

  const RunResult again = folder.Run({"remove", "--before", "@104501"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out.substr(0, again.out.find(" dated")), "removed 0 event(s)") << again.out;

  for (const auto &args : std::vector<std::vector<std::string>>{
           {"remove", "--before", "@104501", "4600"}, {"remove", "--before", "never"}, {"remove", "--before"}}) {
    const RunResult bad = folder.Run(args);
    EXPECT_EQ(bad.status, 64) << Name(args) << bad.err;
  }
  EXPECT_EQ(folder.Run({"query", "select count(*) from Events;"}).out, "500\n");
}

// Pages of a bounded size, among them pages that end inside a run of equal
// dates: every event dated before the bound goes, one dated at it stays,
// and the file is compacted once for the whole run, as often as the
// library compacts for one "remove events:" (a compaction adds one to the
// schema's version).
TEST_F(KelmlogSelection, RemoveBeforeInPagesCompactsOnce) {
  Write({"-s", "1", "-t", "1", "-a", "1", "-m", "1", "first"});
  Sql("with recursive n(i) as (select 2 union all select i + 1 from n where i < 12001) "
      "insert into Events (EventsId, SourceId, TypeId, Type, Date, Msg) select i, 1, 1, 1, 0, 1 from n;");
  Sql("insert into Params (EventId, SortNumber, Value) select EventsId, 0, EventsId from Events where EventsId > 1;");
  // A thousand events a date: ids 1000-1999 at 100001 and so on.
  Sql("update Events set Date = 100000 + EventsId / 1000;");
  const auto schemaVersion = [&] { return folder.Run({"query", "pragma schema_version;"}).out; };
  const auto versionAfter = [&](const std::vector<std::string> &args, const std::string &out) {
    const std::string before = schemaVersion();
    const RunResult r = folder.Run(args);
    EXPECT_EQ(r.status, 0) << Name(args) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find(" dated")), out) << Name(args) << r.out;
    return std::stoll(schemaVersion()) - std::stoll(before);
  };

  const long long byOneRemoval = versionAfter({"remove", "12001"}, "removed 1 event(s)\n");
  EXPECT_GE(byOneRemoval, 1);
  EXPECT_EQ(versionAfter({"remove", "--before", "@100009"}, "removed 8999 event(s)"), byOneRemoval);
  EXPECT_EQ(folder.Run({"query", "select count(*), min(EventsId), min(Date) from Events;"}).out, "3001|9000|100009\n");
  EXPECT_EQ(folder.Run({"query", "select count(*), min(EventId) from Params;"}).out, "3001|9000\n");
  EXPECT_EQ(folder.Run({"query", "pragma freelist_count;"}).out, "0\n");
  // Nothing to remove: nothing compacted.
  EXPECT_EQ(versionAfter({"remove", "--before", "@100009"}, "removed 0 event(s)"), 0);
}

}  // namespace
}  // namespace kelm::test
