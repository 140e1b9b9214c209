// kelmlog forward against receivers of the test's own on the loopback
// address (UDP, TCP) and local datagram sockets standing in for /dev/log and
// the journal's socket: what arrives read back as a receiver reads it, and
// runs one after another going on from the cursor without missing or
// repeating an event, across deletions, reused ids, compaction, an emptied
// table, a replaced file and a receiver that is away.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <regex>

#include "kelmlog_folder.h"
#include "kelmlog/platform/socket.h"
#include "support/environment.h"
#include "support/receiving_socket.h"

namespace kelm::test {
namespace {

using Json = nlohmann::json;
using Texts = std::vector<std::string>;

constexpr const char *kNoLocalSockets = "Windows has no local datagram sockets (no /dev/log, no journal)";

struct SyslogRecord {
  int pri = -1;
  std::string stamp, host, app, procId, msgId, sdId, text;
  std::map<std::string, std::string> params;
};

// An RFC 5424 message with one SD-ELEMENT and a UTF-8 MSG after its BOM.
std::optional<SyslogRecord> ParseSyslog(const std::string &m) {
  SyslogRecord r;
  try {
    if (m.at(0) != '<') return std::nullopt;
    const size_t close = m.find('>');
    r.pri = std::stoi(m.substr(1, close - 1));
    if (m.compare(close + 1, 2, "1 ") != 0) return std::nullopt;
    size_t at = close + 3;
    for (std::string *field : {&r.stamp, &r.host, &r.app, &r.procId, &r.msgId}) {
      const size_t space = m.find(' ', at);
      if (space == std::string::npos || space == at) return std::nullopt;
      *field = m.substr(at, space - at);
      at = space + 1;
    }
    if (m.at(at++) != '[') return std::nullopt;
    const size_t end = m.find_first_of(" ]", at);
    r.sdId = m.substr(at, end - at);
    at = end;
    while (m.at(at) == ' ') {
      const size_t eq = m.find('=', ++at);
      const std::string name = m.substr(at, eq - at);
      at = eq + 1;
      if (m.at(at++) != '"') return std::nullopt;
      std::string value;
      while (m.at(at) != '"') {
        if (m.at(at) == '\\') ++at;
        value += m.at(at++);
      }
      ++at;
      r.params[name] = value;
    }
    if (m.at(at++) != ']' || m.compare(at, 4, " \xEF\xBB\xBF") != 0) return std::nullopt;
    r.text = m.substr(at + 4);
  } catch (const std::exception &) {
    return std::nullopt;
  }
  return r;
}

// The fields of a journal entry of the native protocol.
std::map<std::string, std::string> ParseJournal(const std::string &d) {
  std::map<std::string, std::string> fields;
  size_t at = 0;
  while (at < d.size()) {
    const size_t end = d.find_first_of("=\n", at);
    if (end == std::string::npos) return {{"BAD", d.substr(at)}};
    const std::string key = d.substr(at, end - at);
    if (d[end] == '=') {
      const size_t nl = d.find('\n', end);
      fields[key] = d.substr(end + 1, nl - end - 1);
      at = nl + 1;
      continue;
    }
    if (end + 9 > d.size()) return {{"BAD", key}};
    uint64_t size = 0;
    for (int i = 0; i < 8; ++i) size |= static_cast<uint64_t>(static_cast<unsigned char>(d[end + 1 + i])) << (8 * i);
    fields[key] = d.substr(end + 9, size);
    at = end + 9 + size;
    if (at >= d.size() || d[at] != '\n') return {{"BAD", key}};
    ++at;
  }
  return fields;
}

uint16_t FreePort() { return ReceivingSocket::ListenTcp({platform::kLoopback, 0}).LocalPort(); }

// A receiver of the test's own; it takes what comes when asked.
class Receiver {
 public:
  enum Kind { kUdp, kTcp, kSyslog, kJournal };

  // v6: on ::1 instead of 127.0.0.1.
  Receiver(Kind kind, const fs::path &folder, uint16_t port = 0, bool v6 = false) : kind_(kind), v6_(v6) {
    const platform::NetAddress at = v6 ? platform::Loopback6(port) : platform::NetAddress{platform::kLoopback, port};
    if (kind == kUdp) socket_ = ReceivingSocket::BindUdp(at);
    if (kind == kTcp) socket_ = ReceivingSocket::ListenTcp(at);
    if (kind == kSyslog || kind == kJournal) {
      path_ = folder / (kind == kSyslog ? "log.socket" : "journal.socket");
      socket_ = ReceivingSocket::BindLocalDatagram(path_.u16string().c_str());
    }
    EXPECT_TRUE(socket_.ok()) << ReceivingSocket::LastError();
    port_ = socket_.LocalPort();
  }
  ~Receiver() {
    socket_.Close();
    std::error_code ec;
    if (!path_.empty()) fs::remove(path_, ec);
  }

  uint16_t port() const { return port_; }
  std::vector<std::string> Target() const {
    if (kind_ == kSyslog || kind_ == kJournal) return {"--to", kind_ == kSyslog ? "syslog" : "journal", "--socket", Utf8(path_)};
    return {"--to", TargetAt(v6_ ? "[::1]" : "127.0.0.1")};
  }
  // The --to of the receiver under another name of its host.
  std::string TargetAt(const std::string &host) const {
    return std::string(kind_ == kTcp ? "tcp" : "udp") + ":" + host + ":" + std::to_string(port_);
  }

