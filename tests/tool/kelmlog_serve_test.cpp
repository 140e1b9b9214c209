// kelmlog serve as a browser meets it: the program started on a free port
// of the loopback address against a database of known events, asked over
// HTTP. Who may ask (token, Host, method), the answers of the API (paging,
// filters, timeline counts, one event), and live events.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kelmlog_folder.h"
#include "support/http_client.h"

namespace kelm::test {
namespace {

using Json = nlohmann::json;

// Each test gets a new fixture with its own five events, and calls Start itself once it needs the
// server. Start fills server_, port_ and token_, and WithToken, Ask and AskJson read them, so none
// of these helpers is of use before it.
class KelmlogServe : public KelmlogCase {
 protected:
  // Five events: three of Scanner (1) of each type, one of Guard (2), then
  // one more information of Scanner.
  void SetUp() override {
    // The order of these writes matters. The paging test expects exactly the reverse of it, and
    // the live test counts on delta being event 4 and echo event 5.
    WriteEvent("1", "1", "1", "alpha");
    WriteEvent("1", "2", "1", "bravo");
    WriteEvent("1", "3", "1", "charlie");
    WriteEvent("2", "1", "2", "delta");
    WriteEvent("1", "1", "1", "echo");
  }

  void TearDown() override {
    // A test that never calls Start, or skips before it, leaves server_ null.
    if (server_) server_->Kill();
  }

  void WriteEvent(const std::string &source, const std::string &type, const std::string &message,
                  const std::string &insert) {
    // The insert is the event's first parameter, which is where Inserts looks for it. The action
    // is 1 throughout, as no test here filters by it.
    Write({"-s", source, "-t", type, "-a", "1", "-m", message, insert});
  }

  // Starts the server and reads the address it prints, which begins with
  // prefix.
  void Start(const std::vector<std::string> &args = {}, const std::string &prefix = "http://127.0.0.1:") {
    std::vector<std::string> all = {"serve"};
    all.insert(all.end(), args.begin(), args.end());
    const fs::path out = folder.Output("serve.out");
    server_ = folder.Start(all, out);
    std::string line;
    // The address is known only once the server has printed it to the file, so the file is polled.
    // The second condition ends the wait early when the process has already exited; the prefix
    // check below then fails and shows what went to background.err.
    ASSERT_TRUE(Eventually([&] {
      const auto lines = Lines(ReadText(out));
      if (!lines.empty()) line = lines[0];
      return !line.empty() || server_->WaitFor(0);
    }));
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line << ReadText(folder.Output("background.err"));
    const size_t slash = line.find("/?token=");
    ASSERT_NE(slash, std::string::npos) << line;
    port_ = static_cast<uint16_t>(std::stoi(line.substr(prefix.size(), slash - prefix.size())));
    token_ = line.substr(slash + 8);
    EXPECT_EQ(token_.size(), 32u) << "128 bits in hexadecimal";
  }

  // target with the token added to its query.
  std::string WithToken(const std::string &target) const {
    // "/api/types" gets "?token=...", while "/api/events?limit=2" already has a query and gets
    // "&token=...". The token is hexadecimal, so it needs no escaping.
    return target + (target.find('?') == std::string::npos ? "?" : "&") + "token=" + token_;
  }

  HttpAnswer Ask(const std::string &target, const std::vector<std::string> &headers = {},
                 const std::string &method = "GET") {
    return HttpClient(port_).Get(target, headers, method);
  }

  // A status other than 200 is recorded as a failure but does not end the test. With exceptions
  // turned off, parse gives a discarded value for a body that is not JSON, which is_object() then
  // reports as false.
  Json AskJson(const std::string &target) {
    const HttpAnswer answer = Ask(WithToken(target));
    EXPECT_EQ(answer.status, 200) << target << ": " << answer.body;
    return Json::parse(answer.body, nullptr, false);
  }

  static std::vector<std::string> Inserts(const Json &events) {
    std::vector<std::string> inserts;
    for (const Json &event : events) inserts.push_back(event["params"][0].get<std::string>());
    return inserts;
  }

