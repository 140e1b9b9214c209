// KelmEvtLog_ExecSQLQuery through the staged library: the two maintenance
// commands, SQL with the caller's row callback, callbacks that fail, and
// calls into the library from inside a callback.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "event_log.h"
#include "host_programs.h"

namespace kelm::test {
namespace {

using Queries = EventLogTest;

std::u16string N(int64_t n) { return Utf8ToUtf16(std::to_string(n)); }

// Events of source 100 dated 100, 200, ... with two parameters each (the
// event's date and "p"), inserted as plain rows.
void InsertDated(EventLogTest &t, EvtLogContext *c, int count) {
  for (int i = 1; i <= count; ++i) {
    RowSink sink;
    ASSERT_EQ(t.api.execSql(c, Api(u"insert into Events (SourceId, TypeId, Type, Date, Msg) values (100, 1, 1, " +
                                   N(i * 100) + u", 901); select last_insert_rowid();"),
                            CollectRow, &sink),
              0);
    const std::u16string id = *sink.rows.at(0).at(0);
    ASSERT_EQ(t.api.execSql(c, Api(u"insert into Params (EventId, SortNumber, Value) values (" + id + u", 0, '" +
                                   N(i * 100) + u"'), (" + id + u", 1, 'p');"),
                            nullptr, nullptr),
              0);
  }
}

std::vector<int64_t> Dates(const std::vector<StoredEvent> &events) {
  std::vector<int64_t> dates;
  for (const StoredEvent &e : events) dates.push_back(e.date);
  return dates;
}

TEST_F(Queries, CheckLimits) {
  WriteLimits(0, 2);
  EvtLogContext *ctx = Open(100);
  ASSERT_NE(ctx, nullptr);
  InsertDated(*this, ctx, 5);
  // Mode 0 (and any mode but 1 and 2): nothing is deleted.
  EXPECT_EQ(Exec(ctx, u"check limits"), EDBERR_OK);
  WriteLimits(3, 2);
  EXPECT_EQ(Exec(ctx, u"check limits"), EDBERR_OK);
  EXPECT_EQ(Events(ctx).size(), 5u);

  // The count limit, read afresh by the command: the oldest go with their
  // parameters. The whole text must match, case and all; otherwise it is SQL.
  WriteLimits(2, 2);
  EXPECT_EQ(Exec(ctx, u"check limits "), EDBERR_UNSPECIFIED);
  EXPECT_EQ(Exec(ctx, u"Check limits"), EDBERR_UNSPECIFIED);
  EXPECT_EQ(Exec(ctx, u" check limits"), EDBERR_UNSPECIFIED);
  EXPECT_EQ(Events(ctx).size(), 5u);
  EXPECT_EQ(Exec(ctx, u"check limits"), EDBERR_OK);
  const auto events = Events(ctx);
  EXPECT_EQ(Dates(events), (std::vector<int64_t>{400, 500}));
  for (const StoredEvent &e : events) EXPECT_EQ(e.params, (std::vector<std::u16string>{N(e.date), u"p"}));
  EXPECT_EQ(Count(ctx, u"Params"), 4);

  // A limit check that fails: 20.
  Install(ctx, u"create trigger keep before delete on Events begin select raise(abort, 'kept'); end;");
  WriteLimits(2, 1);
  EXPECT_EQ(Exec(ctx, u"check limits"), EDBERR_CHECKLIMITSFAILED);
  EXPECT_EQ(Events(ctx).size(), 2u);
}

TEST_F(Queries, RemoveEvents) {
  WriteLimits(0);
  EvtLogContext *ctx = Open(100);
  ASSERT_NE(ctx, nullptr);
  InsertDated(*this, ctx, 5);
  const auto ids = [&] {
    std::vector<int32_t> v;
    for (const StoredEvent &e : Events(ctx)) v.push_back(e.id);
    return v;
  };
  const std::vector<int32_t> all = ids();
  ASSERT_EQ(all.size(), 5u);
  auto removeText = [](std::initializer_list<int32_t> list, const char16_t *tail = u"") {
    std::u16string text = u"remove events:";
    for (int32_t id : list) text += N(id) + u";";
    return text + tail;
  };

  // An id not followed by ';' is not removed.
  EXPECT_EQ(Exec(ctx, removeText({all[0], all[2]}, N(all[4]).c_str())), EDBERR_OK);
  EXPECT_EQ(ids(), (std::vector<int32_t>{all[1], all[3], all[4]}));
  EXPECT_EQ(Count(ctx, u"Params"), 6);

  // Unknown ids remove nothing; nothing after the colon removes no event but
  // drops parameters without an event.
  EXPECT_EQ(Exec(ctx, removeText({999, 1000})), EDBERR_OK);
  Install(ctx, u"insert into Params (EventId, SortNumber, Value) values (12345, 0, 'orphan');");
  EXPECT_EQ(Count(ctx, u"Params"), 7);
  EXPECT_EQ(Exec(ctx, u"remove events:"), EDBERR_OK);
  EXPECT_EQ(ids(), (std::vector<int32_t>{all[1], all[3], all[4]}));
  EXPECT_EQ(Count(ctx, u"Params"), 6);

  // The prefix is compared with case.
  EXPECT_EQ(Exec(ctx, u"Remove events:" + N(all[1]) + u";"), EDBERR_UNSPECIFIED);

  // A removal that fails is rolled back whole: 2, no event of the list goes.
  Install(ctx, u"create trigger keep before delete on Events when old.EventsId = " + N(all[4]) +
                   u" begin select raise(abort, 'kept'); end;");
  EXPECT_EQ(Exec(ctx, removeText({all[1], all[4]})), EDBERR_UNSPECIFIED);
  EXPECT_EQ(ids(), (std::vector<int32_t>{all[1], all[3], all[4]}));
}

TEST_F(Queries, Sql) {
  EvtLogContext *ctx = Open(100);
  ASSERT_NE(ctx, nullptr);
  RowSink sink;
  EXPECT_EQ(Exec(ctx, u"select * from Events;", &sink), EDBERR_OK);  // empty table: no call
  EXPECT_TRUE(sink.rows.empty());

  InsertDated(*this, ctx, 3);
  sink = RowSink{};
  sink.stopAfter = 1;  // the callback stops after the first row
  EXPECT_EQ(Exec(ctx, u"select * from Events;", &sink), EDBERR_UNSPECIFIED);
  EXPECT_EQ(sink.rows.size(), 1u);

  // NULL arrives as a null pointer and counts as a column; every type
  // arrives as its text.
  sink = RowSink{};
  EXPECT_EQ(Exec(ctx, u"select 1, NULL, 'x', 1.5, -7;", &sink), EDBERR_OK);
  ASSERT_EQ(sink.rows.size(), 1u);
  EXPECT_EQ(sink.columnCounts[0], 5);
  EXPECT_EQ(sink.rows[0], (Row{u"1", std::nullopt, u"x", u"1.5", u"-7"}));

  sink = RowSink{};
  EXPECT_EQ(Exec(ctx, u"update Events set Type = 5;", &sink), EDBERR_OK);
  EXPECT_TRUE(sink.rows.empty());
  EXPECT_EQ(Exec(ctx, u"select * from Events;"), EDBERR_OK);  // rows dropped without a callback

  // Several statements: the callback sees the rows of all of them.
  sink = RowSink{};
  EXPECT_EQ(Exec(ctx, u"select 1; select 2, 3; select Type from Events limit 1;", &sink), EDBERR_OK);
  EXPECT_EQ(sink.rows, (std::vector<Row>{{u"1"}, {u"2", u"3"}, {u"5"}}));

  // A failing second statement keeps the first one's effect.
  EXPECT_EQ(Exec(ctx, u"delete from Events where Date = 100; insert into NoSuchTable values (1);"), EDBERR_UNSPECIFIED);
  EXPECT_EQ(Dates(Events(ctx)), (std::vector<int64_t>{200, 300}));
  EXPECT_EQ(Exec(ctx, u"this is not sql"), EDBERR_UNSPECIFIED);
}

TEST_F(Queries, ArgumentsAndStates) {
  EXPECT_EQ(api.execSql(nullptr, Api(u"select 1;"), nullptr, nullptr), EDBERR_NOTINITED);
  EvtLogContext *ctx = Open(100);
  EXPECT_EQ(api.execSql(ctx, nullptr, nullptr, nullptr), EDBERR_WRONG_PARAMS);

  // Only initialised, or closed: the database cannot be entered, whatever
  // the text is.
  EvtLogContext *fresh = nullptr;
  ASSERT_EQ(api.init(&fresh, 100, 0), EDBERR_OK);
  for (const char16_t *text : {u"select 1;", u"check limits", u"remove events:1;"})
    EXPECT_EQ(Exec(fresh, text), EDBERR_ENTERDB_FAILED);
  ASSERT_EQ(api.open4(fresh), EDBERR_OK);
  EXPECT_EQ(Exec(fresh, u"select 1;"), EDBERR_OK);
  ASSERT_EQ(api.close2(fresh), EDBERR_OK);
  EXPECT_EQ(Exec(fresh, u"select 1;"), EDBERR_ENTERDB_FAILED);
  EXPECT_EQ(api.done(&fresh), EDBERR_OK);
}

// Callbacks that fail: a processor fault, and the exceptions of a host that
// the library answers (test::HostExceptions: C++ throws natively, structured
// exceptions on Windows, a Visual C++ throw among them).
int32_t KELM_CALL FaultingCallback(int32_t, KELM_WCHAR **, void *) {
  volatile uintptr_t address = 16;
  *reinterpret_cast<volatile int *>(address) = 1;
  return 0;
}
int32_t KELM_CALL RaisingCallback(int32_t, KELM_WCHAR **, void *data) {
  static_cast<const HostException *>(data)->raise();
  return 0;
}

TEST_F(Queries, FailingCallbackGivesExceptionOccuredAndReleasesTheLock) {
  WriteLimits(0);
  EvtLogContext *ctx = Open(100);
  ASSERT_NE(ctx, nullptr);
  InsertDated(*this, ctx, 2);
  const std::u16string host = StageHost(folder, u"kelmhost.exe");
  struct Case {
    std::string name;
    QueryRowCallback callback;
    const HostException *raised;
  };
  const std::vector<HostException> exceptions = HostExceptions();
  std::vector<Case> cases{{"fault", FaultingCallback, nullptr}};
  for (const HostException &e : exceptions) cases.push_back({e.name, RaisingCallback, &e});
  int64_t written = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(api.execSql(ctx, Api(u"select * from Events;"), c.callback, const_cast<HostException *>(c.raised)),
              EDBERR_EXCEPTION_OCCURED);
    // Another process enters at once; the context goes on.
    EXPECT_EQ(RunProgram(host, {"write", "1", c.name}), 0);
    EXPECT_EQ(Exec(ctx, u"select 1;"), EDBERR_OK);
    EXPECT_EQ(Write(ctx, 0, 1, 1, 901, u"after", u"x"), EDBERR_OK);
    written += 2;
  }
  EXPECT_EQ(Count(ctx, u"Events"), 2 + written);
}

// A fault that the callback's own code raises and handles (a Windows API
// that probes an address) is the callback's: the query goes on.
int32_t KELM_CALL ProbingCallback(int32_t, KELM_WCHAR **, void *data) {
  static_cast<std::vector<std::optional<bool>> *>(data)->push_back(ProbeUnmappedAddress());
  return 0;
}

TEST_F(Queries, AFaultThatTheCallbackHandlesItselfLeavesTheQueryGoingOn) {
  if (!ProbeUnmappedAddress()) GTEST_SKIP() << "POSIX: signals have no handlers per frame";
  EvtLogContext *ctx = Open(100);
  ASSERT_NE(ctx, nullptr);
  InsertDated(*this, ctx, 2);
  std::vector<std::optional<bool>> probes;
  EXPECT_EQ(api.execSql(ctx, Api(u"select * from Events;"), ProbingCallback, &probes), EDBERR_OK);
  EXPECT_EQ(probes, (std::vector<std::optional<bool>>{true, true}));
}

// What a callback calls into the library, and with which results.
struct Reentry {
  std::function<void()> body;
};

int32_t KELM_CALL ReentrantCallback(int32_t, KELM_WCHAR **, void *data) {
  static_cast<Reentry *>(data)->body();
  return 0;
}

TEST_F(Queries, CallbackCallsIntoOtherContextsButNotIntoItsOwn) {
  WriteLimits(0);
  EvtLogContext *ctx = Open(100);
  EvtLogContext *other = Open(2);  // the same database
  // A context with a database of its own.
  EvtLogContext *elsewhere = nullptr;
  ASSERT_EQ(api.init(&elsewhere, 100, 0), EDBERR_OK);
  ASSERT_EQ(api.setConfig(elsewhere, Api(u"set eventdb:" + folder.Dir() + u"elsewhere.db")), EDBERR_OK);
  ASSERT_EQ(api.open4(elsewhere), EDBERR_OK);
  opened.push_back(elsewhere);
  ASSERT_EQ(Write(ctx, 0, 1, 1, 901, u"one", u"x"), EDBERR_OK);

  std::vector<int32_t> results;
  Reentry reentry{[&] {
                    // Other contexts work: a query on the same database, a
                    // write into another one.
                    results.push_back(Count(other, u"Events"));
                    results.push_back(Write(elsewhere, 0, 1, 1, 901, u"inside", u"x"));
                    // A write into the file that the query reads meets it
                    // busy: the commit waits the busy time-out in vain and
                    // fails, nothing is stored, and the answer says busy.
                    results.push_back(Write(other, 0, 1, 1, 2, u"same db"));
                    // The context whose query runs refuses every call.
                    results.push_back(Exec(ctx, u"select 1;"));
                    results.push_back(Write(ctx, 0, 1, 1, 901, u"inside", u"x"));
                    results.push_back(api.open4(ctx));
                    results.push_back(api.close2(ctx));
                    EvtLogContext *self = ctx;
                    results.push_back(api.close(&self));
                    results.push_back(api.done(&self));
                    results.push_back(self == ctx ? 0 : -1);
                  }};
  ASSERT_EQ(api.execSql(ctx, Api(u"select * from Events;"), ReentrantCallback, &reentry), EDBERR_OK);
  // The count, the write elsewhere, the write into the same file (busy), the
  // six refused calls, and the handle kept.
  constexpr int32_t kFailed = EDBERR_FAILED;
  EXPECT_EQ(results, (std::vector<int32_t>{1, EDBERR_OK, kFailed, kFailed, kFailed, kFailed,
                                           kFailed, kFailed, kFailed, 0}));
  // Afterwards the context works as before.
  EXPECT_EQ(Write(ctx, 0, 1, 1, 901, u"two", u"x"), EDBERR_OK);
  EXPECT_EQ(Count(ctx, u"Events"), 2);
  EXPECT_EQ(Count(elsewhere, u"Events"), 1);
}

}  // namespace
}  // namespace kelm::test