  // Everything that has come so far: datagrams, or octet-counted frames.
  const std::vector<std::string> &Take() {
    if (kind_ != kTcp) {
      std::string datagram;
      while (socket_.Receive(datagram, 50)) messages_.push_back(std::exchange(datagram, {}));
      return messages_;
    }
    for (ReceivingSocket c = socket_.Accept(50); c.ok(); c = socket_.Accept(0)) connections_.emplace_back(std::move(c), std::string());
    for (auto &[connection, bytes] : connections_) {
      while (connection.Receive(bytes, 50)) {
      }
      Frames(bytes);
    }
    return messages_;
  }
  // Waits until count messages have come, and takes any more there are. For
  // a sender that has ended: all it sent is in the socket's queue by then,
  // so any message it should not have sent is among them.
  const std::vector<std::string> &Await(size_t count) {
    EXPECT_TRUE(Eventually([&] { return Take().size() >= count; })) << Take().size() << " of " << count;
    return Take();
  }
  // Takes out the first message that is(message) holds for; none when none
  // has come.
  std::optional<std::string> TakeOut(const std::function<bool(const std::string &)> &is) {
    Take();
    const auto at = std::find_if(messages_.begin(), messages_.end(), is);
    if (at == messages_.end()) return std::nullopt;
    std::string taken = std::move(*at);
    messages_.erase(at);
    return taken;
  }
  // Drops the connections of a TCP receiver, as a receiver that restarts.
  void DropConnections() {
    Take();
    connections_.clear();
  }

 private:
  void Frames(std::string &bytes) {
    for (;;) {
      const size_t space = bytes.find(' ');
      if (space == std::string::npos) return;
      const std::string length = bytes.substr(0, space);
      if (length.empty() || length.find_first_not_of("0123456789") != std::string::npos) {
        messages_.push_back("not a frame: " + bytes);
        bytes.clear();
        return;
      }
      const size_t size = std::stoul(length);
      if (bytes.size() < space + 1 + size) return;
      messages_.push_back(bytes.substr(space + 1, size));
      bytes.erase(0, space + 1 + size);
    }
  }

  Kind kind_;
  bool v6_ = false;
  ReceivingSocket socket_;
  fs::path path_;
  uint16_t port_ = 0;
  std::vector<std::pair<ReceivingSocket, std::string>> connections_;
  std::vector<std::string> messages_;
};

class Forward : public KelmlogCase {
 protected:
  void WriteScan(const std::string &what) { Write({"-s", "1", "-t", "1", "-a", "1", "-m", "1", what}); }

  // forward --once to the receiver, with more options.
  // forward --once --to the target, with more options.
  RunResult OnceTo(const std::string &to, const std::vector<std::string> &more = {}) {
    std::vector<std::string> args = {"forward", "--once", "--to", to};
    args.insert(args.end(), more.begin(), more.end());
    return folder.Run(args);
  }
  RunResult Once(const Receiver &to, const std::vector<std::string> &more = {}) {
    std::vector<std::string> args = {"forward", "--once"};
    for (const auto &list : {to.Target(), more}) args.insert(args.end(), list.begin(), list.end());
    return folder.Run(args);
  }
  void ForwardOnce(const Receiver &to, const std::vector<std::string> &more = {}) {
    const RunResult r = Once(to, more);
    EXPECT_EQ(r.status, 0) << r.err;
  }

  // The first parameter of each message (the insert of WriteScan).
  static Texts Inserts(const std::vector<std::string> &messages) {
    Texts inserts;
    for (const std::string &m : messages) inserts.push_back(Insert(m));
    return inserts;
  }
  static std::string Insert(const std::string &message) {
    auto record = ParseSyslog(message);
    return record ? record->params["param1"] : "not RFC 5424: " + message;
  }

  // For a forward that keeps running: waits until count messages have come,
  // then writes a marker event and waits until it has come and the cursor
  // file holds it. Whatever the forward would send of the events before the
  // marker, it has sent before it. The marker is taken out of what the
  // receiver holds (once: a marker sent twice stays, as any event sent
  // twice).
  Texts AwaitWhileRunning(Receiver &receiver, size_t count) {
    receiver.Await(count);
    const std::string marker = "marker " + std::to_string(++markers_);
    WriteScan(marker);
    const auto isMarker = [&](const std::string &m) { return Insert(m) == marker; };
    std::optional<std::string> came;
    EXPECT_TRUE(Eventually([&] { return (came = receiver.TakeOut(isMarker)).has_value(); })) << marker << " never came";
    if (came) {
      const std::string line = "\nevent " + ParseSyslog(*came)->params["id"] + " ";
      EXPECT_TRUE(Eventually([&] { return CursorText().find(line) != std::string::npos; })) << CursorText();
    }
    return Inserts(receiver.Await(count));
  }
  // The default cursor file beside the database (of the one target).
  std::string CursorText() const {
    std::string text;
    for (const auto &entry : fs::directory_iterator(folder.db().parent_path()))
      if (entry.path().extension() == ".cursor") text += ReadText(entry.path());
    return text;
  }
  // Waits until kelmlog's warnings of the background run say "trying
  // again" the given number of times: it has found the receiver away.
  void AwaitTryingAgain(size_t times) {
    const auto said = [&] {
      const std::string err = ReadText(folder.Output("background.err"));
      size_t n = 0;
      for (size_t at = err.find("trying again"); at != std::string::npos; at = err.find("trying again", at + 1)) ++n;
      return n;
    };
    EXPECT_TRUE(Eventually([&] { return said() >= times; })) << ReadText(folder.Output("background.err"));
  }

