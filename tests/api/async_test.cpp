// Asynchronous contexts through the staged library: which hosts write
// asynchronously, how the writer batches, what closing stores, and what the
// writer does not do while nothing is queued.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "event_log.h"
#include "host_programs.h"
#include "platform/clock.h"
#include "report/report_writer.h"
#include "write/batch_interval.h"

namespace kelm::test {
namespace {

namespace fs = std::filesystem;

class Writer : public EventLogTest {
 protected:
  std::u16string StoreDb() const { return folder.Dir() + u"store" + Sep() + u"kelmevent.db"; }

  // A context whose database lies in store/ (set by command), so that the
  // EVENTDB folder can be removed after the open: a settings refresh that
  // derives the paths again makes it anew, which shows that it ran.
  EvtLogContext *OpenWatched(int32_t asyncMode) {
    platform::CreateFolder((folder.Dir() + u"store").c_str());
    EvtLogContext *c = nullptr;
    EXPECT_EQ(api.init(&c, 100, asyncMode), EDBERR_OK);
    EXPECT_EQ(api.setConfig(c, Api(u"set eventdb:" + StoreDb())), EDBERR_OK);
    EXPECT_EQ(api.open4(c), EDBERR_OK);
    opened.push_back(c);
    EXPECT_TRUE(platform::RemoveFolder(DbFolder().c_str()));
    return c;
  }
  // A synchronous context on the same database, to read what was stored.
  // Its own open leaves no EVENTDB folder behind.
  EvtLogContext *OpenReader() {
    const bool hadFolder = RefreshRan();
    EvtLogContext *c = nullptr;
    EXPECT_EQ(api.init(&c, 100, 0), EDBERR_OK);
    EXPECT_EQ(api.setConfig(c, Api(u"set eventdb:" + StoreDb())), EDBERR_OK);
    EXPECT_EQ(api.open4(c), EDBERR_OK);
    opened.push_back(c);
    if (!hadFolder) {
      EXPECT_TRUE(platform::RemoveFolder(DbFolder().c_str()));
    }
    return c;
  }
  bool RefreshRan() const { return platform::FileExists(DbFolder().c_str()); }
  // The next refresh derives the INI path again.
  void ForgetIniPath(EvtLogContext *c) { ASSERT_EQ(api.setConfig(c, Api(u"set kelmwinini:")), EDBERR_OK); }

