// kelmlog seal init and verify: a log that the library wrote and sealed,
// each kind of tampering made on a copy of it with the SQLite engine (or
// through the library's own SQL), named by verify with its state and exit
// status; and the library's own ways of removing events, a restart and
// several writers at once, which must verify clean.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdarg>
#include <regex>
#include <set>

#include "chain/record.h"
#include "kelmlog/host/host.h"
#include "kelmlog_folder.h"
#include "support/direct_sqlite.h"

namespace kelm::test {
namespace {

using Json = nlohmann::json;

constexpr int kIntact = 0, kUnsealedTail = 80, kTampered = 81, kCannotTell = 82;

int32_t WriteBulkEvent(const ExportTable &api, EvtLogContext *c, ...) {
  va_list args;
  va_start(args, c);
  const int32_t r = api.writeEvent2(c, 0, 1, 1, 1, args);
  va_end(args);
  return r;
}

// The kinds of the findings of verify's JSON, with the events they name.
std::multiset<std::string> Kinds(const Json &report) {
  std::multiset<std::string> kinds;
  for (const auto &f : report["findings"]) kinds.insert(f["kind"].get<std::string>());
  return kinds;
}

bool NamesEvent(const Json &report, const std::string &kind, int64_t id) {
  for (const auto &f : report["findings"])
    if (f["kind"] == kind && f["event_id"] == id) return true;
  return false;
}

const std::set<std::string> kTamperingKinds = {"changed",      "removed",      "inserted",   "out-of-order",
                                               "chain-edited", "seal-invalid", "rolled-back"};

class KelmlogVerify : public KelmlogCase {
 protected:
  void WriteScan(const std::string &what, bool async = false) {
    std::vector<std::string> args = {"-s", "1", "-t", "1", "-a", "1", "-m", "1", what};
    if (async) args.insert(args.begin(), "--async");
    Write(args);
  }