 private:
  int markers_ = 0;
};

// How often text is in what.
size_t Occurrences(const std::string &what, const std::string &text) {
  size_t n = 0;
  for (size_t at = what.find(text); at != std::string::npos; at = what.find(text, at + 1)) ++n;
  return n;
}

// The cursor files beside the database, by name.
std::vector<std::string> CursorFiles(const fs::path &folder) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".cursor") names.push_back(Utf8(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

int Severity(int type) { return type <= 0 ? 5 : type == 1 ? 6 : type == 2 ? 4 : 3; }

// Each event as show -o json --utc has it, in RFC 5424 over each transport
// (TCP with local0 as the facility).
TEST_F(Forward, EachEventGoesAsRfc5424) {
  WriteScan("a b\"c]d\\e");
  Write({"-s", "1", "-t", "3", "-a", "2", "-m", "3", "Trojan.Agent", "C:\\x.exe"});
  Write({"-s", "2", "-t", "2", "-a", "1", "-m", "2", "admin"});
  WriteScan("line\nbreak \xC3\xA9");
  const std::vector<Json> events = ShowJson({"--utc"});
  ASSERT_EQ(events.size(), 4u);
  for (const Receiver::Kind kind : {Receiver::kUdp, Receiver::kTcp, Receiver::kSyslog}) {
    if (kind == Receiver::kSyslog && !platform::LocalDatagramSocketsSupported()) {
      std::cout << "[  SKIPPED ] the local syslog socket: " << kNoLocalSockets << "\n";
      continue;
    }
    SCOPED_TRACE(kind);
    Receiver receiver(kind, folder.path());
    const int facility = kind == Receiver::kTcp ? 16 : 1;
    ForwardOnce(receiver, {"--oldest", "--facility", kind == Receiver::kTcp ? "local0" : "user"});
    const auto &messages = receiver.Await(4);
    ASSERT_EQ(messages.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      const Json &e = events[i];
      auto r = ParseSyslog(messages[i]);
      ASSERT_TRUE(r) << messages[i];
      EXPECT_EQ(r->pri, facility * 8 + Severity(e["type"].get<int>()));
      EXPECT_EQ(r->stamp, e["date"].get<std::string>());
      EXPECT_FALSE(r->host.empty());
      for (char c : r->host) EXPECT_TRUE(c >= 33 && c <= 126) << r->host;
      EXPECT_EQ(r->app, e["source_name"].is_string() ? e["source_name"].get<std::string>() : "kelmlog");
      EXPECT_EQ(r->procId, "-");
      EXPECT_EQ(r->msgId, std::to_string(e["message"].get<int>()));
      EXPECT_EQ(r->sdId, "kelm@32473");
      EXPECT_EQ(r->params["id"], std::to_string(e["id"].get<int64_t>()));
      EXPECT_EQ(r->params["source"], std::to_string(e["source"].get<int>()));
      EXPECT_EQ(r->params["type"], std::to_string(e["type"].get<int>()));
      EXPECT_EQ(r->params["action"], std::to_string(e["action"].get<int>()));
      EXPECT_EQ(r->params["message"], std::to_string(e["message"].get<int>()));
      for (size_t p = 0; p < e["params"].size(); ++p)
        EXPECT_EQ(r->params["param" + std::to_string(p + 1)], e["params"][p].get<std::string>());
      EXPECT_EQ(r->text, e["text"].get<std::string>());
    }
  }
}

// Runs one after another, each sending what is new since the one before.
TEST_F(Forward, GoesOnFromItsCursorNeverMissingOrRepeating) {
  Receiver receiver(Receiver::kUdp, folder.path());
  WriteScan("a");
  WriteScan("b");
  ForwardOnce(receiver, {"--oldest"});
  EXPECT_EQ(Inserts(receiver.Await(2)), (Texts{"a", "b"}));
  WriteScan("c");
  ForwardOnce(receiver);
  ForwardOnce(receiver);  // nothing new
  EXPECT_EQ(Inserts(receiver.Await(3)), (Texts{"a", "b", "c"}));

  // The newest removed (the file compacted), its id given again.
  ASSERT_EQ(folder.Run({"remove", "3"}).status, 0);
  WriteScan("d");
  ForwardOnce(receiver);
  EXPECT_EQ(Inserts(receiver.Await(4)), (Texts{"a", "b", "c", "d"}));

  // The oldest removed.
  ASSERT_EQ(folder.Run({"remove", "1"}).status, 0);
  WriteScan("e");
  ForwardOnce(receiver);
  EXPECT_EQ(Inserts(receiver.Await(5)), (Texts{"a", "b", "c", "d", "e"}));

  // The age limit empties the table: none of the cursor's events is left,
  // and the new ones start again at id 1.
  Sql("update Events set Date = 1000 + EventsId;");
  folder.WriteIni("[EVENTLOG]\r\nLimitEventLogDatabase=1\r\nMaxAgeOfEventLogEntries=30\r\n");
  ASSERT_EQ(folder.Run({"check-limits"}).status, 0);
  folder.WriteIni("");
  WriteScan("h");
  WriteScan("i");
  ForwardOnce(receiver);
  EXPECT_EQ(Inserts(receiver.Await(7)), (Texts{"a", "b", "c", "d", "e", "h", "i"}));

  // The file replaced by a copy with its newest event changed and one more.
  const fs::path copy = folder.path() / "copy.db";
  fs::copy_file(folder.db(), copy);
  const auto onCopy = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--db", Utf8(copy), "--ini", Utf8(folder.ini())});
    ASSERT_EQ(folder.RunBare(args).status, 0);
  };
  onCopy({"remove", "2"});
  onCopy({"write", "-s", "1", "-t", "1", "-a", "1", "-m", "1", "j"});
  onCopy({"write", "-s", "1", "-t", "1", "-a", "1", "-m", "1", "k"});
  fs::rename(copy, folder.db());
  ForwardOnce(receiver);
  EXPECT_EQ(Inserts(receiver.Await(9)), (Texts{"a", "b", "c", "d", "e", "h", "i", "j", "k"}));
}

// A long catch-up (more events than the follower and the cursor hold one by
// one), then the newest 15,000 deleted and their ids given again: every
// event once, in order, and afterwards only the new ones.
TEST_F(Forward, ALongCatchUpAndTheNewestThousandsDeleted) {
  constexpr int kEvents = 25000;
  WriteScan("1");
  Sql("with recursive n(i) as (select 2 union all select i + 1 from n where i < " + std::to_string(kEvents) +
      ") insert into Events (EventsId, SourceId, TypeId, Type, Date, Msg) select i, 1, "
      "(select TypeId from Events where EventsId = 1), 1, 1700000000 + i, 1 from n;");
  Sql("insert into Params (EventId, SortNumber, Value) select EventsId, 0, EventsId from Events where EventsId > 1;");
  // Old dates: below what the cursor holds one by one, an event dated less
  // than a minute before the last round would be sent again (it might have
  // been stored late).
  Sql("update Events set Date = 1700000001 where EventsId = 1;");
  Receiver receiver(Receiver::kTcp, folder.path());
  std::vector<std::string> args = {"forward", "--once", "--oldest"};
  const auto to = receiver.Target();
  args.insert(args.end(), to.begin(), to.end());
  // In the background: the test reads while forward sends.
  auto child = folder.Start(args, folder.Output("forward.out"));
  Texts expected;
  for (int i = 1; i <= kEvents; ++i) expected.push_back(std::to_string(i));
  receiver.Await(kEvents);
  EXPECT_EQ(child->Wait(), 0) << ReadText(folder.Output("background.err"));
  EXPECT_EQ(Inserts(receiver.Await(kEvents)), expected);

  Sql("delete from Params where EventId > 10000; delete from Events where EventsId > 10000;");
  WriteScan("new 1");
  WriteScan("new 2");
  ForwardOnce(receiver);
  expected.push_back("new 1");
  expected.push_back("new 2");
  EXPECT_EQ(Inserts(receiver.Await(kEvents + 2)), expected);
}

// Without a cursor: the events from then on, or after WHEN, or all; the
// cursor is written at once, so that nothing of before the next run is lost.
TEST_F(Forward, AFirstRunStartsWhereItIsTold) {
  WriteScan("a");
  WriteScan("b");
  Receiver fromNow(Receiver::kUdp, folder.path());
  ForwardOnce(fromNow);
  WriteScan("c");
  ForwardOnce(fromNow);
  EXPECT_EQ(Inserts(fromNow.Await(1)), (Texts{"c"}));

  Sql("update Events set Date = 1000 * EventsId;");
  Receiver fromWhen(Receiver::kUdp, folder.path());
  ForwardOnce(fromWhen, {"--since", "@1500"});
  EXPECT_EQ(Inserts(fromWhen.Await(2)), (Texts{"b", "c"}));

  Receiver fromOldest(Receiver::kUdp, folder.path());
  ForwardOnce(fromOldest, {"--oldest"});
  EXPECT_EQ(Inserts(fromOldest.Await(3)), (Texts{"a", "b", "c"}));

  // Once there is a cursor, it rules.
  const RunResult again = Once(fromOldest, {"--oldest"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("first run only"), std::string::npos) << again.err;
  EXPECT_EQ(fromOldest.Await(3).size(), 3u);
}

// A receiver that is away: nothing is lost, nothing sent twice, whether
// forward runs once or keeps running while the receiver comes and goes.
TEST_F(Forward, AReceiverThatIsAwayLosesNothing) {
  const uint16_t port = FreePort();
  ASSERT_NE(port, 0);
  WriteScan("a");
  WriteScan("b");
  const std::vector<std::string> to = {"--to", "tcp:127.0.0.1:" + std::to_string(port)};
  std::vector<std::string> once = {"forward", "--once", "--oldest"};
  once.insert(once.end(), to.begin(), to.end());
  const RunResult away = folder.Run(once);
  EXPECT_EQ(away.status, 69);
  EXPECT_NE(away.err.find("cannot forward to tcp:127.0.0.1:" + std::to_string(port)), std::string::npos) << away.err;
  EXPECT_NE(away.err.find("left for the next run"), std::string::npos) << away.err;
  {
    Receiver receiver(Receiver::kTcp, folder.path(), port);
    ForwardOnce(receiver);
    EXPECT_EQ(Inserts(receiver.Await(2)), (Texts{"a", "b"}));
  }

  // Running while the receiver is away, then there, then gone and back.
  WriteScan("c");
  std::vector<std::string> keep = {"forward"};
  keep.insert(keep.end(), to.begin(), to.end());
  auto child = folder.Start(keep, folder.Output("forward.out"));
  AwaitTryingAgain(1);
  WriteScan("d");
  {
    Receiver receiver(Receiver::kTcp, folder.path(), port);
    EXPECT_EQ(AwaitWhileRunning(receiver, 2), (Texts{"c", "d"}));
    WriteScan("e");
    EXPECT_EQ(AwaitWhileRunning(receiver, 3), (Texts{"c", "d", "e"}));
    receiver.DropConnections();
  }
  WriteScan("f");
  AwaitTryingAgain(2);
  {
    Receiver receiver(Receiver::kTcp, folder.path(), port);
    EXPECT_EQ(AwaitWhileRunning(receiver, 1), (Texts{"f"}));
  }
  // Killed: the cursor stays whole, and the next run sends only what is new.
  child->Kill();
  child->Wait();
  EXPECT_NE(ReadText(folder.Output("background.err")).find("trying again"), std::string::npos);
  WriteScan("g");
  Receiver receiver(Receiver::kTcp, folder.path(), port);
  ForwardOnce(receiver);
  EXPECT_EQ(Inserts(receiver.Await(1)), (Texts{"g"}));
}

// Asked to stop, forward ends with 0 and a whole cursor; started again, it
// sends at once what came meanwhile, and nothing twice.
TEST_F(Forward, AStopRequestLeavesAWholeCursor) {
  Receiver receiver(Receiver::kUdp, folder.path());
  WriteScan("a");
  std::vector<std::string> keep = {"forward", "--oldest"};
  const auto to = receiver.Target();
  keep.insert(keep.end(), to.begin(), to.end());
  auto child = folder.Start(keep, folder.Output("forward.out"));
  EXPECT_EQ(AwaitWhileRunning(receiver, 1), (Texts{"a"}));
  // Windows sends its console control events to a whole process group, not
  // to one process: there the process is killed instead.
  const auto stop = [&](ChildProcess &process) {
    if (!process.AskToStop()) {
      std::cout << "[  SKIPPED ] the stop request: Windows cannot send one to a single process; killed instead\n";
      process.Kill();
      return;
    }
    EXPECT_TRUE(process.WaitFor(20000));
    EXPECT_EQ(process.Wait(), 0) << ReadText(folder.Output("background.err"));
  };
  stop(*child);
  // What came while it was not running goes out with its first round.
  WriteScan("b");
  auto again = folder.Start(keep, folder.Output("forward.out"));
  EXPECT_EQ(AwaitWhileRunning(receiver, 2), (Texts{"a", "b"}));
  stop(*again);
  WriteScan("c");
  ForwardOnce(receiver);
  EXPECT_EQ(Inserts(receiver.Await(3)), (Texts{"a", "b", "c"}));
}

TEST_F(Forward, TheJournalGetsTheEventsFields) {
  if (!platform::LocalDatagramSocketsSupported()) GTEST_SKIP() << kNoLocalSockets;
  Write({"-s", "1", "-t", "3", "-a", "2", "-m", "3", "Trojan.Agent", "C:\\x\ny.exe"});
  WriteScan("plain");
  const std::vector<Json> events = ShowJson({"--utc"});
  Receiver journal(Receiver::kJournal, folder.path());
  ForwardOnce(journal, {"--oldest"});
  const auto &entries = journal.Await(2);
  ASSERT_EQ(entries.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const Json &e = events[i];
    auto fields = ParseJournal(entries[i]);
    EXPECT_EQ(fields.count("BAD"), 0u) << entries[i];
    EXPECT_EQ(fields["MESSAGE"], e["text"].get<std::string>());
    EXPECT_EQ(fields["PRIORITY"], std::to_string(Severity(e["type"].get<int>())));
    EXPECT_EQ(fields["SYSLOG_IDENTIFIER"], e["source_name"].get<std::string>());
    EXPECT_EQ(fields["KELMLOG_FORWARDER"], "kelmlog");
    EXPECT_EQ(fields["SOURCE"], std::to_string(e["source"].get<int>()));
    EXPECT_EQ(fields["SOURCE_NAME"], e["source_name"].get<std::string>());
    EXPECT_EQ(fields["TYPE"], std::to_string(e["type"].get<int>()));
    EXPECT_EQ(fields["ACTION"], std::to_string(e["action"].get<int>()));
    // Source 1, messages 3 and 1.
    EXPECT_EQ(fields["MESSAGE_ID"], std::string("e568e41574df5fe900000001") + (i == 0 ? "00000003" : "00000001"));
    EXPECT_EQ(fields["MESSAGE_NUMBER"], std::to_string(e["message"].get<int>()));
    EXPECT_EQ(fields["EVENT_ID"], std::to_string(e["id"].get<int64_t>()));
    EXPECT_EQ(fields["EVENT_DATE"], e["date"].get<std::string>());
  }
  // The line break went in the binary form.
  EXPECT_NE(entries[0].find("MESSAGE\n"), std::string::npos);
  WriteScan("next");
  ForwardOnce(journal);
  const auto &all = journal.Await(3);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(ParseJournal(all[2])["MESSAGE"], "Scan of next started.");
}

// No socket there (or none on this system): said, exit 69, no cursor left.
TEST_F(Forward, ALocalTargetThatIsNotThereIsNamed) {
  WriteScan("a");
  const std::string missing = Utf8(folder.path() / "no.socket");
  for (const char *to : {"journal", "syslog"}) {
    const RunResult r = folder.Run({"forward", "--once", "--to", to, "--socket", missing});
    EXPECT_EQ(r.status, 69) << to;
    const std::string what = std::string(to) == "journal" ? "the systemd journal" : "the local syslog socket";
    EXPECT_NE(r.err.find("cannot forward to " + what), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(platform::LocalDatagramSocketsSupported() ? "not present" : "no local datagram sockets"),
              std::string::npos)
        << r.err;
  }
  for (const auto &entry : fs::directory_iterator(folder.path()))
    EXPECT_EQ(Utf8(entry.path().filename()).find(".cursor"), std::string::npos) << Utf8(entry.path());
}

// A cursor that is damaged, or of another database or target, is refused
// and left as it is.
TEST_F(Forward, ACursorThatDoesNotFitIsRefused) {
  WriteScan("a");
  Receiver receiver(Receiver::kUdp, folder.path());
  const fs::path cursor = folder.path() / "my.cursor";
  const std::vector<std::string> named = {"--cursor", Utf8(cursor)};
  std::ofstream(cursor, std::ios::binary) << "kelmlog forward cursor 1\ndatabase x\n";
  RunResult r = Once(receiver, named);
  EXPECT_EQ(r.status, 65);
  EXPECT_NE(r.err.find("the cursor file " + Utf8(cursor) + " is damaged"), std::string::npos) << r.err;
  EXPECT_EQ(ReadText(cursor), "kelmlog forward cursor 1\ndatabase x\n");

  fs::remove(cursor);
  ForwardOnce(receiver, named);
  const std::string written = ReadText(cursor);
  Receiver other(Receiver::kUdp, folder.path());
  r = Once(other, named);
  EXPECT_EQ(r.status, 65);
  EXPECT_NE(r.err.find("of another target"), std::string::npos) << r.err;
  const fs::path copy = folder.path() / "copy.db";
  fs::copy_file(folder.db(), copy);
  std::vector<std::string> args = {"--db", Utf8(copy), "--ini", Utf8(folder.ini()), "forward", "--once"};
  for (const auto &list : {receiver.Target(), named}) args.insert(args.end(), list.begin(), list.end());
  r = folder.RunBare(args);
  EXPECT_EQ(r.status, 65);
  EXPECT_NE(r.err.find("of another database"), std::string::npos) << r.err;
  EXPECT_EQ(ReadText(cursor), written);
  EXPECT_TRUE(receiver.Await(0).empty());
}

TEST_F(Forward, BadCommandLinesAreRefused) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--to", "nowhere"},
      {"--to", "tcp:127.0.0.1"},
      {"--to", "tcp:127.0.0.1:0"},
      {"--to", "udp:127.0.0.1:65536"},
      {"--to", "tcp::514"},
      {"--to", "tcp:exa mple.com:514"},
      {"--to", "tcp:-example.com:514"},
      {"--to", "tcp:::1:514"},
      {"--to", "udp:[127.0.0.1]:514"},
      {"--to", "udp:[::1:514"},
      {"--to", "udp:[::g]:514"},
      {"--to", "udp:127.0.0.1:514", "--rate", "-1"},
      {"--to", "udp:127.0.0.1:514", "--rate", "fast"},
      {"--to", "udp:127.0.0.1:514", "--socket", "x"},
      {"--to", "udp:127.0.0.1:514", "--facility", "local8"},
      {"--to", "udp:127.0.0.1:514", "--since", "whenever"},
      {"--to", "udp:127.0.0.1:514", "--since", "@0", "--oldest"},
  };
  for (const auto &more : cases) {
    std::vector<std::string> args = {"forward", "--once"};
    args.insert(args.end(), more.begin(), more.end());
    const RunResult r = folder.Run(args);
    EXPECT_EQ(r.status, 64) << ::testing::PrintToString(more) << "\n" << r.err;
  }
}

// Host names go through the resolver ("localhost"), IPv6 addresses in
// brackets; each target has a cursor of its own, named by kind, host and
// port. A name that cannot be looked up is a receiver that is away.
TEST_F(Forward, HostNamesAndIpv6Addresses) {
  WriteScan("a");
  const bool v6 = platform::Ipv6LoopbackSupported();
  if (!v6) std::cout << "[  SKIPPED ] IPv6: this machine has no ::1 to bind\n";
  for (const Receiver::Kind kind : {Receiver::kUdp, Receiver::kTcp}) {
    SCOPED_TRACE(kind);
    Receiver byName(kind, folder.path());
    std::optional<Receiver> byV6;
    if (v6) byV6.emplace(kind, folder.path(), 0, true);
    const auto both = [&](const std::vector<std::string> &more) {
      RunResult r = OnceTo(byName.TargetAt("localhost"), more);
      EXPECT_EQ(r.status, 0) << r.err;
      if (byV6) {
        r = Once(*byV6, more);
        EXPECT_EQ(r.status, 0) << r.err;
      }
    };
    both({"--oldest"});
    WriteScan(kind == Receiver::kUdp ? "b" : "c");
    both({});
    const Texts expected = kind == Receiver::kUdp ? Texts{"a", "b"} : Texts{"a", "b", "c"};
    EXPECT_EQ(Inserts(byName.Await(expected.size())), expected);
    if (byV6) {
      EXPECT_EQ(Inserts(byV6->Await(expected.size())), expected);
    }
    const std::string kindName = kind == Receiver::kUdp ? "udp" : "tcp";
    const auto files = CursorFiles(folder.path());
    const auto has = [&](const std::string &name) { return std::count(files.begin(), files.end(), name) == 1; };
    EXPECT_TRUE(has("events.db.forward-" + kindName + "-localhost-" + std::to_string(byName.port()) + ".cursor"))
        << ::testing::PrintToString(files);
    if (byV6) {
      EXPECT_TRUE(has("events.db.forward-" + kindName + "-[--1]-" + std::to_string(byV6->port()) + ".cursor"))
          << ::testing::PrintToString(files);
    }
  }
  const RunResult unknown = OnceTo("tcp:no-such-host.invalid:514", {"--oldest"});
  EXPECT_EQ(unknown.status, 69);
  EXPECT_NE(unknown.err.find("cannot resolve no-such-host.invalid"), std::string::npos) << unknown.err;
}

// Each --socket has a cursor of its own; the cursor that an earlier version
// kept for it under the usual socket's name is taken over, not sent again.
TEST_F(Forward, EachSocketHasACursorOfItsOwn) {
  if (!platform::LocalDatagramSocketsSupported()) GTEST_SKIP() << kNoLocalSockets;
  WriteScan("a");
  fs::create_directories(folder.path() / "one");
  fs::create_directories(folder.path() / "two");
  Receiver one(Receiver::kSyslog, folder.path() / "one");
  Receiver two(Receiver::kSyslog, folder.path() / "two");
  ForwardOnce(one, {"--oldest"});
  ForwardOnce(two, {"--oldest"});
  EXPECT_EQ(Inserts(one.Await(1)), (Texts{"a"}));
  EXPECT_EQ(Inserts(two.Await(1)), (Texts{"a"}));
  const auto files = CursorFiles(folder.path());
  ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
  const fs::path earlier = folder.path() / "events.db.forward-syslog.cursor";
  for (const std::string &name : files) {
    EXPECT_EQ(name.find("events.db.forward-syslog-log.socket-"), 0u) << name;
    if (ReadText(folder.path() / name).find("target syslog:" + Utf8(folder.path() / "two")) != std::string::npos)
      fs::rename(folder.path() / name, earlier);
  }
  ASSERT_TRUE(fs::exists(earlier));
  WriteScan("b");
  ForwardOnce(two);
  EXPECT_EQ(Inserts(two.Await(2)), (Texts{"a", "b"}));
  EXPECT_FALSE(fs::exists(earlier));
  EXPECT_EQ(CursorFiles(folder.path()), files);
}

// A first run with --once says where it started; with a cursor, --since and
// --oldest are told of and go on from it, and apply with --reset-cursor.
TEST_F(Forward, ResetCursorStartsAnew) {
  WriteScan("a");
  WriteScan("b");
  Receiver receiver(Receiver::kUdp, folder.path());
  RunResult r = Once(receiver);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("from now on"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("after event 2"), std::string::npos) << r.err;
  WriteScan("c");
  r = Once(receiver, {"--oldest"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("--oldest applies to a first run only"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--reset-cursor"), std::string::npos) << r.err;
  EXPECT_EQ(Inserts(receiver.Await(1)), (Texts{"c"}));
  ForwardOnce(receiver, {"--oldest", "--reset-cursor"});
  EXPECT_EQ(Inserts(receiver.Await(4)), (Texts{"c", "a", "b", "c"}));
  Sql("update Events set Date = 1000 * EventsId;");
  ForwardOnce(receiver, {"--since", "@2500", "--reset-cursor"});
  WriteScan("d");
  ForwardOnce(receiver);
  EXPECT_EQ(Inserts(receiver.Await(6)), (Texts{"c", "a", "b", "c", "c", "d"}));
}

// A stop request in a long backlog ends the run after the send under way,
// also while the receiver holds back and the send waits; the cursor stands
// at the last event sent, so that the next run sends the rest, none twice.
TEST_F(Forward, AStopRequestEndsABacklogWithinOneSend) {
  constexpr int kEvents = 100000;
  WriteScan("1");
  // Long parameters: far more than the sockets' buffers hold.
  Sql("with recursive n(i) as (select 2 union all select i + 1 from n where i < " + std::to_string(kEvents) +
      ") insert into Events (EventsId, SourceId, TypeId, Type, Date, Msg) select i, 1, "
      "(select TypeId from Events where EventsId = 1), 1, 1700000000 + i, 1 from n;");
  Sql("insert into Params (EventId, SortNumber, Value) select EventsId, 0, EventsId || ' ' || hex(zeroblob(150)) "
      "from Events where EventsId > 1;");
  Sql("update Events set Date = 1700000001 where EventsId = 1;");
  // A receiver of its own here, that holds back after a thousand events.
  ReceivingSocket listener = ReceivingSocket::ListenTcp({platform::kLoopback, 0});
  ASSERT_TRUE(listener.ok()) << ReceivingSocket::LastError();
  const std::string to = "tcp:127.0.0.1:" + std::to_string(listener.LocalPort());
  // The numbers of the whole frames in bytes from at on; at ends at the
  // first frame that is not whole.
  std::vector<int> numbers;
  const auto frames = [&](const std::string &bytes, size_t &at) {
    for (;;) {
      const size_t space = bytes.find(' ', at);
      if (space == std::string::npos) return;
      const size_t size = std::stoul(bytes.substr(at, space - at));
      if (bytes.size() < space + 1 + size) return;
      const std::string insert = Insert(bytes.substr(space + 1, size));
      numbers.push_back(std::stoi(insert.substr(0, insert.find(' '))));
      at = space + 1 + size;
    }
  };
  // All that comes on one connection until its end.
  const auto takeAll = [&](ReceivingSocket &connection, std::string &bytes, size_t &at) {
    bool eof = false;
    while (!eof) {
      if (!connection.Receive(bytes, 60000, &eof)) {
        EXPECT_TRUE(eof) << ReceivingSocket::LastError();
        break;
      }
      frames(bytes, at);
    }
  };
  auto child = folder.Start({"forward", "--oldest", "--to", to}, folder.Output("forward.out"));
  ReceivingSocket connection = listener.Accept(60000);
  ASSERT_TRUE(connection.ok()) << ReceivingSocket::LastError();
  std::string bytes;
  size_t at = 0;
  while (numbers.size() < 1000 && connection.Receive(bytes, 60000)) frames(bytes, at);
  if (!child->AskToStop()) {
    child->Kill();
    child->Wait();
    GTEST_SKIP() << "the stop request: Windows cannot send one to a single process";
  }
  const bool ended = child->WaitFor(60000);
  if (!ended) child->Kill();
  EXPECT_TRUE(ended) << "still sending after the stop request";
  EXPECT_EQ(child->Wait(), 0) << ReadText(folder.Output("background.err"));
  takeAll(connection, bytes, at);
  const size_t got = numbers.size();
  EXPECT_LT(got, static_cast<size_t>(kEvents));
  // The next run, the receiver taking everything.
  auto rest = folder.Start({"forward", "--once", "--to", to}, folder.Output("forward.out"));
  ReceivingSocket next = listener.Accept(60000);
  std::string moreBytes;
  size_t moreAt = 0;
  takeAll(next, moreBytes, moreAt);
  EXPECT_EQ(rest->Wait(), 0) << ReadText(folder.Output("background.err"));
  ASSERT_EQ(numbers.size(), static_cast<size_t>(kEvents)) << got << " before the stop";
  for (int i = 0; i < kEvents; ++i) ASSERT_EQ(numbers[i], i + 1) << got << " before the stop";
}

// A UDP receiver that is not there refuses the datagrams: said once at the
// end with the count, and nothing lost: what it refused goes again, at the
// next run or once it is back.
TEST_F(Forward, RefusedDatagramsAreCountedAndSentAgain) {
  uint16_t port = 0;
  {
    const ReceivingSocket probe = ReceivingSocket::BindUdp({platform::kLoopback, 0});
    port = probe.LocalPort();
  }
  ASSERT_NE(port, 0);
  WriteScan("a");
  WriteScan("b");
  const std::string to = "udp:127.0.0.1:" + std::to_string(port);
  const RunResult away = OnceTo(to, {"--oldest"});
  EXPECT_EQ(away.status, 69) << away.err;
  EXPECT_NE(away.err.find("the events from id 1 on are left for the next run"), std::string::npos) << away.err;
  EXPECT_EQ(Occurrences(away.err, "datagrams were refused by the receiver"), 1u) << away.err;
  std::optional<Receiver> receiver;
  receiver.emplace(Receiver::kUdp, folder.path(), port);
  ForwardOnce(*receiver);
  EXPECT_EQ(Inserts(receiver->Await(2)), (Texts{"a", "b"}));

  // Running while the receiver goes and comes back.
  auto child = folder.Start({"forward", "--to", to}, folder.Output("forward.out"));
  EXPECT_EQ(AwaitWhileRunning(*receiver, 2), (Texts{"a", "b"}));
  receiver.reset();
  WriteScan("c");
  WriteScan("d");
  AwaitTryingAgain(1);
  receiver.emplace(Receiver::kUdp, folder.path(), port);
  EXPECT_EQ(AwaitWhileRunning(*receiver, 2), (Texts{"c", "d"}));
  if (!child->AskToStop()) {
    child->Kill();
    child->Wait();
    std::cout << "[  SKIPPED ] the exit status: Windows cannot send a stop request to a single process\n";
    return;
  }
  EXPECT_TRUE(child->WaitFor(20000));
  EXPECT_EQ(child->Wait(), 75);
  EXPECT_EQ(Occurrences(ReadText(folder.Output("background.err")), "datagrams were refused by the receiver"), 1u)
      << ReadText(folder.Output("background.err"));
}

// rsyslog, where the machine has it (the test command starts one of its
// own for these cases), parses every field of what forward sends over TCP,
// and takes a backlog of 2,000 events whole, in order.
TEST_F(Forward, RsyslogTakesEveryField) {
  const char *folderOf = std::getenv("KELM_RSYSLOG_DIR");
  const fs::path rsyslog = folderOf ? fs::path(folderOf) : fs::path();
  if (rsyslog.empty() || !fs::exists(rsyslog / "tcp.port"))
    GTEST_SKIP() << "no rsyslogd on this machine (scripts/setup.sh installs it; the test command starts it)";
  const std::string port = Lines(ReadText(rsyslog / "tcp.port")).at(0);
  // Events of this case alone: their first parameter names its folder.
  const std::string tag = Utf8(folder.path().filename());
  Write({"-s", "1", "-t", "3", "-a", "2", "-m", "3", tag + " Trojan.Agent", "C:\\x.exe"});
  Write({"-s", "2", "-t", "2", "-a", "1", "-m", "2", tag});
  WriteScan(tag + " 0");
  constexpr int kBacklog = 2000;
  Sql("with recursive n(i) as (select 4 union all select i + 1 from n where i < " + std::to_string(kBacklog + 2) +
      ") insert into Events (EventsId, SourceId, TypeId, Type, Date, Msg) select i, SourceId, TypeId, Type, Date, Msg "
      "from n, Events where EventsId = 3;");
  Sql("insert into Params (EventId, SortNumber, Value) select EventsId, 0, '" + tag +
      " ' || (EventsId - 3) from Events where EventsId > 3;");
  const std::vector<Json> events = ShowJson({"--utc"});
  ASSERT_EQ(events.size(), static_cast<size_t>(kBacklog + 2));
  const RunResult r = OnceTo("tcp:localhost:" + port, {"--oldest", "--facility", "local3"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::vector<std::string>> received;
  const auto take = [&] {
    received.clear();
    for (const std::string &line : Lines(ReadText(rsyslog / "received.log"))) {
      if (line.find(tag) == std::string::npos) continue;
      std::vector<std::string> fields;
      for (size_t at = 0;;) {
        const size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos) break;
        at = tab + 1;
      }
      received.push_back(fields);
    }
    return received.size() >= events.size();
  };
  EXPECT_TRUE(Eventually(take)) << received.size() << " of " << events.size();
  ASSERT_EQ(received.size(), events.size());
  for (size_t i = 0; i < events.size(); ++i) {
    const Json &e = events[i];
    const auto &f = received[i];
    ASSERT_EQ(f.size(), 8u) << i;
    EXPECT_EQ(f[0], std::to_string(19 * 8 + Severity(e["type"].get<int>()))) << i;
    EXPECT_EQ(f[1], e["date"].get<std::string>()) << i;
    EXPECT_EQ(f[3], e["source_name"].is_string() ? e["source_name"].get<std::string>() : "kelmlog") << i;
    EXPECT_EQ(f[4], "-");
    EXPECT_EQ(f[5], std::to_string(e["message"].get<int>())) << i;
    EXPECT_NE(f[6].find("[kelm@32473 id=\"" + std::to_string(e["id"].get<int64_t>()) + "\""), std::string::npos) << f[6];
    EXPECT_NE(f[6].find("param1=\"" + e["params"][0].get<std::string>() + "\""), std::string::npos) << f[6];
    EXPECT_EQ(f[7], "\xEF\xBB\xBF" + e["text"].get<std::string>()) << i;
  }
}

// json dates are RFC 3339 whatever the date and the zone: the instant of
// "time", or null where RFC 3339 has no form (a year beyond 9999); a zone
// whose offset has seconds gives UTC.
TEST_F(Forward, JsonDatesAreRfc3339) {
  for (int i = 0; i < 4; ++i) WriteScan(std::to_string(i));
  Sql("update Events set Date = case EventsId when 1 then 1700000000 when 2 then 253402300799 "
      "when 3 then 100000000000000000 else -62167219201 end;");
  ScopedVariable zone("TZ", "LMT-00:19:32");
  const std::vector<Json> events = ShowJson();
  ASSERT_EQ(events.size(), 4u);
  const std::regex rfc3339(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))");
  for (const Json &e : events) {
    const int64_t time = e["time"].get<int64_t>();
    if (time > 253402300799 || time < -62167219200) {
      EXPECT_TRUE(e["date"].is_null()) << e.dump();
      continue;
    }
    const std::string date = e["date"].get<std::string>();
    EXPECT_TRUE(std::regex_match(date, rfc3339)) << date;
    // The instant: ParseWhen reads RFC 3339 with its zone.
    const RunResult r = folder.Run({"show", "-o", "json", "--since", date, "--until", date});
    EXPECT_EQ(Lines(r.out).size(), 1u) << date << "\n" << r.out << r.err;
  }
}

}  // namespace
}  // namespace kelm::test