  // With the lock held, queues a first event and waits until the writer has
  // taken it and refreshed: the writer then waits at the lock, and whatever is
  // queued from now on is taken together as its next batch.
  void StallWriter(EvtLogContext *c, const HeldDatabaseLock &lock) {
    ASSERT_TRUE(lock.held());
    ForgetIniPath(c);
    ASSERT_EQ(Write(c, 0, 1, 1, 901, u"first batch", u"0"), EDBERR_OK);
    for (int i = 0; i < 3000 && !RefreshRan(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(RefreshRan());
  }
};

TEST_F(Writer, HostNameDecidesTheMode) {
  struct Case {
    const char16_t *name;
    int mode;
  };
  const Case cases[] = {
      {u"kelmscan.exe", kHostAsynchronous},   {u"REDORIROR.EXE", kHostAsynchronous},
      {u"KelmScan.Exe", kHostAsynchronous},   {u"KELMSCAN.EXE.bak", kHostSynchronous},
      {u"kelmscan.exe.bak", kHostSynchronous}, {u"notkelmscan.exe", kHostSynchronous},
      {u"kelmhost.exe", kHostSynchronous},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    const std::u16string host = StageHost(folder, c.name);
    EXPECT_EQ(RunProgram(host, {"mode"}), c.mode);
    fs::remove(fs::path(host));
  }
}

TEST_F(Writer, NothingIsRefreshedOrEnteredWhileTheQueueIsEmpty) {
  EvtLogContext *ctx = OpenWatched(1);
  ASSERT_NE(WriterOf(ctx), nullptr);
  ForgetIniPath(ctx);
  // Entering the database clears the file's read-only attribute.
  ASSERT_TRUE(platform::SetReadOnly(StoreDb().c_str()));
  // Two intervals of the writer pass with nothing queued.
  std::this_thread::sleep_for(2 * kBatchInterval + std::chrono::milliseconds(500));
  EXPECT_FALSE(RefreshRan());
  EXPECT_TRUE(platform::IsReadOnly(StoreDb().c_str()));

  ASSERT_EQ(Write(ctx, 0, 1, 1, 901, u"queued", u"x"), EDBERR_OK);
  ASSERT_EQ(api.close2(ctx), EDBERR_OK);
  EXPECT_TRUE(RefreshRan());
  EXPECT_FALSE(platform::IsReadOnly(StoreDb().c_str()));
  EXPECT_EQ(Events(OpenReader()).size(), 1u);
}

// Waits until the calendar second has changed; the new second.
int64_t NextSecond() {
  const int64_t now = platform::CurrentTimeSeconds();
  while (platform::CurrentTimeSeconds() == now) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return platform::CurrentTimeSeconds();
}

TEST_F(Writer, OneBatchIsStoredNewestFirstWithTheDatesOfSubmission) {
  EvtLogContext *ctx = OpenWatched(1);
  ASSERT_NE(WriterOf(ctx), nullptr);
  HeldDatabaseLock lock;
  StallWriter(ctx, lock);  // the next three events are one batch, however long they take

  int64_t submitted[3][2];
  for (int i = 0; i < 3; ++i) {
    if (i > 0) NextSecond();
    submitted[i][0] = platform::CurrentTimeSeconds();
    const std::u16string n = Utf8ToUtf16(std::to_string(i + 1));
    ASSERT_EQ(Write(ctx, 0, 1, 1, 901, u"second batch", n.c_str()), EDBERR_OK);
    submitted[i][1] = platform::CurrentTimeSeconds();
  }
  lock.Release();
  ASSERT_EQ(api.close2(ctx), EDBERR_OK);

  const auto events = Events(OpenReader());
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].params, (std::vector<std::u16string>{u"first batch", u"0"}));
  // Stored third, second, first: EventsId runs against the submission order.
  for (int i = 0; i < 3; ++i) {
    const StoredEvent &e = events[3 - i];
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(e.params, (std::vector<std::u16string>{u"second batch", Utf8ToUtf16(std::to_string(i + 1))}));
    EXPECT_GE(e.date, submitted[i][0]);
    EXPECT_LE(e.date, submitted[i][1]);
  }
  EXPECT_LT(events[3].date, events[2].date);
  EXPECT_LT(events[2].date, events[1].date);
}

// A batch that leaves more queued than it took is behind its submitters: the
// next one follows after the pause between chunks, not after the interval.
TEST_F(Writer, ABatchBehindItsQueueIsFollowedWithoutTheInterval) {
  EvtLogContext *ctx = OpenWatched(1);
  ASSERT_NE(WriterOf(ctx), nullptr);
  EvtLogContext *reader = OpenReader();
  HeldDatabaseLock lock;
  StallWriter(ctx, lock);  // a batch of one, waiting at the lock
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Write(ctx, 0, 1, 1, 901, u"behind", u"x"), EDBERR_OK);
  lock.Release();
  const auto released = std::chrono::steady_clock::now();
  auto since = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - released);
  };
  while (Count(reader, u"Events") < 6 && since() < 2 * kBatchInterval)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_LT(since().count(), (kBatchInterval / 2).count());
  ASSERT_EQ(api.close2(ctx), EDBERR_OK);
  EXPECT_EQ(Count(reader, u"Events"), 6);
}

TEST_F(Writer, CloseStoresWhatIsQueuedAndReleasesTheWriter) {
  EvtLogContext *ctx = Open(100, 1);
  ASSERT_NE(ctx, nullptr);
  ASSERT_NE(WriterOf(ctx), nullptr);
  const auto *writer = WriterOf(ctx);
  // Opening an open context changes nothing.
  EXPECT_EQ(api.open4(ctx), EDBERR_ALREADYINITED);
  EXPECT_EQ(WriterOf(ctx), writer);

  for (int i = 0; i < 50; ++i) {
    const std::u16string n = Utf8ToUtf16(std::to_string(i));
    ASSERT_EQ(Write(ctx, i, 1, 1, 901, n.c_str(), u"x"), EDBERR_OK);
  }
  ASSERT_EQ(Write(ctx, 0, 1, 1, 913), EDBERR_OK);  // without parameters
  EXPECT_EQ(Write(ctx, 0, 1, 0, 901, u"a", u"b"), EDBERR_WRONG_PARAMS);
  EXPECT_EQ(Write(ctx, 0, 1, 1, 5000), EDBERR_LOADSTRINGFAILED);

  ASSERT_EQ(api.close2(ctx), EDBERR_OK);  // before it returns, the queue is stored
  EXPECT_EQ(WriterOf(ctx), nullptr);  // its thread, stop signal, queue lock and queue with it
  EXPECT_FALSE(DatabaseOpen(ctx));
  EXPECT_EQ(api.close2(ctx), EDBERR_OK);  // a second close does nothing
  // The message module is released: a write finds no template.
  EXPECT_EQ(Write(ctx, 0, 1, 1, 901, u"late", u"x"), EDBERR_LOADSTRINGFAILED);

  EvtLogContext *reader = Open(100);
  const auto events = Events(reader);
  ASSERT_EQ(events.size(), 51u);
  EXPECT_TRUE(events[0].params.empty());  // the newest, stored first
  for (int i = 0; i < 50; ++i) EXPECT_EQ(events[50 - i].params[0], Utf8ToUtf16(std::to_string(i)));

  // Opened again after the close, the context has a new writer.
  ASSERT_EQ(api.open4(ctx), EDBERR_OK);
  EXPECT_NE(WriterOf(ctx), nullptr);
  EXPECT_EQ(api.close2(ctx), EDBERR_OK);
}