  // seal init on the folder's database; the verification key it printed.
  std::string SealInit() {
    const RunResult r = folder.Run({"seal", "init"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::smatch key;
    EXPECT_TRUE(std::regex_search(r.out, key, std::regex("\\b[0-9a-f]{64}\\b"))) << r.out;
    return key.empty() ? std::string() : key[0].str();
  }

  // COUNT events through one context of this process: synchronous, each in
  // a transaction of its own, or through the writer, in a batch or two.
  void WriteMany(int count, bool async) {
    kelmlog::GlobalOptions global{Utf8(folder.db()), Utf8(folder.ini()), Utf8(folder.path())};
    kelmlog::Host host(global);
    auto log = host.OpenForWriting(1, async);
    for (int i = 0; i < count; ++i)
      ASSERT_EQ(WriteBulkEvent(host.library().api(), log->context(), reinterpret_cast<const KELM_WCHAR *>(u"bulk")),
                EDBERR_OK);
  }

  int64_t Number(const fs::path &db, const std::string &sql) {
    DirectSqlite sqlite(SqliteLibrary(), db.u16string());
    DirectSqlite::Rows rows;
    EXPECT_TRUE(sqlite.Run(sql, &rows)) << sql << ": " << sqlite.error();
    return rows.empty() || rows[0].empty() ? -1 : std::stoll(rows[0][0]);
  }

  std::u16string SqliteLibrary() const { return (folder.path() / platform::SqliteLibraryFileName()).u16string(); }

  // verify --json of a database (with the key, when one is given): its
  // report, the exit status beside it.
  Json Verify(const fs::path &db, const std::string &key, int *status) {
    std::vector<std::string> args = {"--db", Utf8(db), "--ini", Utf8(folder.ini()), "verify", "--json"};
    if (!key.empty()) args.insert(args.end(), {"--key", key});
    const RunResult r = folder.RunBare(args);
    *status = r.status;
    const auto lines = Lines(r.out);
    EXPECT_EQ(lines.size(), 1u) << r.out << r.err;
    if (lines.size() != 1) return Json::object();
    Json report = Json::parse(lines[0], nullptr, false);
    EXPECT_FALSE(report.is_discarded()) << lines[0];
    EXPECT_EQ(report.value("exit_status", -1), r.status) << lines[0];
    return report;
  }

  // Neither tampering nor doubt: intact, or intact with an unsealed tail.
  void ExpectClean(const std::string &key) {
    int status = -1;
    const Json report = Verify(folder.db(), key, &status);
    EXPECT_TRUE(status == kIntact || status == kUnsealedTail) << report.dump(1);
    for (const std::string &kind : Kinds(report)) EXPECT_FALSE(kTamperingKinds.count(kind)) << report.dump(1);
    EXPECT_TRUE(report["seals_checked"].get<bool>()) << report.dump(1);
  }
};

// What the tampering table starts from: four events written before the
// seals (without a key, still linked), a copy of the file then (the "older
// copy"), seal init, a fifth event whose write makes seal 1, a batch of a
// thousand events, the thousand writes that make seal 2, and two events
// after the last seal.
struct SealedFixture {
  std::string key;
  fs::path olderCopy;
  int64_t newest = 0;
};

// One tampering: what it does to a copy of the sealed log (SQL run by the
// engine on the copy, or a step of its own), and what verify must say: its
// exit status and a finding of the kind given, of this event when one is
// named.
struct Tampering {
  const char *name;
  std::string sql;                                     // on the copy; empty when `step` does it
  std::function<void(const fs::path &copy)> step;      // instead of, or after, the SQL
  int status;
  std::set<std::string> kinds;                         // one of these kinds must be named
  int64_t eventId;                                     // 0: any event, or none
};

TEST_F(KelmlogVerify, NamesEachTamperingOfASealedLog) {
  SealedFixture f;
  for (int i = 1; i <= 4; ++i) WriteScan("before the key " + std::to_string(i), i % 2 == 0);
  f.olderCopy = folder.path() / "older.db";
  fs::copy_file(folder.db(), f.olderCopy);
  f.key = SealInit();
  ASSERT_EQ(f.key.size(), 64u);
  WriteScan("fifth");
  ASSERT_EQ(Number(folder.db(), "select count(*) from EventChain where Kind = 4;"), 1);
  WriteMany(1000, true);
  WriteMany(1000, false);
  ASSERT_EQ(Number(folder.db(), "select count(*) from EventChain where Kind = 4;"), 2);
  WriteScan("after the last seal 1");
  WriteScan("after the last seal 2", true);
  f.newest = Number(folder.db(), "select max(EventsId) from Events;");

  // The log as the library left it.
  int status = -1;
  const Json clean = Verify(folder.db(), f.key, &status);
  EXPECT_EQ(status, kUnsealedTail) << clean.dump(1);
  EXPECT_EQ(clean["state"], "unsealed-tail");
  EXPECT_TRUE(clean["findings"].empty()) << clean.dump(1);
  EXPECT_EQ(clean["last_seal"]["number"], 2);
  const int64_t lastSealed = clean["last_seal"]["event_id"].get<int64_t>();
  EXPECT_GE(lastSealed, 1000);
  EXPECT_LE(lastSealed, f.newest - 2);
  EXPECT_EQ(clean["unsealed"]["events"], f.newest - lastSealed);
  EXPECT_EQ(clean["events"], f.newest);

  const fs::path keyFile = fs::path(Utf8(folder.db()) + "-sealkey");
  const std::vector<Tampering> table = {
      {"a parameter changed", "update Params set Value = 'nothing found' where EventId = 3;", {}, kTampered,
       {"changed"}, 3},
      {"a date changed", "update Events set Date = Date - 3600 where EventsId = 1000;", {}, kTampered, {"changed"},
       1000},
      {"a type changed", "update Events set Type = 9 where EventsId = 2;", {}, kTampered, {"changed"}, 2},
      {"a middle event deleted", "delete from Events where EventsId = 500;", {}, kTampered, {"removed"}, 500},
      {"the newest event deleted", "delete from Events where EventsId = (select max(EventsId) from Events);", {},
       kTampered, {"removed"}, f.newest},
      {"a sealed event deleted with its chain record",
       "delete from EventChain where Kind = 2 and EventId = 4; delete from Events where EventsId = 4;", {},
       kTampered, {"chain-edited", "removed", "seal-invalid"}, 0},
      {"an event inserted where the rules removed one", "",
       [&](const fs::path &copy) {
         const RunResult removed = folder.RunBare({"--db", Utf8(copy), "--ini", Utf8(folder.ini()), "remove", "700"});
         ASSERT_EQ(removed.status, 0) << removed.err;
         DirectSqlite sqlite(SqliteLibrary(), copy.u16string());
         ASSERT_TRUE(sqlite.Run("insert into Events (EventsId, SourceId, TypeId, Type, Date, Msg) select 700, "
                                "SourceId, TypeId, Type, Date, Msg from Events where EventsId = 699;"))
             << sqlite.error();
       },
       kTampered, {"inserted"}, 700},
      {"two events swapped",
       "update Events set Date = case EventsId when 2 then (select Date from Events where EventsId = 3) "
       "else (select Date from Events where EventsId = 2) end, Type = case EventsId when 2 then (select Type from "
       "Events where EventsId = 3) else (select Type from Events where EventsId = 2) end where EventsId in (2, 3); "
       "update Params set EventId = -EventId where EventId in (2, 3); "
       "update Params set EventId = 5 - (-EventId) where EventId in (-2, -3);",
       {}, kTampered, {"changed", "out-of-order"}, 2},
      {"the chain's link edited", "update EventChain set Link = '00' || substr(Link, 3) where Seq = 3;", {},
       kTampered, {"chain-edited"}, 0},
      {"a seal's number edited",
       "update EventChain set Detail = replace(Detail, 'number=2;', 'number=7;') where Kind = 4;", {}, kTampered,
       {"chain-edited"}, 0},
      {"a seal removed", "delete from EventChain where Seq = (select max(Seq) from EventChain where Kind = 4);", {},
       kTampered, {"chain-edited", "rolled-back"}, 0},
      {"a seal's MAC replaced",
       "update EventChain set Mac = (select Link from EventChain where Seq = 1) where Seq = (select min(Seq) from "
       "EventChain where Kind = 4);",
       {}, kTampered, {"seal-invalid"}, 0},
      {"the whole file replaced by an older copy", "",
       [&](const fs::path &copy) {
         fs::remove(copy);
         fs::copy_file(f.olderCopy, copy);
       },
       kTampered, {"rolled-back"}, 0},
  };
  int n = 0;
  for (const Tampering &t : table) {
    SCOPED_TRACE(t.name);
    const fs::path copy = folder.path() / ("case" + std::to_string(++n) + ".db");
    fs::copy_file(folder.db(), copy);
    fs::copy_file(keyFile, fs::path(Utf8(copy) + "-sealkey"));
    if (!t.sql.empty()) {
      DirectSqlite sqlite(SqliteLibrary(), copy.u16string());
      ASSERT_TRUE(sqlite.Run(t.sql)) << sqlite.error();
    }
    if (t.step) t.step(copy);
    const Json report = Verify(copy, f.key, &status);
    EXPECT_EQ(status, t.status) << report.dump(1);
    EXPECT_EQ(report["state"], "tampered") << report.dump(1);
    bool named = false;
    for (const auto &finding : report["findings"])
      named = named || (t.kinds.count(finding["kind"].get<std::string>()) &&
                        (t.eventId == 0 || finding["event_id"] == t.eventId));
    EXPECT_TRUE(named) << report.dump(1);
  }

  // A delete through the library's own SQL is as much outside its rules.
  const RunResult deleted = folder.Run({"query", "--write", "delete from Events where EventsId = 42;"});
  ASSERT_EQ(deleted.status, 0) << deleted.err;
  const RunResult text = folder.Run({"verify", "--key", f.key});
  EXPECT_EQ(text.status, kTampered) << text.out << text.err;
  EXPECT_NE(text.out.find("state        TAMPERED"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("removed: event 42 of "), std::string::npos) << text.out;
}

// What verify cannot decide: a wrong key, a file without a chain, an event
// that a writer without the chain added after the newest linked one.
TEST_F(KelmlogVerify, SaysWhatItCannotTell) {
  WriteScan("one");
  const std::string key = SealInit();
  WriteScan("two");
  int status = -1;
  std::string wrong = key;
  wrong[0] = wrong[0] == '0' ? '1' : '0';
  Json report = Verify(folder.db(), wrong, &status);
  EXPECT_EQ(status, kCannotTell) << report.dump(1);
  EXPECT_EQ(report["state"], "cannot-tell");
  EXPECT_EQ(Kinds(report).count("wrong-key"), 1u) << report.dump(1);
  EXPECT_FALSE(report["seals_checked"].get<bool>());

  Sql("insert into Events (SourceId, TypeId, Type, Date, Msg) select SourceId, TypeId, Type, Date, Msg from Events "
      "where EventsId = 2;");
  report = Verify(folder.db(), key, &status);
  EXPECT_EQ(status, kCannotTell) << report.dump(1);
  EXPECT_TRUE(NamesEvent(report, "unchained", 3)) << report.dump(1);

  Sql("drop table EventChain;");
  report = Verify(folder.db(), key, &status);
  EXPECT_NE(status, kIntact) << report.dump(1);
  EXPECT_NE(status, kUnsealedTail) << report.dump(1);
}

// Without the key the chain is checked, never the seals: at best an
// unsealed tail, and a tampering still shows.
TEST_F(KelmlogVerify, WithoutTheKeyTheChainAlone) {
  WriteScan("one");
  SealInit();
  WriteScan("two");
  int status = -1;
  Json report = Verify(folder.db(), "", &status);
  EXPECT_EQ(status, kUnsealedTail) << report.dump(1);
  EXPECT_FALSE(report["seals_checked"].get<bool>());
  EXPECT_FALSE(report["key_given"].get<bool>());
  EXPECT_EQ(report["last_seal"]["number"], 1) << report.dump(1);
  const RunResult text = folder.Run({"verify"});
  EXPECT_EQ(text.status, kUnsealedTail);
  EXPECT_NE(text.out.find("integrity    ok"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("not checked: no key given"), std::string::npos) << text.out;

  Sql("update Params set Value = 'x' where EventId = 1;");
  report = Verify(folder.db(), "", &status);
  EXPECT_EQ(status, kTampered) << report.dump(1);
  EXPECT_TRUE(NamesEvent(report, "changed", 1)) << report.dump(1);
}

// seal init prints the key once, keeps only the next one beside the
// database, and refuses to replace it unless asked.
TEST_F(KelmlogVerify, SealInitMakesTheKeyOnce) {
  WriteScan("one");
  const RunResult first = folder.Run({"seal", "init"});
  ASSERT_EQ(first.status, 0) << first.err;
  std::smatch key;
  ASSERT_TRUE(std::regex_search(first.out, key, std::regex("\\b[0-9a-f]{64}\\b"))) << first.out;
  EXPECT_NE(first.out.find("not stored here"), std::string::npos) << first.out;
  const fs::path keyFile = fs::path(Utf8(folder.db()) + "-sealkey");
  ASSERT_TRUE(fs::exists(keyFile));
  EXPECT_EQ(ReadText(keyFile).find(key[0].str()), std::string::npos) << "the key file holds the first key";

  const RunResult again = folder.Run({"seal", "init"});
  EXPECT_EQ(again.status, 73) << again.err;
  EXPECT_NE(again.err.find("sealed already"), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("--force"), std::string::npos) << again.err;
  EXPECT_TRUE(again.out.empty()) << again.out;

  // The key file gone, the seals still in the chain: still sealed.
  WriteScan("two");
  fs::remove(keyFile);
  EXPECT_EQ(folder.Run({"seal", "init"}).status, 73);

  const RunResult forced = folder.Run({"seal", "init", "--force"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_NE(forced.out.find("replaces the earlier one"), std::string::npos) << forced.out;
  std::smatch second;
  ASSERT_TRUE(std::regex_search(forced.out, second, std::regex("\\b[0-9a-f]{64}\\b"))) << forced.out;
  EXPECT_NE(second[0].str(), key[0].str());

  // The output kept whole is a key file for verify. The earlier seals are
  // still proven by the earlier key, and a new key is no tampering.
  std::ofstream(folder.path() / "operator.key", std::ios::binary) << forced.out;
  WriteScan("three");
  const RunResult withFile = folder.Run({"verify", "--key-file", Utf8(folder.path() / "operator.key")});
  EXPECT_TRUE(withFile.status == kUnsealedTail || withFile.status == kCannotTell) << withFile.out;
  const RunResult earlier = folder.Run({"verify", "--key", key[0].str()});
  EXPECT_EQ(earlier.status, kUnsealedTail) << earlier.out;
  EXPECT_NE(earlier.out.find("seals        checked with the key given"), std::string::npos) << earlier.out;

  const RunResult missing = folder.Run({"verify", "--key-file", Utf8(folder.path() / "no such.key")});
  EXPECT_EQ(missing.status, 66) << missing.err;
  std::ofstream(folder.path() / "empty.key", std::ios::binary) << "no key here\n";
  EXPECT_EQ(folder.Run({"verify", "--key-file", Utf8(folder.path() / "empty.key")}).status, 65);
  for (const std::string &bad : {std::string("abc"), std::string(64, 'g'), std::string(66, 'a')}) {
    const RunResult r = folder.Run({"verify", "--key", bad});
    EXPECT_EQ(r.status, 64) << bad << r.err;
  }
  EXPECT_EQ(folder.Run({"verify", "--key", key[0].str(), "--key-file", "x"}).status, 64);
}

// The library's own removals, a restart and several writers at once leave
// a log that verifies clean, the removals named as the rules'.
TEST_F(KelmlogVerify, TheLibrarysOwnWaysVerifyClean) {
  WriteScan("one");
  const std::string key = SealInit();
  for (int i = 2; i <= 6; ++i) WriteScan("event " + std::to_string(i), i % 3 == 0);
  // A parameter that reads as a number, stored as text.
  Write({"-s", "1", "-t", "2", "-a", "3", "-m", "10", "C:\\a.zip", "bin\\x", "48213"});
  Write({"--async", "-s", "1", "-t", "2", "-a", "3", "-m", "10", "C:\\b.zip", "-7", "0"});
  ExpectClean(key);

  // "remove events:" and the compaction after it.
  ASSERT_EQ(folder.Run({"remove", "2", "5"}).status, 0);
  int status = -1;
  Json report = Verify(folder.db(), key, &status);
  EXPECT_TRUE(NamesEvent(report, "removed-by-rule", 2)) << report.dump(1);
  EXPECT_TRUE(NamesEvent(report, "removed-by-rule", 5)) << report.dump(1);
  ExpectClean(key);

  // remove --before: by the same rule, in pages.
  const RunResult before = folder.Run({"remove", "--before", "+1m"});
  ASSERT_EQ(before.status, 0) << before.err;
  EXPECT_EQ(Number(folder.db(), "select count(*) from Events;"), 0);
  ExpectClean(key);
  WriteScan("after the removal");

  // The count limit at work, by writes and by check-limits.
  folder.WriteIni("[EVENTLOG]\r\nLimitEventLogDatabase=2\r\nMaxCountOfEventLogEntries=4\r\n");
  for (int i = 0; i < 3; ++i) WriteScan("counted " + std::to_string(i), i == 1);
  ASSERT_EQ(folder.Run({"check-limits"}).status, 0);
  EXPECT_LE(Number(folder.db(), "select count(*) from Events;"), 4);
  ExpectClean(key);

  // The age limit: with an age of 0 days every event written so far is
  // old enough.
  folder.WriteIni("[EVENTLOG]\r\nLimitEventLogDatabase=1\r\nMaxAgeOfEventLogEntries=0\r\n");
  ASSERT_EQ(folder.Run({"check-limits"}).status, 0);
  EXPECT_EQ(Number(folder.db(), "select count(*) from Events;"), 0);
  folder.WriteIni("");
  ExpectClean(key);

  // A restart of each kind of writer, and several processes at once.
  WriteScan("after the restart");
  WriteScan("after the restart, through the writer", true);
  std::vector<std::unique_ptr<ChildProcess>> writers;
  for (int i = 0; i < 6; ++i) {
    std::vector<std::string> args = {"write", "-s", "1", "-t", "1", "-a", "1", "-m", "1", "at once"};
    if (i % 2) args.insert(args.begin() + 1, "--async");
    writers.push_back(folder.Start(args, folder.Output("writer" + std::to_string(i) + ".out")));
  }
  for (auto &writer : writers) EXPECT_EQ(writer->Wait(), 0);
  EXPECT_EQ(Number(folder.db(), "select count(*) from Events;"), 8);
  ExpectClean(key);
}

}  // namespace
}  // namespace kelm::test
