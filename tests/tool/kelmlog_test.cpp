// kelmlog run as a separate process on a copy of the staged folder: writes
// read back with their texts rebuilt from the sample modules, the output
// formats read back by parsers, filters, --follow, the maintenance commands
// and the failures a person meets.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "kelmlog_folder.h"

namespace kelm::test {
namespace {

using Json = nlohmann::json;

// The helpers the tests share. The commands run in the folder of the base class, and the tests
// count on their first event having id 1, so expected ids can be written as plain numbers.
class Kelmlog : public KelmlogCase {
 protected:
  // Keeps the order of the events, so comparing the result with a list checks the order of the
  // output as well as the selection. An event without a numeric id makes get throw, which fails
  // the test.
  std::vector<int64_t> Ids(const std::vector<Json> &events) {
    std::vector<int64_t> ids;
    for (const auto &e : events) ids.push_back(e["id"].get<int64_t>());
    return ids;
  }
};

// One event as written and as it must read back. The numbers are strings because they go onto the
// command line as they stand; the checks turn the JSON numbers into strings to compare them.
struct RoundTrip {
  const char *source;
  const char *message;
  // What the command line passes, without the gaps: message 6 is written with deep.zip and 5.
  std::vector<std::string> inserts;
  const char *text;
  // What show reports, by insert number, with "empty" where the template skips one: message 6
  // reads back as deep.zip, empty, 5. For a template without gaps it equals the inserts.
  std::vector<std::string> params;
};

// Templates of the sample modules: plain inserts, !d! and !u! formats, gaps
// (parameters "empty"), an escaped percent sign, inserts out of order, a
// printf form, a template without inserts.
const RoundTrip kRoundTrips[] = {
    {"1", "2", {"C:\\Users", "1200", "3"}, "Scan of C:\\Users finished: 1200 files scanned, 3 threats found.",
     {"C:\\Users", "1200", "3"}},
    {"1", "6", {"deep.zip", "5"}, "Archive deep.zip skipped: nested deeper than 5 levels.",
     {"deep.zip", "empty", "5"}},
    {"1", "7", {"nightly", "admin", "-30"}, "Scan job nightly cancelled by admin after -30 seconds.",
     {"nightly", "admin", "empty", "-30"}},
    {"1", "8", {"C:\\pagefile.sys", "32"}, "File C:\\pagefile.sys cannot be opened (32)", {"C:\\pagefile.sys", "32"}},
    {"1", "9", {"C:\\Data", "10", "20"}, "10 of 20 files scanned in C:\\Data.", {"C:\\Data", "10", "20"}},
    {"1", "10", {"eicar.com", "test.zip", "4000000000"}, "Infected object eicar.com in archive test.zip (4000000000 bytes).",
     {"eicar.com", "test.zip", "4000000000"}},
    {"1", "14", {"C:\\J\xc3\xb6rg\\B\xc3\xbc" "cher.exe", "87"},
     "Suspicious file C:\\J\xc3\xb6rg\\B\xc3\xbc" "cher.exe (score 87%) sent for analysis.",
     {"C:\\J\xc3\xb6rg\\B\xc3\xbc" "cher.exe", "87"}},
    {"1", "13", {}, "Scan finished without threats.", {}},
    {"100", "903", {"backup", "job.log"}, "Job backup ended; see job.log", {"backup", "empty", "job.log"}},
    {"100", "3", {"12", "30"}, "12 events older than 30 days removed from the event log.", {"12", "30"}},
};

// Writes all the rows before showing any, then pairs event i with row i. That pairing holds
// because show prints oldest first and, within one date, by id.
TEST_F(Kelmlog, WriteThenShowRebuildsTheTexts) {
  for (const auto &c : kRoundTrips) {
    // The inserts follow the options as bare arguments. The row of message 7 ends with -30, so
    // this also requires a negative number there to be taken as an insert and not as an option.
    std::vector<std::string> args = {"--source", c.source, "--type", "4", "--action", "2", "--message", c.message};
    args.insert(args.end(), c.inserts.begin(), c.inserts.end());
    Write(args);
  }
  const auto events = ShowJson();
  // Must stop the test on a mismatch: the loop below runs over the events and indexes kRoundTrips
  // with the same i, so an extra event would read past the end of the array.
  ASSERT_EQ(events.size(), std::size(kRoundTrips));
  for (size_t i = 0; i < events.size(); ++i) {
    const auto &c = kRoundTrips[i];
    EXPECT_EQ(events[i]["text"], c.text) << "message " << c.message;
    // For message 13 the empty vector becomes an empty JSON array, so the event must carry params
    // as [] and not as null or leave it out.
    EXPECT_EQ(events[i]["params"], Json(c.params)) << "message " << c.message;
    EXPECT_EQ(std::to_string(events[i]["source"].get<int>()), c.source);
    EXPECT_EQ(std::to_string(events[i]["message"].get<int>()), c.message);
    EXPECT_EQ(events[i]["type"], 4);
    EXPECT_EQ(events[i]["action"], 2);
  }
  // The text form shows the same texts, one event per line.
  const RunResult text = folder.Run({"show"});
  ASSERT_EQ(text.status, 0) << text.err;
  const auto lines = Lines(text.out);
  // One more line than there are events, because the text form starts with a header line; event i
  // is therefore at lines[i + 1]. An exact count also catches a text that is broken over two
  // lines.
  ASSERT_EQ(lines.size(), std::size(kRoundTrips) + 1) << text.out;
  for (size_t i = 0; i < std::size(kRoundTrips); ++i)
    EXPECT_NE(lines[i + 1].find(kRoundTrips[i].text), std::string::npos) << lines[i + 1];
}

TEST_F(Kelmlog, CsvReadsBackAsTheJsonDoes) {
  // The comma and the quotes in the first value and the comma in the second break the record apart
  // unless the csv output quotes them. The same values come back in the params and the text
  // columns below.
  Write({"-s", "1", "-t", "1", "-a", "1", "-m", "3", "Trojan, \"quoted\"", "C:\\a,b.exe"});
  Write({"-s", "100", "-t", "2", "-a", "3", "-m", "1", "line one"});
  const auto json = ShowJson();
  const RunResult csv = folder.Run({"show", "-o", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const auto records = ParseCsv(csv.out);
  // The header and the two events. The records are indexed without further checks below, so a
  // wrong count has to stop here.
  ASSERT_EQ(records.size(), 3u) << csv.out;
  EXPECT_EQ(records[0], (std::vector<std::string>{"id", "date", "time", "source", "type", "action", "message",
                                                  "params", "text"}));
  ASSERT_EQ(json.size(), 2u);
  for (size_t i = 0; i < json.size(); ++i) {
    // Record 0 is the header, so event i is record i + 1.
    const auto &r = records[i + 1];
    ASSERT_EQ(r.size(), 9u);
    EXPECT_EQ(r[0], std::to_string(json[i]["id"].get<int64_t>()));
    EXPECT_EQ(r[1], json[i]["date"]);
    EXPECT_EQ(r[2], std::to_string(json[i]["time"].get<int64_t>()));
    EXPECT_EQ(r[3], std::to_string(json[i]["source"].get<int>()));
    EXPECT_EQ(r[8], json[i]["text"]);
  }
  // The params column closes each value with a bar, the last one too, so two values give two bars.
  EXPECT_EQ(records[1][7], "Trojan, \"quoted\"|C:\\a,b.exe|");
  EXPECT_EQ(records[1][8], "Threat Trojan, \"quoted\" found in file C:\\a,b.exe.");
}

// Both the choice of events and their order are compared. All the writes come before the dates are
// changed: the library applies its age limit at each write, and dates near 1970 would not outlast
// one.
TEST_F(Kelmlog, FiltersSelectTheEvents) {
  Write({"-s", "1", "-t", "1", "-a", "1", "-m", "1", "one"});
  Write({"-s", "2", "-t", "2", "-a", "1", "-m", "1", "two"});
  Write({"-s", "1", "-t", "3", "-a", "1", "-m", "1", "three"});
  Write({"-s", "3", "-t", "2", "-a", "1", "-m", "1", "four"});
  // Known dates, so that --since and --until select by them.
  const RunResult dated = folder.Run({"query", "--write", "update Events set Date = 1000 * EventsId;"});
  ASSERT_EQ(dated.status, 0) << dated.err;

  struct Case {
    std::vector<std::string> filter;
    std::vector<int64_t> ids;
  };
  // Events 1 to 4 have the dates 1000 to 4000. Repeating an option widens the choice (sources 1
  // and 3 give 1, 3, 4), while different options narrow it (type 2 and source 3 give 4). The count
  // takes the newest of what the filters leave, so source 1 with -n 1 gives 3. Both time bounds
  // include their own second: @2000 selects event 2 as --since and as --until. -1h selects
  // nothing, as these dates are decades old.
  const Case cases[] = {
      {{}, {1, 2, 3, 4}},
      {{"--source", "1"}, {1, 3}},
      {{"-s", "1", "-s", "3"}, {1, 3, 4}},
      {{"--type", "2"}, {2, 4}},
      {{"-t", "2", "--source", "3"}, {4}},
      {{"-n", "2"}, {3, 4}},
      {{"-n", "0"}, {}},
      {{"-n", "9"}, {1, 2, 3, 4}},  // more than there are
      {{"-n", "2", "-r"}, {4, 3}},
      {{"-n", "1", "--source", "7"}, {}},
      {{"--since", "@2000"}, {2, 3, 4}},
      {{"--until", "@2000"}, {1, 2}},
      {{"-S", "@2000", "-U", "@3999"}, {2, 3}},
      {{"--source", "1", "-n", "1"}, {3}},
      {{"--since", "-1h"}, {}},
      {{"--source", "7"}, {}},
      {{"--message", "1"}, {1, 2, 3, 4}},
      {{"-m", "2"}, {}},
      {{"-m", "1", "-m", "2", "-s", "2"}, {2}},
  };
  // EXPECT and not ASSERT inside, so one failing filter does not hide the others; the joined
  // options tell which one it was.
  for (const auto &c : cases) {
    std::string name;
    for (const auto &a : c.filter) name += a + " ";
    EXPECT_EQ(Ids(ShowJson(c.filter)), c.ids) << name;
  }
  // The newest last, by date before id.
  ASSERT_EQ(folder.Run({"query", "--write", "update Events set Date = 5000 where EventsId = 1;"}).status, 0);
  // The dates are now 5000, 2000, 3000, 4000 for ids 1 to 4, so event 1 moves to the end although
  // its id is the lowest.
  EXPECT_EQ(Ids(ShowJson()), (std::vector<int64_t>{2, 3, 4, 1}));
  EXPECT_EQ(Ids(ShowJson({"-n", "2"})), (std::vector<int64_t>{4, 1}));
  // The count is applied before the order is reversed: the newest three are 3, 4, 1, printed as 1,
  // 4, 3. Reversing first would pick the oldest three.
  EXPECT_EQ(Ids(ShowJson({"-n", "3", "-r"})), (std::vector<int64_t>{1, 4, 3}));
}

// A selection without events, with a count or without, or none of whose
// texts matches --grep: text says so, csv keeps its header line, json prints
// nothing.
TEST_F(Kelmlog, AnEmptySelectionIsToldByFormat) {
  // One event is stored, so the database exists and holds something; the selections below are
  // empty because of their filters.
  Write({"-s", "1", "-t", "1", "-a", "1", "-m", "1", "one"});
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::string none = "-- no events --\n";
  const Case cases[] = {
      {{"--source", "7"}, none},
      {{"--source", "7", "-n", "3"}, none},
      {{"--source", "7", "-n", "3", "-r"}, none},
      {{"--source", "7", "-n", "3", "-o", "json"}, ""},
      {{"--grep", "nothing like this"}, none},
      {{"--grep", "nothing like this", "-n", "3"}, none},
      {{"--grep", "nothing like this", "-r"}, none},
      {{"--grep", "nothing like this", "-o", "json"}, ""},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = {"show"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult shown = folder.Run(args);
    // An empty selection is a success, not a failure, in all formats.
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, c.out) << args.back();
  }
  // Csv is checked apart from the table because its output is not a fixed string here: it must be
  // a single line, and the same bytes with a count, without one and with --grep.
  const RunResult csv = folder.Run({"show", "--source", "7", "-n", "3", "-o", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(Lines(csv.out).size(), 1u) << csv.out;
  EXPECT_EQ(csv.out, folder.Run({"show", "--source", "7", "-o", "csv"}).out);
  EXPECT_EQ(csv.out, folder.Run({"show", "--grep", "nothing like this", "-o", "csv"}).out);
}

// The order matters: the second event is written after the first view has reached the file.
// Written earlier, it could be part of that view and the test would pass without any following.
TEST_F(Kelmlog, FollowSeesAnEventOfAnotherProcess) {
  // Also creates the database, without which show --follow ends at once with status 66.
  Write({"-s", "1", "-t", "1", "-a", "1", "-m", "1", "before"});
  const fs::path out = folder.Output("follow.out");
  auto follower = folder.Start({"show", "--follow", "-o", "json"}, out);
  ASSERT_TRUE(Eventually([&] { return ReadText(out).find("before") != std::string::npos; }))
      << "the first view never came: " << ReadText(out);
  Write({"-s", "2", "-t", "1", "-a", "1", "-m", "2", "while following"});
  ASSERT_TRUE(Eventually([&] { return Lines(ReadText(out)).size() >= 2; })) << ReadText(out);
  // A follower does not end by itself, so it is killed, and waited for before its output is read
  // for the last time.
  follower->Kill();
  follower->Wait();
  const auto lines = Lines(ReadText(out));
  // The wait above accepts two lines or more; this exact count catches an event that was printed
  // twice.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Json::parse(lines[0])["text"], "Scan of before started.");
  EXPECT_EQ(Json::parse(lines[1])["text"], "Guard stopped by user while following.");
}

// --follow alone starts with the newest ten events, as a follower of a log
// does; a count, --since or --until keeps its own selection. Then the event
// written meanwhile follows.
TEST_F(Kelmlog, FollowStartsWithTheNewestTen) {
  // The one event that goes through the library. It creates the database and its tables, which the
  // SQL below then fills directly with events 2 to 15.
  Write({"-s", "1", "-t", "1", "-a", "1", "-m", "1", "e1"});
  // The recursion starts at 2 and adds a row while i is below 15, so it yields 2 to 15. The dates
  // given here are placeholders, replaced by the update further down.
  Sql("with recursive n(i) as (select 2 union all select i + 1 from n where i < 15) "
      "insert into Events (EventsId, SourceId, TypeId, Type, Date, Msg) select i, 1, 1, 1, 1000 + i, 1 from n;");
  // Gives event 10 the parameter e10, and so on. Event 1 is left out because its own write already
  // stored e1.
  Sql("insert into Params (EventId, SortNumber, Value) select EventsId, 0, 'e' || EventsId from Events "
      "where EventsId > 1;");
  // Dated within the hour: the library's default age limit, applied at each
  // write, keeps them.
  const int64_t base = static_cast<int64_t>(std::time(nullptr)) - 3600;
  // Event 12 gets base + 12, the bound that the --since case below uses. All these dates lie
  // almost an hour back, so the event written during a case, dated now, sorts after them.
  Sql("update Events set Date = " + std::to_string(base) + " + EventsId;");
  // Both ends are included: range(6, 15) is ten ids.
  const auto range = [](int64_t first, int64_t last) {
    std::vector<int64_t> ids;
    for (int64_t id = first; id <= last; ++id) ids.push_back(id);
    return ids;
  };
  // first holds the ids that the follower must print before anything new is written.
  struct Case {
    std::vector<std::string> args;
    std::vector<int64_t> first;
  };
  // Ten newest of fifteen are 6 to 15. A source filter alone keeps that limit, while --since @0
  // lifts it and shows all fifteen. The --grep pattern wants a digit after e1, so event 1 does not
  // match and 10 to 15 do.
  const Case cases[] = {
      {{}, range(6, 15)},
      {{"-n", "3"}, range(13, 15)},
      {{"-n", "12"}, range(4, 15)},
      {{"--since", "@" + std::to_string(base + 12)}, range(12, 15)},
      {{"--since", "@0"}, range(1, 15)},
      {{"-s", "1"}, range(6, 15)},
      {{"--grep", "e1[0-9]"}, range(10, 15)},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {"show", "--follow", "-o", "json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string name;
    for (const auto &a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    const fs::path out = folder.Output("follow.out");
    auto follower = folder.Start(args, out);
    // A failed ASSERT returns from the test body, past the Kill below. Declared after follower,
    // this object is destroyed before it, so the process it refers to still exists. When a case
    // passes, Kill is called a second time here.
    struct Stop {
      ChildProcess &follower;
      ~Stop() { follower.Kill(); }  // on every path: a failed wait leaves it following
    } stop{*follower};
    // Waits until the first view is complete. An event written before that could land in the view
    // and push an older one out of the ten.
    ASSERT_TRUE(Eventually([&] { return Lines(ReadText(out)).size() >= c.first.size(); })) << ReadText(out);
    // Its text, e116, matches the pattern above too.
    Write({"-s", "1", "-t", "1", "-a", "1", "-m", "1", "e116"});
    ASSERT_TRUE(Eventually([&] { return Lines(ReadText(out)).size() > c.first.size(); })) << ReadText(out);
    follower->Kill();
    std::vector<int64_t> ids;
    for (const auto &line : Lines(ReadText(out))) ids.push_back(Json::parse(line)["id"].get<int64_t>());
    std::vector<int64_t> expected = c.first;
    // The new event must be printed once, last, and as number 16 in each case. That relies on the
    // delete below and on the database giving the freed id 16 out again.
    expected.push_back(16);
    EXPECT_EQ(ids, expected);
    Sql("delete from Events where EventsId > 15;");  // the next case starts from the same events
  }
}

// The first writer has ended before the second starts, so the queued event must already be stored
// and come first. An event lost or delayed at exit would change the count or the order.
TEST_F(Kelmlog, AsynchronousWritesAreStoredWhenTheWriterCloses) {
  Write({"--async", "-s", "3", "-t", "1", "-a", "1", "-m", "1", "queued"});
  Write({"-s", "3", "-t", "1", "-a", "1", "-m", "1", "direct"});
  const auto events = ShowJson();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["params"], Json({"queued"}));
  EXPECT_EQ(events[1]["params"], Json({"direct"}));
}

TEST_F(Kelmlog, MessageWithoutTemplateShowsItsNumberAndParameters) {
  // Stored with a message that has a template, because write refuses a number without one (status
  // 19, see WriteFailuresEndWithTheLibrarysCode). The update then changes the number behind the
  // library's back.
  Write({"-s", "1", "-t", "1", "-a", "1", "-m", "3", "Eicar", "x.com"});
  ASSERT_EQ(folder.Run({"query", "--write", "update Events set Msg = 999;"}).status, 0);
  const auto events = ShowJson();
  ASSERT_EQ(events.size(), 1u);
  // Without a template the text is put together from the number and the stored parameters, joined
  // by a comma and a space.
  EXPECT_EQ(events[0]["text"], "message 999, parameters: Eicar, x.com");
}

TEST_F(Kelmlog, QueryPrintsRowsInEachFormat) {
  Write({"-s", "1", "-t", "1", "-a", "1", "-m", "3", "a,b", "c"});
  // Covers a value with a comma, a number and a null, and orders the rows so the output can be
  // compared as a whole.
  const std::string sql = "select p.Value, p.SortNumber, null from Params p order by p.SortNumber;";
  const RunResult text = folder.Run({"query", sql});
  ASSERT_EQ(text.status, 0) << text.err;
  // The bars stand between the columns here: the null prints as nothing after the second bar, so
  // the row ends with one bar. The params column of show closes its last value too.
  EXPECT_EQ(text.out, "a,b|0|\nc|1|\n");
  const RunResult json = folder.Run({"query", sql, "-o", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const auto lines = Lines(json.out);
  ASSERT_EQ(lines.size(), 2u);
  // Columns come as strings, so the number 0 is "0", while a null stays a JSON null and can be
  // told from an empty string. Text and csv show it as an empty field.
  EXPECT_EQ(Json::parse(lines[0]), Json({"a,b", "0", nullptr}));
  const RunResult csv = folder.Run({"query", sql, "--output", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(ParseCsv(csv.out), (std::vector<std::vector<std::string>>{{"a,b", "0", ""}, {"c", "1", ""}}));
}

TEST_F(Kelmlog, FailingSqlEndsWithTheLibrarysCode) {
  // Creates the database, so that the query fails on the unknown table and not on a missing file,
  // which has status 66.
  Write({"-s", "1", "-t", "1", "-a", "1", "-m", "1", "x"});
  const RunResult r = folder.Run({"query", "select * from NoSuchTable;"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("kelmlog: the query failed"), std::string::npos) << r.err;
}

// Five events, ids 1 to 5, with one parameter each. The removal leaves 1, 3 and 5, on which the
// count limit then works.
TEST_F(Kelmlog, RemoveAndCheckLimits) {
  for (const char *value : {"a", "b", "c", "d", "e"}) Write({"-s", "1", "-t", "1", "-a", "1", "-m", "1", value});
  // Id 77 does not exist. That is told on standard error but does not stop the removal or change
  // the status, and the count printed covers just the events that were there.
  const RunResult removed = folder.Run({"remove", "2", "4", "77"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.out, "removed 2 event(s)\n");
  EXPECT_NE(removed.err.find("no event with id 77"), std::string::npos) << removed.err;
  EXPECT_EQ(Ids(ShowJson()), (std::vector<int64_t>{1, 3, 5}));
  // Its parameters went with it.
  EXPECT_EQ(folder.Run({"query", "select count(*) from Params;"}).out, "3\n");

  // The count limit, switched on in the INI file, applies at the command. It
  // deletes up to the date of the oldest event over the limit, so the events
  // get dates of their own first.
  ASSERT_EQ(folder.Run({"query", "--write", "update Events set Date = 1000 * EventsId;"}).status, 0);
  // With a limit of 2, event 1 is the one too many. Everything up to its date, 1000, goes, and 3
  // and 5 with the dates 3000 and 5000 stay. Had the three shared one date, all of them would be
  // deleted.
  folder.WriteIni("[EVENTLOG]\r\nLimitEventLogDatabase=2\r\nMaxCountOfEventLogEntries=2\r\n");
  const RunResult limited = folder.Run({"check-limits"});
  ASSERT_EQ(limited.status, 0) << limited.err;
  // The library prints the engine's message of the walk it stops on a line
  // of its own before kelmlog's.
  ASSERT_FALSE(Lines(limited.out).empty());
  EXPECT_EQ(Lines(limited.out).back(), "check limits: 3 events before, 2 after") << limited.out;
  EXPECT_EQ(Ids(ShowJson()), (std::vector<int64_t>{3, 5}));
}

TEST_F(Kelmlog, StatsCountsPerSourceAndType) {
  Write({"-s", "1", "-t", "1", "-a", "1", "-m", "1", "a"});
  Write({"-s", "1", "-t", "2", "-a", "1", "-m", "1", "b"});
  Write({"-s", "3", "-t", "2", "-a", "1", "-m", "1", "c"});
  const RunResult r = folder.Run({"stats"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("events       3, with 3 parameters"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("events.db"), std::string::npos) << r.out;
  const auto lines = Lines(r.out);
  // Reads the table under a heading as pairs of number and count, up to the next empty line or the
  // end. If the heading is missing, i ends beyond the last line and the result is empty, so the
  // comparison fails without reading out of range.
  auto counts = [&](const std::string &heading) {
    std::vector<std::pair<std::string, std::string>> rows;
    size_t i = 0;
    while (i < lines.size() && lines[i] != heading) ++i;
    // Steps over the heading and the line of column names.
    for (i += 2; i < lines.size() && !lines[i].empty(); ++i) {
      std::istringstream fields(lines[i]);
      std::string key, count;
      // Takes the first two fields of the row; a name behind them is ignored here and checked in
      // StatsNamesTheSourcesAndTypes.
      fields >> key >> count;
      rows.emplace_back(key, count);
    }
    return rows;
  };
  using Counts = std::vector<std::pair<std::string, std::string>>;
  // The rows come in the order of the numbers, not of the counts.
  EXPECT_EQ(counts("events per source"), (Counts{{"1", "2"}, {"3", "1"}})) << r.out;
  EXPECT_EQ(counts("events per type"), (Counts{{"1", "1"}, {"2", "2"}})) << r.out;
  EXPECT_EQ(r.out.find("file size    0 "), std::string::npos) << r.out;
}

// Each source's and type's row ends with its name where it has one.
TEST_F(Kelmlog, StatsNamesTheSourcesAndTypes) {
  // Events 1 to 3, all of type 2. The fourth gives source 1 a second event and adds type 4.
  for (const char *source : {"1", "5", "100"}) Write({"-s", source, "-t", "2", "-a", "1", "-m", "1", "a", "b", "c"});
  Write({"-s", "1", "-t", "4", "-a", "1", "-m", "1", "d"});
  // write refuses source 42, which has no description (status 17), so event 3 is moved there by
  // SQL to get a source without a name.
  Sql("update Events set SourceId = 42 where EventsId = 3;");
  const RunResult r = folder.Run({"stats"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = Lines(r.out);
  // Like counts above, but keeps whole lines and puts the line of column names first, because the
  // position of NAME in it is needed below.
  const auto rows = [&](const std::string &heading) {
    std::vector<std::string> found;
    size_t i = 0;
    while (i < lines.size() && lines[i] != heading) ++i;
    if (i + 1 < lines.size()) found.push_back(lines[i + 1]);
    for (i += 2; i < lines.size() && !lines[i].empty(); ++i) found.push_back(lines[i]);
    return found;
  };
  const auto sources = rows("events per source");
  ASSERT_EQ(sources.size(), 4u) << r.out;
  // The names are checked from the column where NAME starts, so they must line up under it.
  const size_t name = sources[0].find("NAME");
  ASSERT_NE(name, std::string::npos) << r.out;
  // Number and count are right-aligned in eight characters each: source 1 with its events 1 and 4.
  EXPECT_EQ(sources[1].substr(0, 16), "       1       2") << r.out;
  EXPECT_EQ(sources[1].substr(name), "Scanner") << r.out;
  EXPECT_EQ(sources[2].substr(0, 8), "       5") << r.out;
  EXPECT_EQ(sources[2].substr(name), "Mail Guard") << r.out;
  EXPECT_EQ(sources[3].substr(0, 8), "      42") << r.out;  // no name
  // The row must end before the NAME column, with no padding up to it.
  EXPECT_LT(sources[3].size(), name) << r.out;
  EXPECT_EQ(rows("events per type"), (std::vector<std::string>{"    TYPE  EVENTS  NAME", "       2       3  warning",
                                                               "       4       1"}))
      << r.out;
}

// query reads only: a statement that would change the database is refused
// with its own status and the file stays as it was; with --write it runs
// through the library.
TEST_F(Kelmlog, QueryIsReadOnlyUnlessWrite) {
  Write({"-s", "1", "-t", "1", "-a", "1", "-m", "1", "x"});
  // Reads through query without --write, so the check itself cannot change the file.
  const auto count = [&] { return folder.Run({"query", "select count(*) from Events;"}).out; };
  struct Case {
    const char *sql;
    int status;
    const char *message;
  };
  const Case refused[] = {
      {"delete from Events;", 77, "a statement would change the database, and query only reads: run it with --write"},
      {"select 1; insert into Params (EventId, SortNumber, Value) values (1, 5, 'y');", 77, "run it with --write"},
      {"create table Other(x);", 77, "run it with --write"},
      {"pragma user_version = 9;", 77, "run it with --write"},
      {"PRAGMA Query_Only = 0; delete from Events;", 77, "names query_only, which only query --write may change"},
      {"pragma journal_mode = wal;", 77, "names journal_mode"},
      {"  check limits", 64, "is the command kelmlog check-limits"},
      {"remove events:1;", 64, "is the command kelmlog remove"},
  };
  // The bytes of the whole file, not just the rows: a changed user_version is stored in the
  // database header and would not show in a count of events.
  const std::string before = ReadText(folder.db());
  for (const Case &c : refused) {
    const RunResult r = folder.Run({"query", c.sql});
    EXPECT_EQ(r.status, c.status) << c.sql << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.sql << "\n" << r.err;
  }
  EXPECT_EQ(ReadText(folder.db()), before);
  EXPECT_EQ(count(), "1\n");
  // Rows of a statement before the refused one are printed.
  EXPECT_EQ(folder.Run({"query", "select 7; delete from Events;"}).out, "7\n");
  EXPECT_EQ(folder.Run({"query", "pragma user_version;"}).out, "0\n");

  const RunResult write = folder.Run({"query", "--write", "delete from Events; select changes();"});
  EXPECT_EQ(write.status, 0) << write.err;
  // The delete prints nothing; the 1 comes from changes(), which counts for its own connection, so
  // both statements must run on the same one.
  EXPECT_EQ(write.out, "1\n");
  EXPECT_EQ(count(), "0\n");
  // The words refused above with status 64 are accepted with --write, where the library handles
  // them.
  EXPECT_EQ(folder.Run({"query", "--write", "check limits"}).status, 0);
}

// Each case must end with its own status and message, and none may leave an event behind.
TEST_F(Kelmlog, WriteFailuresEndWithTheLibrarysCode) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *message;
  };
  const Case cases[] = {
      // No message-source description for the source in the text table.
      {{"-s", "42", "-t", "1", "-a", "1", "-m", "1"}, 17, "Unable to load data from txtres.dll."},
      // No template of that number.
      {{"-s", "1", "-t", "1", "-a", "1", "-m", "999", "x"}, 19, "Unable to load string from resource dll."},
      {{"-s", "1", "-t", "1", "-a", "0", "-m", "1", "x"}, 16, "Invalid parameteres submitted."},
      // %2!d! takes a number.
      {{"-s", "1", "-t", "1", "-a", "1", "-m", "2", "C:\\", "many", "3"}, 65, "insert 2 must be a 32-bit number"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = {"write"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = folder.Run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // Holds when the database was never created and when it is empty. The file is looked for first
  // because show ends with status 66 without it.
  EXPECT_FALSE(fs::exists(folder.db()) && !ShowJson().empty()) << "nothing was stored";
}

// A bad command line: exit status 64, nothing on standard output, and on
// standard error one line in kelmlog's words that says what is wrong, then
// the help to read. None of CLI11's own texts, and no help dumped.
TEST_F(Kelmlog, BadCommandLinesSayWhatIsWrongInOneLine) {
  struct Case {
    std::vector<std::string> args;
    const char *says;
    const char *help;  // the command whose help the second line names
  };
  // An empty help string stands for the top level: the second line then points to kelmlog --help.
  // Errors found after a command is known point to the help of that command.
  const Case cases[] = {
      {{}, "a command is required; the commands are write,", ""},
      {{"frobnicate"}, "unknown command \"frobnicate\"", ""},
      {{"-x"}, "kelmlog has no option -x", ""},
      {{"--db"}, "--db needs a value (PATH)", ""},
      {{"show", "--bogus"}, "show has no option --bogus", "show"},
      {{"show", "-o", "xml"}, "--output must be one of text, json or csv, not \"xml\"", "show"},
      {{"show", "-n", "-3"}, "--lines: COUNT must be a whole number of 0 or more, not \"-3\"", "show"},
      {{"show", "-n", "many"}, "--lines: COUNT must be a whole number of 0 or more, not \"many\"", "show"},
      {{"show", "-n"}, "--lines needs a value (COUNT)", "show"},
      {{"show", "-n", "1", "-n", "2"}, "--lines is given 2 times: give it once", "show"},
      {{"show", "--reverse", "--follow"}, "--follow and --reverse cannot be given together", "show"},
      {{"show", "--since", "later"}, "--since: cannot read the time \"later\"", "show"},
      {{"show", "--fields", "nothing"}, "--fields must be one of id, date,", "show"},
      {{"show", "3"}, "too many arguments for show: \"3\"", "show"},
      {{"show", "--", "-n"}, "too many arguments for show: \"-n\"", "show"},
      {{"show", "--follow=maybe"}, "--follow takes no value, not \"maybe\"", "show"},
      {{"show", "--fields", "id"}, "--fields: only for -o json and -o csv", "show"},
      {{"write", "--source", "1"}, "write needs --type T", "write"},
      {{"write", "-s", "x", "-t", "1", "-a", "1", "-m", "1"}, "--source must be a whole number, not \"x\"", "write"},
      {{"write", "-s", "99999999999", "-t", "1", "-a", "1", "-m", "1"},
       "--source cannot be 99999999999: the number is out of range", "write"},
      {{"write", "-s", "1", "-s", "2", "-t", "1", "-a", "1", "-m", "1"}, "--source is given 2 times: give it once",
       "write"},
      {{"query"}, "query needs SQL", "query"},
      {{"query", "select 1;", "b"}, "too many arguments for query: \"b\"", "query"},
      {{"remove"}, "remove needs ID or --before WHEN", "remove"},
      {{"remove", "abc"}, "ID must be a whole number from 0 to 2147483647, not \"abc\"", "remove"},
      // Would wrap around to id 1 in the library's 32-bit reading.
      {{"remove", "4294967297"}, "ID must be a whole number from 0 to 2147483647, not \"4294967297\"", "remove"},
      {{"remove", "-1"}, "ID must be a whole number from 0 to 2147483647, not \"-1\"", "remove"},
      {{"remove", "3", "--before", "today"}, "ID and --before cannot be given together", "remove"},
      {{"stats", "extra"}, "too many arguments for stats: \"extra\"", "stats"},
      {{"stats", "a", "b"}, "too many arguments for stats: \"a\", \"b\"", "stats"},
      {{"forward"}, "forward needs --to TARGET", "forward"},
      {{"forward", "--to", "syslog", "--oldest", "--since", "today"}, "--since and --oldest cannot be given together",
       "forward"},
  };
  // CLI11's phrases, which kelmlog says in words of its own.
  const char *const cli11[] = {"required but received", "Could not convert", "not expected", "excludes",
                               "not in {", "not in range", "Usage:", "REQUIRED"};
  for (const auto &c : cases) {
    // Prints the list whole, which also works for the first case, whose arguments are empty.
    const std::string name = ::testing::PrintToString(c.args);
    const RunResult r = folder.RunBare(c.args);
    EXPECT_EQ(r.status, 64) << name << r.err;
    EXPECT_TRUE(r.out.empty()) << name << r.out;
    const auto lines = Lines(r.err);
    // Exactly two lines, and a stop otherwise, as both are indexed below.
    ASSERT_EQ(lines.size(), 2u) << name << r.err;
    // rfind from position 0 can match at the start alone, so this tests for the prefix.
    EXPECT_EQ(lines[0].rfind("kelmlog: ", 0), 0u) << name << r.err;
    EXPECT_NE(lines[0].find(c.says), std::string::npos) << name << r.err;
    EXPECT_EQ(lines[1], *c.help ? std::string("Run 'kelmlog ") + c.help + " --help' for the options."
                                : "Run 'kelmlog --help' for the commands and options.")
        << name;
    for (const char *phrase : cli11) EXPECT_EQ(lines[0].find(phrase), std::string::npos) << name << r.err;
    // " is required" is 12 characters long. It is looked for at the end of the line and not
    // anywhere in it, because the first case rightly says "a command is required;" in the middle.
    EXPECT_FALSE(lines[0].size() > 12 && lines[0].substr(lines[0].size() - 12) == " is required") << name << r.err;
  }
}

TEST_F(Kelmlog, HelpOnEveryLevel) {
  // Each pair is a command line and a piece of text that its help must contain. Both spellings,
  // --help and -h, occur at the top level and behind a command.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--help"}, "check-limits"},       {{"-h"}, "Subcommands:"},
      {{"write", "--help"}, "--fenn-id"},     {{"show", "--help"}, "--follow"},
      {{"query", "-h"}, "SQL"},            {{"check-limits", "--help"}, "Usage: kelmlog check-limits"},
      {{"remove", "--help"}, "ID"},        {{"stats", "--help"}, "Usage: kelmlog stats"},
      {{"codes", "--help"}, "Usage: kelmlog codes"}, {{"verify", "--help"}, "Usage: kelmlog verify"}, {{"demo", "--help"}, "Usage: kelmlog demo"},
      {{"forward", "--help"}, "--cursor"},
  };
  for (const auto &[args, expected] : cases) {
    const RunResult r = folder.RunBare(args);
    EXPECT_EQ(r.status, 0) << args[0] << r.err;
    EXPECT_NE(r.out.find(expected), std::string::npos) << args[0] << r.out;
    // Every level's help ends with the statuses it can end with.
    EXPECT_NE(r.out.find("\n\nExit status:\n  0      success\n"), std::string::npos) << args[0] << r.out;
    // An option's placeholder is named once ("COUNT", never "COUNT:COUNT").
    for (const char *name : {"COUNT", "WHEN", "FACILITY"})
      EXPECT_EQ(r.out.find(std::string(name) + ":" + name), std::string::npos) << args[0] << r.out;
  }
}

// Every command is in the help's list, in its order, and in the list that a
// command line without one is told.
TEST_F(Kelmlog, EveryCommandIsListed) {
  // The order counts: it must match both the help and the sentence printed when no command is
  // given. A new command has to be added here at its place.
  const std::vector<std::string> commands = {"write",  "show",  "query",  "forward", "serve", "check-limits",
                                             "remove", "stats", "verify", "codes",   "demo"};
  const RunResult help = folder.RunBare({"--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  std::vector<std::string> listed;
  const size_t start = help.out.find("Subcommands:\n");
  ASSERT_NE(start, std::string::npos) << help.out;
  // 13 is the length of the heading with its line break, so reading starts at the first command.
  std::istringstream lines(help.out.substr(start + 13));
  // Goes on to the first blank line; one that holds just a carriage return counts as blank. The
  // name starts after two spaces of indentation and ends at the next space: in "  show  ..." that
  // space is at 6, and 6 - 2 gives the four letters.
  for (std::string line; std::getline(lines, line) && line.find_first_not_of(" \r") != std::string::npos;)
    listed.push_back(line.substr(2, line.find(' ', 2) - 2));
  EXPECT_EQ(listed, commands) << help.out;

  std::string list;
  // Rebuilds the list as the error message words it, with a comma and a space between the names.
  for (const std::string &command : commands) list += (list.empty() ? "" : ", ") + command;
  const RunResult none = folder.RunBare({});
  EXPECT_EQ(none.status, 64);
  EXPECT_NE(none.err.find("the commands are " + list), std::string::npos) << none.err;
}

TEST_F(Kelmlog, AMissingDatabaseIsNotCreatedByReading) {
  const fs::path missing = folder.path() / "no such.db";
  // Commands that change events, such as remove, are included too: without a database they must
  // also end with 66 and create nothing.
  for (const auto &command : std::vector<std::vector<std::string>>{
           {"show"}, {"show", "--follow"}, {"query", "select 1;"}, {"stats"}, {"check-limits"}, {"remove", "1"},
           {"serve"}}) {
    std::vector<std::string> args = {"--db", Utf8(missing)};
    args.insert(args.end(), command.begin(), command.end());
    const RunResult r = folder.RunBare(args);
    EXPECT_EQ(r.status, 66) << command[0] << r.err;
    EXPECT_NE(r.err.find("kelmlog: no event database at " + Utf8(missing)), std::string::npos) << r.err;
  }
  // Checked once after all the commands, since a file made by any of them would still be there. It
  // would also have let the later ones find a database.
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(Kelmlog, GlobalOptionsAlsoAfterTheCommand) {
  Write({"-s", "1", "-t", "1", "-a", "1", "-m", "1", "x"});
  // The database is named behind the command here, whereas AMissingDatabaseIsNotCreatedByReading
  // puts --db in front of it; both places must work.
  const RunResult r = folder.RunBare({"show", "-o", "json", "--db", Utf8(folder.db())});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out).size(), 1u) << r.out;
}

TEST_F(Kelmlog, WithoutTheLibraryItSaysSo) {
  // An existing folder with nothing in it, so that the failure comes from the library not being
  // there and not from a bad path.
  const fs::path empty = folder.path() / "empty";
  fs::create_directory(empty);
  const RunResult r = folder.Run({"--dir", Utf8(empty), "show"});
  EXPECT_EQ(r.status, 69);
  EXPECT_NE(r.err.find("cannot load the event logger library"), std::string::npos) << r.err;
}

// The README's first command runs this on the staged folder's own database.
TEST_F(Kelmlog, DemoWritesShowsAndCounts) {
  // Runs without a database named, so demo has to create the default one itself; its path is
  // checked at the end.
  const RunResult r = folder.RunBare({"demo"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("through the background writer"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("$ kelmlog show -n "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("events per source"), std::string::npos) << r.out;
  // A demo that succeeds must not print warnings either.
  EXPECT_TRUE(r.err.empty()) << r.err;
  // The library's default database: EVENTDB beside the library.
  EXPECT_TRUE(fs::exists(folder.path() / "EVENTDB" / "kelmevent.db"));
}

}  // namespace
}  // namespace kelm::test