  std::unique_ptr<ChildProcess> server_;
  uint16_t port_ = 0;
  std::string token_;
};

TEST_F(KelmlogServe, EveryRequestNeedsTheToken) {
  Start();
  // As long as the real token, so a refusal cannot be put down to the length alone. The case one
  // character short covers the length.
  const std::string wrong(token_.size(), '0');
  // The table has to be built after Start, since its targets and headers copy token_, which is
  // empty until then.
  struct Case {
    const char *what;
    std::string target;
    std::vector<std::string> headers;
    int status;
  } cases[] = {
      {"no token", "/api/types", {}, 403},
      {"no token for the page", "/", {}, 403},
      {"no token for a file of the page", "/assets/index.html", {}, 403},
      {"a wrong token", "/api/types?token=" + wrong, {}, 403},
      {"a token one character short", "/api/types?token=" + token_.substr(1), {}, 403},
      {"a wrong token in the field", "/api/types", {"X-Kelmlog-Token: " + wrong}, 403},
      {"the token in the query", "/api/types?token=" + token_, {}, 200},
      {"the token in the field", "/api/types", {"X-Kelmlog-Token: " + token_}, 200},
      {"the token's cookie", "/api/types", {"Cookie: other=1; kelmlog_token=" + token_}, 200},
  };
  for (const Case &c : cases) {
    const HttpAnswer answer = Ask(c.target, c.headers);
    EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
    // The headers are checked for every case, so the refusals must carry them as well as the
    // answers. Only the beginning of the policy is compared; more directives may follow it.
    EXPECT_EQ(answer.Header("content-security-policy").rfind("default-src 'self'", 0), 0u) << c.what;
    EXPECT_EQ(answer.Header("x-content-type-options"), "nosniff") << c.what;
    EXPECT_EQ(answer.Header("cache-control"), "no-store") << c.what;
  }
  // The page, loaded with the token, gives it to the browser as a cookie
  // that its scripts cannot read and that no other site's request carries.
  const HttpAnswer page = Ask(WithToken("/"));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.Header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.Header("set-cookie"), "kelmlog_token=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
}

// Every request here carries the right token, so the status depends on Host alone. A page under
// some other name that resolves to the loopback address would send that name in Host, and 421
// turns it away.
TEST_F(KelmlogServe, OnlyItsOwnHostNamesAreTaken) {
  Start();
  const std::string port = std::to_string(port_);
  // The port is part of the match: the bare address is refused, and so is a neighbouring port. For
  // 8123 that neighbour is 8122; for port 1 it is 2, as 0 would be no real port.
  const struct {
    std::string host;
    int status;
  } cases[] = {
      {"127.0.0.1:" + port, 200},       {"localhost:" + port, 200},
      {"LocalHost:" + port, 200},       {"[::1]:" + port, 200},
      {"attacker.example:" + port, 421}, {"127.0.0.1", 421},
      {"127.0.0.1:" + std::to_string(port_ == 1 ? 2 : port_ - 1), 421},
      {"", 421},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Ask(WithToken("/api/types"), {"Host: " + c.host}).status, c.status) << c.host;
  // Two Host fields could be read one way here and another way by a proxy.
  EXPECT_EQ(Ask(WithToken("/api/types"), {"Host: 127.0.0.1:" + port, "Host: attacker.example"}).status, 400);
}

TEST_F(KelmlogServe, NothingButGetAndHead) {
  Start();
  for (const char *method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
    const HttpAnswer answer = Ask(WithToken("/api/events"), {}, method);
    EXPECT_EQ(answer.status, 405) << method;
    EXPECT_EQ(answer.Header("allow"), "GET, HEAD") << method;
  }
  const HttpAnswer head = Ask(WithToken("/api/types"), {}, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
  // HEAD describes the body that GET would send without sending it, so the length is not zero
  // although the body is empty.
  EXPECT_NE(head.Header("content-length"), "0");
  // Live events start no stream for HEAD: the answer ends.
  const HttpAnswer live = Ask(WithToken("/api/live"), {}, "HEAD");
  EXPECT_EQ(live.status, 200);
  EXPECT_EQ(live.Header("content-type"), "text/event-stream; charset=utf-8");
  EXPECT_EQ(live.Header("content-length"), "0");
  // Counted through show, not through the server, so that the refused methods are seen to have
  // left the file alone.
  EXPECT_EQ(ShowJson().size(), 5u) << "the database is as it was";
}

TEST_F(KelmlogServe, EventsComeNewestFirstInPages) {
  Start();
  std::vector<std::string> inserts;
  std::vector<Json> objects;
  std::string target = "/api/events?limit=2";
  // Five events at two a page take three rounds: echo and delta, charlie and bravo, then alpha.
  // The bound of five keeps the loop finite if next never became null.
  for (int pages = 0; pages < 5; ++pages) {
    const Json page = AskJson(target);
    ASSERT_TRUE(page.is_object());
    for (const Json &event : page["events"]) objects.push_back(event);
    for (const std::string &insert : Inserts(page["events"])) inserts.push_back(insert);
    if (page["next"].is_null()) break;
    EXPECT_LE(page["events"].size(), 2u);
    // next is handed back as before. The comparison below shows that pages joined this way neither
    // repeat an event nor leave one out.
    target = "/api/events?limit=2&before=" + std::to_string(page["next"].get<int64_t>());
  }
  EXPECT_EQ(inserts, (std::vector<std::string>{"echo", "delta", "charlie", "bravo", "alpha"}));
  // Each event is the object that show -o json prints.
  const auto shown = ShowJson({"-r"});
  // The pages were gathered newest first, hence -r for show. The sizes must agree before the loop
  // indexes both lists.
  ASSERT_EQ(shown.size(), objects.size());
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(objects[i], shown[i]) << i;
  // One page of all: no next one.
  EXPECT_TRUE(AskJson("/api/events")["next"].is_null());
}

TEST_F(KelmlogServe, FiltersAreShowsOwn) {
  Start();
  // %7C is an escaped "|", so "harl%7Celt" searches for harl|elt and finds charlie and delta. A
  // comma in type separates alternatives. CHARLIE finds nothing by itself because a capital in the
  // pattern makes case count.
  const struct {
    std::string query;
    std::vector<std::string> inserts;
  } cases[] = {
      {"source=Scanner", {"echo", "charlie", "bravo", "alpha"}},
      {"source=2", {"delta"}},
      {"source=scanner&type=warning,error", {"charlie", "bravo"}},
      {"type=1", {"echo", "delta", "alpha"}},
      {"priority=warning", {"charlie", "bravo"}},
      {"message=2", {"delta"}},
      {"grep=harl%7Celt", {"delta", "charlie"}},
      {"grep=ech&limit=1", {"echo"}},
      {"grep=CHARLIE", {}},
      {"grep=CHARLIE&case_sensitive=false", {"charlie"}},
      {"grep=charlie&case_sensitive=true", {"charlie"}},
      {"since=tomorrow", {}},
      {"until=yesterday", {}},
  };
  for (const auto &c : cases) EXPECT_EQ(Inserts(AskJson("/api/events?" + c.query)["events"]), c.inserts) << c.query;
  // With a text search, a page still ends where the next match begins.
  const std::string names = "/api/events?grep=alpha%7Cbravo%7Ccharlie%7Cdelta&limit=2";
  // Four of the five events match. The limit counts matches and not events read: echo, the newest,
  // is passed over and the page still holds two.
  const Json first = AskJson(names);
  EXPECT_EQ(Inserts(first["events"]), (std::vector<std::string>{"delta", "charlie"}));
  EXPECT_EQ(Inserts(AskJson(names + "&before=" + first["next"].dump())["events"]),
            (std::vector<std::string>{"bravo", "alpha"}));
  // Each value is malformed, unknown or out of range, and each must be answered with 400 and a
  // JSON object holding "error", not with an empty list.
  for (const char *refused : {"type=purple", "source=Nobody", "limit=0", "limit=501", "limit=x", "before=x",
                              "since=someday", "priority=loud", "grep=(a", "message=x", "case_sensitive=maybe"}) {
    const HttpAnswer answer = Ask(WithToken(std::string("/api/events?") + refused));
    EXPECT_EQ(answer.status, 400) << refused << ": " << answer.body;
    EXPECT_TRUE(Json::parse(answer.body, nullptr, false).contains("error")) << refused;
  }
}

TEST_F(KelmlogServe, TimelineCountsTheFixture) {
  Start();
  const Json timeline = AskJson("/api/timeline");
  EXPECT_EQ(timeline["interval"], "minute");
  // The counts are summed over all buckets, because the five writes may straddle the turn of a
  // minute and land in two of them. Information is 3 from alpha, delta and echo.
  Json totals = {{"information", 0}, {"warning", 0}, {"error", 0}, {"other", 0}};
  for (const Json &bucket : timeline["buckets"])
    for (const auto &[name, n] : bucket["counts"].items()) totals[name] = totals[name].get<int>() + n.get<int>();
  EXPECT_EQ(totals, (Json{{"information", 3}, {"warning", 1}, {"error", 1}, {"other", 0}}));
  ASSERT_FALSE(timeline["buckets"].empty());
  // A bucket begins on its interval's boundary, so the first may start before from but not after
  // it.
  EXPECT_LE(timeline["buckets"][0]["start"].get<int64_t>(), timeline["from"].get<int64_t>());
  EXPECT_EQ(timeline["sources"],
            (Json::array({{{"source", 1}, {"name", "Scanner"}, {"count", 4}},
                          {{"source", 2}, {"name", "Guard"}, {"count", 1}}})));
  // The same filters as the events, the text search among them.
  const struct {
    // The expected sources map a source's number, as text, to its count. No sources has to be
    // written as Json::object(), since empty braces would make a null, which is not equal to an
    // empty object.
    const char *query;
    Json totals;
    Json sources;
  } filtered[] = {
      {"type=warning", {{"information", 0}, {"warning", 1}, {"error", 0}, {"other", 0}}, {{"1", 1}}},
      {"grep=harl%7Celt", {{"information", 1}, {"warning", 0}, {"error", 1}, {"other", 0}}, {{"1", 1}, {"2", 1}}},
      {"grep=nowhere", {{"information", 0}, {"warning", 0}, {"error", 0}, {"other", 0}}, Json::object()},
  };
  for (const auto &c : filtered) {
    const Json answer = AskJson(std::string("/api/timeline?") + c.query);
    Json sum = {{"information", 0}, {"warning", 0}, {"error", 0}, {"other", 0}};
    for (const Json &bucket : answer["buckets"])
      for (const auto &[name, n] : bucket["counts"].items()) sum[name] = sum[name].get<int>() + n.get<int>();
    EXPECT_EQ(sum, c.totals) << c.query;
    Json sources = Json::object();
    for (const Json &source : answer["sources"]) sources[source["source"].dump()] = source["count"];
    EXPECT_EQ(sources, c.sources) << c.query;
    // Buckets are there even when nothing matches, as for "nowhere"; their counts are then all
    // zero.
    EXPECT_FALSE(answer["buckets"].empty()) << c.query;
  }
  // A week in hours, a month in days.
  EXPECT_EQ(AskJson("/api/timeline?since=-7d&until=now")["interval"], "hour");
  EXPECT_EQ(AskJson("/api/timeline?since=-30d&until=now")["interval"], "day");
}

TEST_F(KelmlogServe, OneEventWithItsParameters) {
  Start();
  // Messages 1 of type warning leave only bravo. Its id is taken from this answer and used to ask
  // for the single event.
  const Json events = AskJson("/api/events?message=1&type=warning")["events"];
  ASSERT_EQ(events.size(), 1u);
  const int64_t id = events[0]["id"].get<int64_t>();
  const Json event = AskJson("/api/event/" + std::to_string(id));
  EXPECT_EQ(event["id"], id);
  EXPECT_EQ(event["text"], events[0]["text"]);
  // Inserts are numbered from 1, while the params array of the list is indexed from 0.
  EXPECT_EQ(event["parameters"], (Json::array({{{"insert", 1}, {"value", "bravo"}}})));
  EXPECT_TRUE(event.contains("report"));
  // The token is sent along, so these are answers about the path and not refusals of the caller.
  for (const char *missing : {"/api/event/999999", "/api/event/x", "/api/nothing", "/assets/none.js"})
    EXPECT_EQ(Ask(WithToken(missing)).status, 404) << missing;
  const Json sources = AskJson("/api/sources");
  EXPECT_TRUE(sources.is_array());
  EXPECT_EQ(AskJson("/api/types"), (Json::array({"information", "warning", "error"})));
}

TEST_F(KelmlogServe, LiveEventsArriveOnce) {
  Start();
  HttpClient live(port_);
  ASSERT_TRUE(live.Send("GET", WithToken("/api/live?source=1")));
  std::string stream;
  // The headers must have arrived before anything is written. The request names no starting id,
  // and the test expects just the events written from here on.
  ASSERT_TRUE(Eventually([&] { return live.ReadMore(stream, 100) && stream.find("\r\n\r\n") != std::string::npos; }));
  EXPECT_EQ(HttpClient::Parse(stream).Header("content-type"), "text/event-stream; charset=utf-8");
  // Written ahead of foxtrot, so if the source filter let it through it would show up in the
  // inserts compared below.
  WriteEvent("2", "1", "2", "not this source");
  WriteEvent("1", "1", "1", "foxtrot");
  // The wait also ends when ReadMore returns false; the comparison of the inserts then shows what
  // did not arrive.
  ASSERT_TRUE(Eventually([&] { return !live.ReadMore(stream, 100) || stream.find("foxtrot") != std::string::npos; }))
      << stream;
  WriteEvent("1", "1", "1", "golf");
  ASSERT_TRUE(Eventually([&] { return !live.ReadMore(stream, 100) || stream.find("golf") != std::string::npos; }))
      << stream;
  std::vector<std::string> inserts;
  // Each event's JSON stands on one line after "data: ", which is 6 characters. Collecting every
  // such line, and not just searching for the names, is what would reveal an event sent twice.
  for (const std::string &line : Lines(stream))
    if (line.rfind("data: ", 0) == 0) inserts.push_back(Json::parse(line.substr(6))["params"][0].get<std::string>());
  EXPECT_EQ(inserts, (std::vector<std::string>{"foxtrot", "golf"}));
  EXPECT_NE(stream.find("event: event\n"), std::string::npos);
  // From an id: the events after it.
  HttpClient after(port_);
  // Events 1 to 4 lie at or before the given id, so delta (4) must be absent and echo (5) is the
  // first to come, although it was written before this connection opened.
  ASSERT_TRUE(after.Send("GET", WithToken("/api/live?after=4")));
  std::string again;
  ASSERT_TRUE(Eventually([&] { return !after.ReadMore(again, 100) || again.find("golf") != std::string::npos; }));
  EXPECT_NE(again.find("echo"), std::string::npos);
  EXPECT_EQ(again.find("delta"), std::string::npos);
}

TEST_F(KelmlogServe, StopsWhenAsked) {
  Start();
  if (!server_->AskToStop()) GTEST_SKIP() << "Windows sends its stop events to a whole console group";
  // Polling first means that a server that ignores the request fails the test here, before Wait is
  // called for the exit status.
  ASSERT_TRUE(Eventually([&] { return server_->WaitFor(0); }));
  EXPECT_EQ(server_->Wait(), 0);
}

TEST_F(KelmlogServe, ListensAtTheIpv6LoopbackAddressToo) {
  if (!platform::Ipv6LoopbackSupported()) GTEST_SKIP() << "this machine has no IPv6 on its loopback interface";
  // Port 0 lets the system choose a free port, which Start then reads from the printed address as
  // usual.
  Start({"--listen", "[::1]:0"}, "http://[::1]:");
  const HttpAnswer answer = HttpClient(port_, true).Get(WithToken("/api/types"));
  EXPECT_EQ(answer.status, 200) << answer.body;
  // An IPv4 Host with another port is refused on this listener too. Ask is not used in this test
  // because it creates its client without the second argument.
  EXPECT_EQ(HttpClient(port_, true).Get(WithToken("/api/types"), {"Host: 127.0.0.1:1"}).status, 421);
}

TEST_F(KelmlogServe, RefusesAListenAddressItCannotTake) {
  // In turn: no port, a name in place of an address, a port above 65535, an IPv6 address without
  // brackets, an IPv4 address within them, no address, and brackets without a port. Run is used
  // instead of Start because the program is expected to exit by itself with 64.
  for (const char *listen : {"127.0.0.1", "nowhere:80", "127.0.0.1:65536", "::1:8080", "[127.0.0.1]:8080", ":8080",
                             "[::1]"}) {
    const RunResult r = folder.Run({"serve", "--listen", listen});
    EXPECT_EQ(r.status, 64) << listen << ": " << r.err;
  }
}

}  // namespace
}  // namespace kelm::test
