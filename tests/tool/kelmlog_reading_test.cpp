// kelmlog's reading commands at a scale and on files they must not change:
// show in pages, query rows as they come, the follower across deletions,
// reused ids, compaction and a replaced file, the checks of a file before
// the library opens it, and standard output kept apart from the library's.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>

#include "kelmlog_folder.h"
#include "kelmlog/platform/local_time.h"
#include "support/environment.h"

namespace kelm::test {
namespace {

using Json = nlohmann::json;

std::string FileBytes(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class KelmlogReading : public KelmlogCase {
 protected:
  // An event of source 1, message 1 ("Scan of %1 started.").
  void WriteScan(const std::string &what) { Write({"-s", "1", "-t", "1", "-a", "1", "-m", "1", what}); }
};

// 1,200 events, three to a second, each with the parameters "<id>" and
// "p<id>": pages of show end inside a second's events.
TEST_F(KelmlogReading, ShowReadsEveryEventInPagesInOrder) {
  WriteScan("first");
  Sql("with recursive n(i) as (select 2 union all select i + 1 from n where i < 1200) "
      "insert into Events (EventsId, SourceId, TypeId, Type, Date, Msg) select i, 1, 1, 1, 1000 + i / 3, 1 from n;");
  Sql("insert into Params (EventId, SortNumber, Value) select EventsId, 1, 'p' || EventsId from Events "
      "where EventsId > 1;");
  Sql("insert into Params (EventId, SortNumber, Value) select EventsId, 0, EventsId from Events where EventsId > 1;");
  // Out of order by id: the first event is the newest by date.
  Sql("update Events set Date = 5000 where EventsId = 1;");

  // Read in pages where the file has the indexes that make a page cheap,
  // as one statement where it has none (a read-only file, which no open
  // gives them), and as the library leaves the file.
  const auto check = [&](const char *setting) {
    SCOPED_TRACE(setting);
    const auto events = ShowJson();
    ASSERT_EQ(events.size(), 1200u);
    for (size_t i = 0; i + 1 < events.size(); ++i) {
      const int64_t id = static_cast<int64_t>(i) + 2;
      ASSERT_EQ(events[i]["id"], id) << i;
      ASSERT_EQ(events[i]["params"], Json({std::to_string(id), "p" + std::to_string(id)})) << i;
    }
    EXPECT_EQ(events.back()["id"], 1);
    EXPECT_EQ(events.back()["params"], Json({"first"}));
    std::vector<Json> reversed = ShowJson({"-r"});
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(reversed, events);

    struct Case {
      std::vector<std::string> filter;
      size_t count;
      int64_t firstId, lastId;
    };
    const Case cases[] = {
        {{"-n", "700"}, 700, 502, 1},
        {{"-n", "1"}, 1, 1, 1},
        {{"-n", "5000"}, 1200, 2, 1},
        {{"--since", "@1200", "--until", "@1300"}, 303, 600, 902},
        {{"--since", "@1200", "-n", "10"}, 10, 1192, 1},
        // Newest first.
        {{"-r", "-n", "700"}, 700, 1, 502},
        {{"--reverse", "--since", "@1200", "--until", "@1300"}, 303, 902, 600},
        {{"-r", "-n", "1"}, 1, 1, 1},
    };
    for (const auto &c : cases) {
      const auto selected = ShowJson(c.filter);
      ASSERT_EQ(selected.size(), c.count) << c.filter[0] << " " << c.filter[1];
      EXPECT_EQ(selected.front()["id"], c.firstId) << c.filter[0] << " " << c.filter[1];
      EXPECT_EQ(selected.back()["id"], c.lastId) << c.filter[0] << " " << c.filter[1];
    }
  };
  check("as the library leaves it");
  Sql("create index if not exists TestDate on Events(Date); create index if not exists TestEvent on Params(EventId);");
  check("with the indexes");
  const RunResult indexes = folder.Run({"query", "select name from sqlite_master where type = 'index';"});
  for (const auto &name : Lines(indexes.out)) Sql("drop index " + name + ";");
  fs::permissions(folder.db(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  check("without indexes, read-only");
  fs::permissions(folder.db(), fs::perms::owner_write, fs::perm_options::add);
}

// The rows of each statement go out as they come: a statement that fails
// keeps those of the ones before it. The library's own line about the
// failure goes to standard error, beside kelmlog's, which names the cause.
TEST_F(KelmlogReading, QueryKeepsEarlierRowsAndOutputStaysParseable) {
  WriteScan("x");
  for (const char *format : {"text", "json", "csv"}) {
    const RunResult r = folder.Run({"query", "select 1, 'a'; select 2, 'b'; select * from NoSuchTable;", "-o", format});
    EXPECT_EQ(r.status, 2) << format;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << format << ": " << r.out;
    if (std::string(format) == "json") {
      EXPECT_EQ(Json::parse(lines[0]), Json({"1", "a"}));
      EXPECT_EQ(Json::parse(lines[1]), Json({"2", "b"}));
    }
    EXPECT_NE(r.err.find("no such table: NoSuchTable"), std::string::npos) << r.err;
    // kelmlog's own line names the engine's message, after the library's.
    const size_t library = r.err.find("Error executing query: no such table: NoSuchTable");
    const size_t own = r.err.find("kelmlog: the query failed: no such table: NoSuchTable (result 2)");
    EXPECT_NE(own, std::string::npos) << r.err;
    EXPECT_LT(library, own) << r.err;
  }
}

// Before the library opens a --db file, kelmlog checks that it is an event
// database; a file that is not one is left byte for byte, with nothing
// beside it, and every command says so.
TEST_F(KelmlogReading, AFileThatIsNoEventDatabaseIsLeftAlone) {
  WriteScan("x");
  // A SQLite database of something else: the event tables dropped.
  Sql("drop table General; drop table Params; create table Other(x); insert into Other values (42);");
  const fs::path foreign = folder.path() / "foreign.db";
  fs::rename(folder.db(), foreign);
  const fs::path empty = folder.path() / "empty.db";
  std::ofstream(empty, std::ios::binary).flush();
  const fs::path text = folder.path() / "text.db";
  std::ofstream(text, std::ios::binary) << "just some text, not a database\n";

  const std::vector<std::vector<std::string>> commands = {
      {"show"}, {"show", "--follow"}, {"query", "select 1;"}, {"stats"}, {"check-limits"}, {"remove", "1"}};
  for (const fs::path &file : {foreign, empty, text}) {
    const std::string before = FileBytes(file);
    for (const auto &command : commands) {
      std::vector<std::string> args = {"--db", Utf8(file), "--ini", Utf8(folder.ini())};
      args.insert(args.end(), command.begin(), command.end());
      const RunResult r = folder.RunBare(args);
      EXPECT_EQ(r.status, 65) << Utf8(file) << " " << command[0] << r.err;
      EXPECT_NE(r.err.find("is not an event database"), std::string::npos) << r.err;
      EXPECT_TRUE(r.out.empty()) << r.out;
      EXPECT_EQ(FileBytes(file), before) << Utf8(file) << " " << command[0];
    }
  }
  for (const fs::path &file : {foreign, empty, text}) EXPECT_FALSE(fs::exists(Utf8(file) + ".0")) << Utf8(file);
}

// A database that cannot be written is read (the library's open would
// refuse it), and a query cannot change it.
TEST_F(KelmlogReading, AReadOnlyDatabaseIsRead) {
  WriteScan("kept");
  fs::permissions(folder.db(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const std::string before = FileBytes(folder.db());
  const auto events = ShowJson();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["text"], "Scan of kept started.");
  const RunResult count = folder.Run({"query", "select count(*) from Events;"});
  EXPECT_EQ(count.status, 0) << count.err;
  EXPECT_EQ(count.out, "1\n");
  EXPECT_EQ(folder.Run({"stats"}).status, 0);
  // Refused as a write without --write, and by the file with it.
  EXPECT_EQ(folder.Run({"query", "delete from Events;"}).status, 77);
  const RunResult change = folder.Run({"query", "--write", "delete from Events;"});
  EXPECT_NE(change.status, 0);
  EXPECT_NE(change.err.find("kelmlog: the query failed"), std::string::npos) << change.err;
  EXPECT_EQ(FileBytes(folder.db()), before);
  EXPECT_TRUE((fs::status(folder.db()).permissions() & fs::perms::owner_write) == fs::perms::none);
  fs::permissions(folder.db(), fs::perms::owner_write, fs::perm_options::add);
}

// A follower started, the events it printed read back as they come.
class Following {
 public:
  Following(KelmlogFolder &folder, const std::vector<std::string> &args)
      : folder_(folder), out_(folder.Output("follow.out")) {
    std::vector<std::string> all = {"show", "--follow", "-o", "json"};
    all.insert(all.end(), args.begin(), args.end());
    child_ = folder.Start(all, out_);
  }
  ~Following() {
    child_->Kill();
    child_->Wait();
  }
  // The "params" of the events printed so far, each the one insert, less
  // the markers SeenOnce wrote (each once: a marker printed twice stays, as
  // any event printed twice).
  std::vector<std::string> Seen() const {
    std::vector<std::string> seen;
    for (const auto &[id, insert] : Printed()) seen.push_back(insert);
    for (const std::string &marker : markers_) {
      const auto at = std::find(seen.begin(), seen.end(), marker);
      if (at != seen.end()) seen.erase(at);
    }
    return seen;
  }
  // Waits until count events were printed, then writes a marker event and
  // waits until it is printed too: the follower has then taken a round
  // after every change before it, so that any event it should not print of
  // them has been printed. The marker is removed again, which gives its id
  // back as if it had never been. Returns what was printed.
  std::vector<std::string> SeenOnce(size_t count) {
    EXPECT_TRUE(Eventually([&] { return Seen().size() >= count; })) << Seen().size();
    const std::string marker = "marker " + std::to_string(markers_.size() + 1);
    const RunResult write = folder_.Run({"write", "-s", "1", "-t", "1", "-a", "1", "-m", "1", marker});
    EXPECT_EQ(write.status, 0) << write.err;
    markers_.push_back(marker);
    std::string id;
    EXPECT_TRUE(Eventually([&] {
      for (const auto &[printedId, insert] : Printed())
        if (insert == marker) id = printedId;
      return !id.empty();
    })) << marker << " never printed";
    if (!id.empty()) {
      const RunResult remove = folder_.Run({"remove", id});
      EXPECT_EQ(remove.status, 0) << remove.err;
    }
    return Seen();
  }

 private:
  // The id and the one insert of each event printed, in order.
  std::vector<std::pair<std::string, std::string>> Printed() const {
    std::vector<std::pair<std::string, std::string>> printed;
    for (const auto &line : Lines(ReadText(out_))) {
      const Json event = Json::parse(line, nullptr, false);
      if (event.is_object() && !event["params"].empty())
        printed.emplace_back(std::to_string(event["id"].get<int64_t>()), event["params"][0].get<std::string>());
      else
        printed.emplace_back("", line);
    }
    return printed;
  }

  KelmlogFolder &folder_;
  fs::path out_;
  std::unique_ptr<ChildProcess> child_;
  std::vector<std::string> markers_;
};

using Texts = std::vector<std::string>;

// Each look at what the follower printed ends with a marker event written
// after the scenario's step (SeenOnce), so that the follower has caught up
// when its output is compared.
TEST_F(KelmlogReading, FollowerNeverMissesOrRepeatsAnEvent) {
  for (const char *v : {"a", "b", "c", "d"}) WriteScan(v);
  Following follower(folder, {});
  EXPECT_EQ(follower.SeenOnce(4), (Texts{"a", "b", "c", "d"}));

  // The newest two removed (the file is compacted), two new ones take
  // their ids.
  ASSERT_EQ(folder.Run({"remove", "3", "4"}).status, 0);
  WriteScan("e");
  WriteScan("f");
  EXPECT_EQ(follower.SeenOnce(6), (Texts{"a", "b", "c", "d", "e", "f"}));

  // The oldest removed: nothing to print, nothing printed again.
  ASSERT_EQ(folder.Run({"remove", "1"}).status, 0);
  WriteScan("g");
  EXPECT_EQ(follower.SeenOnce(7), (Texts{"a", "b", "c", "d", "e", "f", "g"}));

  // An event just like the newest (same second, source, type, message),
  // written again at its id once that one is removed.
  WriteScan("twin");
  EXPECT_EQ(follower.SeenOnce(8).size(), 8u);
  ASSERT_EQ(folder.Run({"remove", "6"}).status, 0);
  WriteScan("twin again");
  EXPECT_EQ(follower.SeenOnce(9), (Texts{"a", "b", "c", "d", "e", "f", "g", "twin", "twin again"}));
}

// The age limit empties the table; the new events start again at id 1.
TEST_F(KelmlogReading, FollowerAfterTheAgeLimitEmptiedTheTable) {
  for (const char *v : {"a", "b", "c"}) WriteScan(v);
  Sql("update Events set Date = 1000 + EventsId;");
  Following follower(folder, {});
  EXPECT_EQ(follower.SeenOnce(3), (Texts{"a", "b", "c"}));
  folder.WriteIni("[EVENTLOG]\r\nLimitEventLogDatabase=1\r\nMaxAgeOfEventLogEntries=30\r\n");
  ASSERT_EQ(folder.Run({"check-limits"}).status, 0);
  ASSERT_EQ(folder.Run({"query", "select count(*) from Events;"}).out, "0\n");
  for (const char *v : {"h", "i", "j", "k"}) WriteScan(v);
  EXPECT_EQ(follower.SeenOnce(7), (Texts{"a", "b", "c", "h", "i", "j", "k"}));
}

TEST_F(KelmlogReading, FollowerReadsAReplacedFile) {
  WriteScan("old 1");
  WriteScan("old 2");
  // The replacement: a copy of the file with one event changed and one
  // added, as a restore of another copy would bring.
  Following follower(folder, {});
  EXPECT_EQ(follower.SeenOnce(2), (Texts{"old 1", "old 2"}));
  const fs::path copy = folder.path() / "copy.db";
  fs::copy_file(folder.db(), copy);
  const std::vector<std::string> onCopy = {"--db", Utf8(copy), "--ini", Utf8(folder.ini())};
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), onCopy.begin(), onCopy.end());
    const RunResult r = folder.RunBare(args);
    EXPECT_EQ(r.status, 0) << r.err;
  };
  run({"remove", "2"});
  run({"write", "-s", "2", "-t", "1", "-a", "1", "-m", "2", "new 2"});
  run({"write", "-s", "1", "-t", "1", "-a", "1", "-m", "1", "new 3"});
  fs::rename(copy, folder.db());
  EXPECT_EQ(follower.SeenOnce(4), (Texts{"old 1", "old 2", "new 2", "new 3"}));
  WriteScan("after");
  EXPECT_EQ(follower.SeenOnce(5), (Texts{"old 1", "old 2", "new 2", "new 3", "after"}));
}

// With a filter and a count, the follower prints only what passes, and
// the events before the start that it was not shown are not new.
TEST_F(KelmlogReading, FollowerWithACountAndAFilter) {
  for (const char *v : {"a", "b", "c"}) WriteScan(v);
  Write({"-s", "2", "-t", "1", "-a", "1", "-m", "2", "other source"});
  Following follower(folder, {"-n", "1", "-s", "1"});
  EXPECT_EQ(follower.SeenOnce(1), (Texts{"c"}));
  Write({"-s", "2", "-t", "1", "-a", "1", "-m", "2", "not shown"});
  WriteScan("d");
  EXPECT_EQ(follower.SeenOnce(2), (Texts{"c", "d"}));
}

TEST_F(KelmlogReading, ATypedIniThatIsNotThereIsAnError) {
  const fs::path missing = folder.path() / "kelmwin-typo.ini";
  for (const auto &command : std::vector<std::vector<std::string>>{
           {"write", "-s", "1", "-t", "1", "-a", "1", "-m", "1", "x"}, {"show"}, {"check-limits"}, {"stats"}}) {
    std::vector<std::string> args = {"--db", Utf8(folder.db()), "--ini", Utf8(missing)};
    args.insert(args.end(), command.begin(), command.end());
    const RunResult r = folder.RunBare(args);
    EXPECT_EQ(r.status, 66) << command[0] << r.err;
    EXPECT_NE(r.err.find("--ini: no INI file at " + Utf8(missing)), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(folder.db()));
  EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
}  // namespace kelm::test

namespace kelm::test {
namespace {

// What a person meets: messages that say what went wrong, and the limit in
// force shown with where it came from.
TEST_F(KelmlogReading, MessagesSayWhatWentWrong) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *message;
  };
  const Case cases[] = {
      {{"shwo"}, 64, "unknown command \"shwo\"; the commands are write, show,"},
      {{"--db", "x.db", "frobnicate", "-n", "3"}, 64, "unknown command \"frobnicate\""},
      {{}, 64, "a command is required"},
      {{"show", "-n", "abc"}, 64, "COUNT must be a whole number of 0 or more, not \"abc\""},
      {{"show", "-n", "99999999999999999999999"}, 64, "COUNT must be a whole number"},
  };
  for (const auto &c : cases) {
    const RunResult r = folder.RunBare(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_LT(Lines(r.err).at(0).size(), 200u) << r.err;
  }
  const RunResult version = folder.RunBare({"--version"});
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out.rfind("kelmlog 0.", 0), 0u) << version.out;

  const RunResult noSource = folder.Run({"write", "-s", "77", "-t", "1", "-a", "1", "-m", "1"});
  EXPECT_EQ(noSource.status, 17);
  EXPECT_NE(noSource.err.find("source 77 (the text table txtres.dll describes no message source for it)"),
            std::string::npos)
      << noSource.err;
  const RunResult noMessage = folder.Run({"write", "-s", "1", "-t", "1", "-a", "1", "-m", "999", "x"});
  EXPECT_EQ(noMessage.status, 19);
  EXPECT_NE(noMessage.err.find("the message module of source 1 has no message 999"), std::string::npos)
      << noMessage.err;
}

TEST_F(KelmlogReading, StatsShowsTheLimitInForceAndItsOrigin) {
  WriteScan("x");
  const RunResult defaults = folder.Run({"stats"});
  ASSERT_EQ(defaults.status, 0) << defaults.err;
  EXPECT_NE(defaults.out.find("limit        by age: events older than 30 days are removed (LimitEventLogDatabase=1, "
                              "the default; MaxAgeOfEventLogEntries=30, the default)"),
            std::string::npos)
      << defaults.out;
  folder.WriteIni("[EVENTLOG]\r\nLimitEventLogDatabase=2\r\nMaxCountOfEventLogEntries=500\r\n");
  const RunResult count = folder.Run({"stats"});
  ASSERT_EQ(count.status, 0) << count.err;
  const std::string ini = Utf8(folder.ini());
  EXPECT_NE(count.out.find("limit        by count: the oldest beyond 500 events are removed (LimitEventLogDatabase=2 in " +
                           ini + "; MaxCountOfEventLogEntries=500 in " + ini + ")"),
            std::string::npos)
      << count.out;
  // A value without digits is the default, as the library applies it.
  folder.WriteIni("[EVENTLOG]\r\nLimitEventLogDatabase=1\r\nMaxAgeOfEventLogEntries=thirty\r\n");
  const RunResult words = folder.Run({"stats"});
  ASSERT_EQ(words.status, 0) << words.err;
  EXPECT_NE(words.out.find("limit        by age: events older than 30 days are removed (LimitEventLogDatabase=1 in " +
                           ini + "; MaxAgeOfEventLogEntries=30, the default)"),
            std::string::npos)
      << words.out;
}

// The library is found through a relative --dir as through a whole path.
TEST_F(KelmlogReading, ARelativeLibraryFolderWorks) {
  std::error_code ec;
  const fs::path relative = fs::relative(folder.path(), fs::current_path(), ec);
  if (ec || relative.empty() || relative.is_absolute()) GTEST_SKIP() << "no relative path to the test's folder";
  const RunResult w = folder.Run({"--dir", Utf8(relative), "write", "-s", "1", "-t", "1", "-a", "1", "-m", "1", "rel"});
  ASSERT_EQ(w.status, 0) << w.err;
  const RunResult r = folder.Run({"--dir", Utf8(relative), "show", "-o", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Scan of rel started."), std::string::npos) << r.out;
}

// --utc shows the dates in UTC in every format.
TEST_F(KelmlogReading, DatesInUtc) {
  WriteScan("x");
  Sql("update Events set Date = 1700000000;");
  const auto events = ShowJson({"--utc"});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["date"], "2023-11-14T22:13:20Z");
  EXPECT_EQ(events[0]["time"], 1700000000);
  const RunResult text = folder.Run({"show", "--utc"});
  EXPECT_NE(text.out.find("  2023-11-14 22:13:20  "), std::string::npos) << text.out;
  const RunResult csv = folder.Run({"show", "--utc", "-o", "csv"});
  const auto records = ParseCsv(csv.out);
  ASSERT_EQ(records.size(), 2u) << csv.out;
  EXPECT_EQ(records[1][1], "2023-11-14T22:13:20Z");
}

// Dates past 2038-01-19 03:14:07 UTC, beyond 32 signed bits, in every
// format, in UTC and in local time as the runtime's 64-bit local time gives
// them, and as a WHEN of --since and --until.
TEST_F(KelmlogReading, DatesPast2038) {
  constexpr int64_t k2023 = 1700000000, k2038 = 2147483648, k2040 = 2224713600;  // 2040-07-01 00:00:00 UTC
  for (const char *what : {"2023", "2038", "2040"}) WriteScan(what);
  Sql("update Events set Date = case EventsId when 1 then " + std::to_string(k2023) + " when 2 then " +
      std::to_string(k2038) + " else " + std::to_string(k2040) + " end;");

  const auto events = ShowJson({"--utc"});
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1]["date"], "2038-01-19T03:14:08Z");
  EXPECT_EQ(events[2]["date"], "2040-07-01T00:00:00Z");
  EXPECT_EQ(events[2]["time"], k2040);
  const RunResult text = folder.Run({"show", "--utc"});
  EXPECT_NE(text.out.find("  2040-07-01 00:00:00  "), std::string::npos) << text.out;
  const auto records = ParseCsv(folder.Run({"show", "--utc", "-o", "csv"}).out);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[3][1], "2040-07-01T00:00:00Z");

  std::tm local{};
  ASSERT_TRUE(platform::LocalTimeOf(k2040, &local));
  char expected[32];
  ASSERT_GT(std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S", &local), 0u);
  const RunResult localText = folder.Run({"show"});
  EXPECT_NE(localText.out.find(std::string("  ") + expected + "  "), std::string::npos) << localText.out;
  const auto localJson = ShowJson();
  ASSERT_EQ(localJson.size(), 3u);
  EXPECT_EQ(localJson[2]["date"].get<std::string>().substr(0, 19),
            std::string(expected).replace(10, 1, "T"));

  struct Case {
    std::vector<std::string> filter;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {{"--since", "@2200000000"}, {"2040"}},
      {{"--until", "@2200000000"}, {"2023", "2038"}},
      {{"--since", "@2147483648", "--until", "@2147483648"}, {"2038"}},
      {{"--since", "2040-06-01"}, {"2040"}},  // local time
      {{"--until", "2039-01-01 12:00"}, {"2023", "2038"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.filter[1]);
    std::vector<std::string> shown;
    for (const auto &e : ShowJson(c.filter)) shown.push_back(e["params"][0].get<std::string>());
    EXPECT_EQ(shown, c.shown);
  }
}

// A line break inside a CSV field stays one byte on both builds, and the
// lines of the output end with a line feed.
TEST_F(KelmlogReading, CsvKeepsALineBreakInAFieldAsItIs) {
  WriteScan("two\nlines");
  const RunResult r = folder.Run({"show", "-o", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.rawOut.find('\r'), std::string::npos) << r.rawOut;
  const auto records = ParseCsv(r.rawOut);
  ASSERT_EQ(records.size(), 2u) << r.rawOut;
  EXPECT_EQ(records[1].at(7), "two\nlines|");
}

// Without its lock the library's open says only "Versioncheck failed";
// kelmlog says what is missing.
TEST_F(KelmlogReading, AMissingLockFolderIsNamed) {
  if (fs::exists(folder.path() / "kelmlog.exe")) GTEST_SKIP() << "the Windows lock is a named mutex, in no folder";
  ScopedVariable lockFolder("KELMEVTLOG_LOCK_DIR", Utf8(folder.path() / "no such folder"));
  const RunResult r = folder.Run({"write", "-s", "1", "-t", "1", "-a", "1", "-m", "1", "x"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("the database's cross-process lock cannot be made"), std::string::npos) << r.err;
}

// Without a lock folder of its own the lock lives beside the database, for
// kelmlog's own reader as for the library: a user's --db reads and verifies.
TEST_F(KelmlogReading, ReadsAGivenFileWithTheLockBesideIt) {
  WriteScan("beside");
  ScopedVariable lockFolder("KELMEVTLOG_LOCK_DIR", "");
  for (const auto &command : std::vector<std::vector<std::string>>{{"show"}, {"verify"}, {"stats"}}) {
    const RunResult r = folder.Run(command);
    // verify: intact, but never sealed.
    EXPECT_EQ(r.status, command[0] == "verify" ? 80 : 0) << command[0] << ": " << r.err;
    EXPECT_EQ(r.err.find("cannot load"), std::string::npos) << r.err;
  }
  EXPECT_NE(folder.Run({"show"}).out.find("beside"), std::string::npos);
}

}  // namespace
}  // namespace kelm::test

namespace kelm::test {
namespace {

// verify reports a sound file, and a damaged one with exit 65, changing
// neither.
TEST_F(KelmlogReading, VerifyChecksTheFile) {
  for (int i = 0; i < 3; ++i) WriteScan("x");
  Sql("with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
      "insert into Params (EventId, SortNumber, Value) select 3, 100 + i, printf('%0500d', i) from n;");
  // Sound for the engine; the parameters added outside the library show as
  // a change of their event.
  const RunResult sound = folder.Run({"verify"});
  EXPECT_EQ(sound.status, 81) << sound.err;
  EXPECT_NE(sound.out.find("changed: event 3 of "), std::string::npos) << sound.out;
  EXPECT_NE(sound.out.find("version      4 (the library's own)"), std::string::npos) << sound.out;
  EXPECT_NE(sound.out.find("integrity    ok"), std::string::npos) << sound.out;

  // Pages near the end, where the parameters lie, overwritten.
  const auto size = fs::file_size(folder.db());
  {
    std::fstream file(folder.db(), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(size - 40000));
    const std::string junk(20000, '\x5a');
    file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  const std::string before = FileBytes(folder.db());
  const RunResult damaged = folder.Run({"verify"});
  EXPECT_EQ(damaged.status, 65) << damaged.out << damaged.err;
  EXPECT_EQ(damaged.out.find("integrity    ok"), std::string::npos) << damaged.out;
  EXPECT_EQ(FileBytes(folder.db()), before);
  EXPECT_FALSE(fs::exists(Utf8(folder.db()) + ".0"));
}

}  // namespace
}  // namespace kelm::test