// Under the count limit a batch keeps its own events, also when they are
// the oldest by date (events of a clock that was ahead, here a year): the
// oldest of the others go instead.
TEST_F(Writer, CountLimitKeepsTheBatchsOwnEvents) {
  WriteLimits(2, 3);
  EvtLogContext *reader = Open(100);
  ASSERT_NE(reader, nullptr);
  const std::u16string ahead = Utf8ToUtf16(std::to_string(platform::CurrentTimeSeconds() + 365 * 86400));
  for (int i = 0; i < 3; ++i)
    Install(reader, u"insert into Events (SourceId, TypeId, Type, Date, Msg) values (100, 1, 1, " + ahead +
                        u" + " + Utf8ToUtf16(std::to_string(i)) + u", 901);");
  EvtLogContext *ctx = Open(100, 1);
  ASSERT_NE(WriterOf(ctx), nullptr);
  ASSERT_EQ(Write(ctx, 0, 1, 1, 901, u"first", u"x"), EDBERR_OK);
  ASSERT_EQ(Write(ctx, 0, 1, 1, 901, u"second", u"x"), EDBERR_OK);
  ASSERT_EQ(api.close2(ctx), EDBERR_OK);  // one batch: the two events and the limit check
  const auto events = Events(reader);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].id, 3);  // the newest of the three ahead
  EXPECT_EQ(events[1].params, (std::vector<std::u16string>{u"second", u"x"}));
  EXPECT_EQ(events[2].params, (std::vector<std::u16string>{u"first", u"x"}));
}

TEST_F(Writer, SkipEventDbSwitchedOnDropsTheNextBatch) {
  EvtLogContext *ctx = Open(100, 1);
  ASSERT_NE(WriterOf(ctx), nullptr);
  ASSERT_TRUE(folder.registry().SetDword(masterKey, u"SkipEventDB", 1));
  // The writer's refresh, not the queueing, sees the value.
  ASSERT_EQ(Write(ctx, 0, 1, 1, 901, u"dropped", u"x"), EDBERR_OK);
  ASSERT_EQ(api.close2(ctx), EDBERR_OK);
  ASSERT_TRUE(folder.registry().SetDword(masterKey, u"SkipEventDB", 0));
  EXPECT_EQ(Count(Open(100), u"Events"), 0);
}

const std::u16string kAgentKey = u"SOFTWARE\\Brindor\\Trelvane\\Agent";

// An event whose own data the file refuses (a trigger here) is dropped
// alone: the batch is rolled back and stored again without it.
TEST_F(Writer, AgentKeyBatchDropsOnlyTheEventWhoseDataIsRefused) {
  ASSERT_TRUE(folder.registry().SetString(kAgentKey, u"Path", folder.Dir()));
  ASSERT_TRUE(platform::CreateFolder(ReportFolder().c_str()));
  EvtLogContext *ctx = OpenWatched(1);
  ASSERT_NE(WriterOf(ctx), nullptr);
  Install(OpenReader(), u"create trigger poison before insert on Params when new.Value = 'poison' "
                        u"begin select raise(abort, 'poisoned'); end;");
  {
    HeldDatabaseLock lock;
    StallWriter(ctx, lock);
    ASSERT_EQ(Write(ctx, 0, 1, 1, 901, u"poison", u"x"), EDBERR_OK);  // stored second: refused
    ASSERT_EQ(Write(ctx, 0, 1, 1, 901, u"fine", u"x"), EDBERR_OK);    // stored first
  }
  ASSERT_EQ(api.close2(ctx), EDBERR_OK);
  EvtLogContext *reader = OpenReader();
  const auto events = Events(reader);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].params[0], u"first batch");
  EXPECT_EQ(events[1].params[0], u"fine");
  EXPECT_EQ(Count(reader, u"Params"), 4);
  // One report each: the event stored before the refusal made its report
  // at the first try, the second try makes none.
  const auto reports = platform::FolderEntries(ReportFolder().c_str());
  ASSERT_EQ(reports.size(), 2u);
  for (const auto &r : reports) EXPECT_EQ(r.substr(r.size() - 4), kReportExtension);
}

}  // namespace
}  // namespace kelm::test
