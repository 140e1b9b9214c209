// Failures that a test cannot make real, made through the platform layer's
// fail points, and met by the exported functions (linked here from the core):
// no memory at each allocation in turn, a writer thread that cannot start, a
// file that cannot be created, a rename that fails, an engine that cannot
// open the connection; and the engine's writes failing as on a full disk or
// a failing device (support/write_faults.h). Each call answers with the code
// its behaviour defines, an event is stored whole or not at all, what was
// stored stays, and the next call works again. The sanitizer build checks
// that nothing leaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db_fixture.h"
#include "kelmevtlog.h"
#include "platform/fail_points.h"
#include "platform/files.h"
#include "platform/strings.h"
#include "report/report_writer.h"
#include "scratch_folder.h"
#include "source_contexts.h"
#include "support/context_inspection.h"
#include "support/string_module.h"
#include "support/test_registry.h"
#include "support/write_faults.h"
#include "write/writer.h"

namespace kelm {
namespace {

using platform::FailPoint;

const std::u16string kAgentKey = u"SOFTWARE\\Brindor\\Trelvane\\Agent";

const KELM_WCHAR *Api(const std::u16string &s) { return reinterpret_cast<const KELM_WCHAR *>(s.c_str()); }

struct Rows {
  std::vector<std::vector<std::u16string>> rows;
};

int32_t KELM_CALL Collect(int32_t columns, KELM_WCHAR **values, void *data) {
  std::vector<std::u16string> row;
  for (int32_t i = 0; i < columns; ++i)
    row.push_back(values[i] ? std::u16string(reinterpret_cast<const char16_t *>(values[i])) : u"(null)");
  static_cast<Rows *>(data)->rows.push_back(row);
  return 0;
}

// Disarms every kind when it goes, also when a check ends the case early.
struct Disarm {
  ~Disarm() {
    for (int k = 0; k < static_cast<int>(FailPoint::kCount); ++k)
      platform::ArmFailPoint(static_cast<FailPoint>(k), 0);
  }
};

class FaultInjection : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.created());
    ASSERT_TRUE(platform::CreateFolder((folder_.path() + u"EVENTDB").c_str()));
    ASSERT_TRUE(platform::CreateFolder(ReportDir().c_str()));
    // The console's agent is installed: every stored event gets a report.
    ASSERT_TRUE(registry_.SetString(kAgentKey, u"Path", folder_.path()));
  }
  void TearDown() override {
    contexts_.CloseAll();
  }

  std::u16string DbPath() const { return folder_.path() + u"EVENTDB" + platform::PathSeparator() + u"kelmevent.db"; }
  std::u16string ReportDir() const { return folder_.path() + u"EVENTS"; }

  // A context of source 100 on the case's database (901 is "%1|%2|").
  EvtLogContext *Init(int32_t asyncMode) { return contexts_.Init(asyncMode); }
  EvtLogContext *Open(int32_t asyncMode) { return contexts_.Open(asyncMode); }
  void Close(EvtLogContext *c) { contexts_.Close(c); }

  static int32_t Write(EvtLogContext *c, int32_t messageId, ...) {
    va_list args;
    va_start(args, messageId);
    int32_t r = KelmEvtLog_WriteEvent2(c, 0, 1, 1, messageId, args);
    va_end(args);
    return r;
  }
  // Opening, with the engine's messages of failed statements kept out of the log.
  static int32_t Open4Quietly(EvtLogContext *c) {
    ::testing::internal::CaptureStdout();
    int32_t r = KelmEvtLog_Open4(c);
    ::testing::internal::GetCapturedStdout();
    return r;
  }
  static int32_t Exec(EvtLogContext *c, const std::u16string &sql, Rows *rows = nullptr) {
    ::testing::internal::CaptureStdout();  // the engine's messages of failed statements
    int32_t r = KelmEvtLog_ExecSQLQuery(c, Api(sql), rows ? Collect : nullptr, rows);
    ::testing::internal::GetCapturedStdout();
    return r;
  }
  static std::vector<std::vector<std::u16string>> Select(EvtLogContext *c, const std::u16string &sql) {
    Rows rows;
    EXPECT_EQ(Exec(c, sql, &rows), EDBERR_OK) << Utf16ToUtf8(sql);
    return rows.rows;
  }
  // The events in id order, each as its parameters joined by '|'.
  static std::vector<std::u16string> Events(EvtLogContext *c) {
    std::vector<std::u16string> events;
    std::vector<std::u16string> ids;
    for (const auto &row : Select(c, u"select EventsId from Events order by EventsId;")) {
      ids.push_back(row[0]);
      events.emplace_back();
    }
    for (const auto &row : Select(c, u"select EventId, Value from Params order by EventId, SortNumber;")) {
      auto at = std::find(ids.begin(), ids.end(), row[0]);
      if (at == ids.end()) {
        ADD_FAILURE() << "a parameter without its event";
        continue;
      }
      std::u16string &joined = events[static_cast<size_t>(at - ids.begin())];
      joined += (joined.empty() ? u"" : u"|") + row[1];
    }
    return events;
  }
  std::vector<std::u16string> Reports(const std::u16string &extension) const {
    std::vector<std::u16string> names;
    for (const std::u16string &name : platform::FolderEntries(ReportDir().c_str()))
      if (name.size() > extension.size() && name.substr(name.size() - extension.size()) == extension)
        names.push_back(name);
    return names;
  }

  // Runs `call` with the nth allocation failing, for n = 1, 2, ... until the
  // call makes fewer than n allocations; `check` judges each result.
  // `prepare` runs before each call, with nothing armed.
  static int SweepAllocations(const std::function<int32_t()> &call, const std::function<void(int, int32_t)> &check,
                              const std::function<void()> &prepare = [] {}) {
    Disarm disarm;
    int n = 1;
    for (;; ++n) {
      prepare();
      if (::testing::Test::HasFatalFailure()) break;
      platform::ArmFailPoint(FailPoint::Allocation, n);
      const int32_t result = call();
      const bool reached = platform::FailPointCalls(FailPoint::Allocation) >= n;
      platform::ArmFailPoint(FailPoint::Allocation, 0);
      check(n, result);
      if (!reached || ::testing::Test::HasFatalFailure()) break;
    }
    return n - 1;  // allocations that were made to fail
  }

  test::ScratchFolder folder_{u"fault-injection"};
  test::TestRegistry registry_;
  test::SourceContexts contexts_{DbPath(), folder_.File(u"kelmwin.ini")};
};

TEST_F(FaultInjection, NoMemoryAtOpeningLeavesTheContextInitialisedAndTheEventsKept) {
  for (int32_t asyncMode : {0, 1}) {
    for (bool existing : {false, true}) {
      SCOPED_TRACE(std::string(asyncMode ? "asynchronous" : "synchronous") + (existing ? ", existing file" : ", new file"));
      if (existing) {
        EvtLogContext *writer = Open(0);
        ASSERT_EQ(Write(writer, 901, u"kept", u"1"), EDBERR_OK);
        Close(writer);
      }
      EvtLogContext *c = nullptr;
      const int failed = SweepAllocations([&] { return Open4Quietly(c); }, [&](int n, int32_t r) {
        SCOPED_TRACE(n);
        static const std::set<int32_t> defined = {EDBERR_OK, EDBERR_UNSPECIFIED, EDBERR_ENTERDB_FAILED,
                                                  EDBERR_GETSOURCEID_FAILED, EDBERR_VERSIONCHECK_FAILED};
        EXPECT_TRUE(defined.count(r)) << r;
        if (r != EDBERR_OK) {
          EXPECT_FALSE(test::DatabaseOpen(c));
          EXPECT_EQ(test::WriterOf(c), nullptr);
          ASSERT_EQ(KelmEvtLog_Open4(c), EDBERR_OK) << "the next open works";
        }
        EXPECT_EQ(test::WriterOf(c) != nullptr, asyncMode == 1);
        EXPECT_EQ(Events(c), existing ? std::vector<std::u16string>{u"kept|1"} : std::vector<std::u16string>{});
        if (existing) {
          EXPECT_FALSE(platform::FileExists((DbPath() + u".0").c_str())) << "a good file is never copied aside";
        }
        Close(c);
      }, [&] {
        // A new file whose first look fails for want of memory is taken for a
        // rejected one: an empty copy of it may be set aside. Those copies go
        // here; a file with events is never copied aside.
        for (int i = 0; i < 20; ++i) platform::DeleteFileAt((DbPath() + u"." + Utf8ToUtf16(std::to_string(i))).c_str());
        if (!existing) {
          ASSERT_TRUE(!platform::FileExists(DbPath().c_str()) || platform::DeleteFileAt(DbPath().c_str()));
        }
        c = Init(asyncMode);
      });
      EXPECT_GT(failed, 0);
    }
  }
}

TEST_F(FaultInjection, NoMemoryInASynchronousWriteStoresTheEventWholeOrNotAtAll) {
  EvtLogContext *c = Open(0);
  ASSERT_EQ(Write(c, 901, u"first", u"0"), EDBERR_OK);
  std::vector<std::u16string> expected = Events(c);
  const std::u16string longValue(1500, u'L');  // through the allocated statement buffer
  int stored = 0;
  const int failed = SweepAllocations([&] { return Write(c, 901, longValue.c_str(), u"x"); }, [&](int n, int32_t r) {
    SCOPED_TRACE(n);
    static const std::set<int32_t> defined = {EDBERR_OK,
                                              EDBERR_UNSPECIFIED,
                                              EDBERR_ENTERDB_FAILED,
                                              EDBERR_GETTYPEID_FAILED,
                                              EDBERR_INSERTEVENT_FAILED,
                                              EDBERR_INSERTPARAM_FAILED,
                                              EDBERR_LOADSTRINGFAILED,
                                              EDBERR_CHECKLIMITSFAILED};
    EXPECT_TRUE(defined.count(r)) << r;
    if (r == EDBERR_OK || r == EDBERR_CHECKLIMITSFAILED) {
      expected.push_back(longValue + u"|x");
      ++stored;
    }
    EXPECT_EQ(Events(c), expected) << "result " << r;
    ASSERT_EQ(Write(c, 901, u"next", u"works"), EDBERR_OK);
    expected.push_back(u"next|works");
  });
  EXPECT_GT(failed, stored);
  // Every stored event has its report; a failed one left none behind.
  EXPECT_TRUE(Reports(kTemporaryReportExtension).empty());
  EXPECT_EQ(Reports(kReportExtension).size(), expected.size());
}

TEST_F(FaultInjection, NoMemoryWhileQueueingQueuesNothingAndTheRestIsStoredAtClose) {
  EvtLogContext *reader = Open(0);
  EvtLogContext *c = Open(1);
  ASSERT_NE(test::WriterOf(c), nullptr);
  std::vector<std::u16string> queued;
  for (int round = 0; round < 2; ++round) {
    for (int n = 1; n <= 2; ++n) {  // the item, then its copy of the parameters
      Disarm disarm;
      const std::u16string number = Utf8ToUtf16(std::to_string(round * 10 + n));
      platform::ArmFailPoint(FailPoint::Allocation, n);
      const int32_t r = Write(c, 901, u"queued", number.c_str());
      platform::ArmFailPoint(FailPoint::Allocation, 0);
      // The writer thread may have made the nth allocation meanwhile; then
      // this write queued its event.
      EXPECT_TRUE(r == EDBERR_UNSPECIFIED || r == EDBERR_OK) << r;
      if (r == EDBERR_OK) queued.push_back(u"queued|" + number);
      ASSERT_EQ(Write(c, 901, u"after", number.c_str()), EDBERR_OK);
      queued.push_back(u"after|" + number);
    }
  }
  Close(c);
  std::vector<std::u16string> stored = Events(reader);
  std::sort(stored.begin(), stored.end());
  std::sort(queued.begin(), queued.end());
  EXPECT_EQ(stored, queued);
}

TEST_F(FaultInjection, NoMemoryInQueriesAndCommandsAnswersTwoOrTwentyAndRemovesAllOrNothing) {
  EvtLogContext *c = Open(0);
  for (int i = 0; i < 6; ++i) ASSERT_EQ(Write(c, 901, u"e", Utf8ToUtf16(std::to_string(i)).c_str()), EDBERR_OK);
  const std::vector<std::u16string> all = Events(c);
  Rows rows;
  SweepAllocations([&] { return rows.rows.clear(), Exec(c, u"select * from Events;", &rows); },
                   [&](int n, int32_t r) {
                     SCOPED_TRACE(n);
                     EXPECT_TRUE(r == EDBERR_OK || r == EDBERR_UNSPECIFIED) << r;
                     if (r == EDBERR_OK) {
                       EXPECT_EQ(rows.rows.size(), all.size());
                     }
                   });
  SweepAllocations([&] { return Exec(c, u"check limits"); }, [&](int n, int32_t r) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(r == EDBERR_OK || r == EDBERR_CHECKLIMITSFAILED) << r;
    EXPECT_EQ(Events(c), all);  // the age limit finds nothing old enough
  });
  const std::vector<std::vector<std::u16string>> ids = Select(c, u"select EventsId from Events order by 1 limit 2;");
  const std::u16string command = u"remove events:" + ids[0][0] + u";" + ids[1][0] + u";";
  int removed = 0;
  SweepAllocations([&] { return Exec(c, command); }, [&](int n, int32_t r) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(r == EDBERR_OK || r == EDBERR_UNSPECIFIED) << r;
    const size_t left = Events(c).size();
    if (r == EDBERR_OK && removed++ == 0) {
      EXPECT_EQ(left, all.size() - 2);
    } else if (removed == 0) {
      EXPECT_EQ(left, all.size()) << "nothing of the list goes";
    }
  });
  EXPECT_EQ(Events(c).size(), all.size() - 2);
}

TEST_F(FaultInjection, AWriterThatCannotStartFailsTheOpenWithTwoAndTheNextOpenWorks) {
  Disarm disarm;
  EvtLogContext *c = Init(1);
  platform::ArmFailPoint(FailPoint::ThreadStart, 1);
  EXPECT_EQ(KelmEvtLog_Open4(c), EDBERR_UNSPECIFIED);
  platform::ArmFailPoint(FailPoint::ThreadStart, 0);
  EXPECT_FALSE(test::DatabaseOpen(c));
  EXPECT_EQ(test::WriterOf(c), nullptr);  // no thread, stop signal or queue lock
  ASSERT_EQ(KelmEvtLog_Open4(c), EDBERR_OK);
  EXPECT_NE(test::WriterOf(c), nullptr);
  ASSERT_EQ(Write(c, 901, u"queued", u"1"), EDBERR_OK);
  Close(c);
  EXPECT_EQ(Events(Open(0)), (std::vector<std::u16string>{u"queued|1"}));

  // Through Open3 the failed open also releases the context.
  EvtLogContext *other = nullptr;
  platform::ArmFailPoint(FailPoint::ThreadStart, 1);
  EXPECT_NE(KelmEvtLog_Open3(&other, 100, 1), EDBERR_OK);
  EXPECT_EQ(other, nullptr);
}

// A report that cannot be created, or whose rename fails, never costs the
// event: it is stored all the same, without a report or with its .tmp file.
TEST_F(FaultInjection, AReportFileThatCannotBeCreatedOrRenamedLeavesTheEventStored) {
  Disarm disarm;
  EvtLogContext *c = Open(0);
  platform::ArmFailPoint(FailPoint::FileCreation, 1);
  EXPECT_EQ(Write(c, 901, u"without report", u"1"), EDBERR_OK);
  platform::ArmFailPoint(FailPoint::FileCreation, 0);
  EXPECT_TRUE(Reports(kTemporaryReportExtension).empty());
  EXPECT_TRUE(Reports(kReportExtension).empty());

  platform::ArmFailPoint(FailPoint::Rename, 1);
  EXPECT_EQ(Write(c, 901, u"report left as tmp", u"2"), EDBERR_OK);
  platform::ArmFailPoint(FailPoint::Rename, 0);
  ASSERT_EQ(Reports(kTemporaryReportExtension).size(), 1u);
  const std::string tmp = folder_.Read(u"EVENTS" + std::u16string(1, platform::PathSeparator()) + Reports(kTemporaryReportExtension)[0]);
  std::string lastKey;  // "Param1=2" in UTF-16 little-endian
  for (char c : std::string("Param1=2")) lastKey += std::string{c, '\0'};
  EXPECT_NE(tmp.find(lastKey), std::string::npos) << "the report is whole";
  EXPECT_TRUE(Reports(kReportExtension).empty());

  EXPECT_EQ(Write(c, 901, u"with report", u"3"), EDBERR_OK);
  EXPECT_EQ(Reports(kReportExtension).size(), 1u);
  EXPECT_EQ(Events(c), (std::vector<std::u16string>{u"without report|1", u"report left as tmp|2", u"with report|3"}));

  // A batch of the writer thread meets the same.
  EvtLogContext *async = Open(1);
  platform::ArmFailPoint(FailPoint::FileCreation, 1);
  ASSERT_EQ(Write(async, 901, u"batch", u"4"), EDBERR_OK);
  Close(async);
  platform::ArmFailPoint(FailPoint::FileCreation, 0);
  EXPECT_EQ(Events(c).back(), u"batch|4");
}

// A rejected file whose copy aside cannot be made is still replaced, as the
// recovery rules say; the failing copy moves on to the next name first.
TEST_F(FaultInjection, ABackupCopyThatCannotBeMadeStillReplacesARejectedFile) {
  Disarm disarm;
  {
    test::RawSqlite raw(DbPath());
    ASSERT_TRUE(raw.Exec("create table OtherProgram(a);"));
  }
  EvtLogContext *c = Init(0);
  platform::ArmFailPoint(FailPoint::FileCreation, 1, true);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(KelmEvtLog_Open4(c), EDBERR_OK);
  ::testing::internal::GetCapturedStdout();
  EXPECT_GE(platform::FailPointCalls(FailPoint::FileCreation), 20);
  platform::ArmFailPoint(FailPoint::FileCreation, 0);
  EXPECT_FALSE(platform::FileExists((DbPath() + u".0").c_str()));
  ASSERT_EQ(Write(c, 901, u"new", u"file"), EDBERR_OK);
  EXPECT_EQ(Events(c), (std::vector<std::u16string>{u"new|file"}));
}

// A copy is the file with its journal: when the journal's copy fails, the
// file's copy is taken back and the next name is tried.
TEST_F(FaultInjection, ACopyAsideWhoseJournalCannotBeCopiedIsTakenBack) {
  Disarm disarm;
  {
    test::RawSqlite raw(DbPath());
    ASSERT_TRUE(raw.Exec("create table OtherProgram(a);"));
  }
  const std::string journal = std::string(1, '\0') + std::string(511, 'j');  // not played
  {
    platform::NewFile out((DbPath() + u"-journal").c_str());
    ASSERT_TRUE(out.ok());
    ASSERT_TRUE(out.Write(journal.data(), journal.size()));
  }
  EvtLogContext *c = Init(0);
  platform::ArmFailPoint(FailPoint::FileCreation, 2);  // the journal's copy at the first name
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(KelmEvtLog_Open4(c), EDBERR_OK);
  ::testing::internal::GetCapturedStdout();
  platform::ArmFailPoint(FailPoint::FileCreation, 0);
  EXPECT_FALSE(platform::FileExists((DbPath() + u".0").c_str()));
  EXPECT_TRUE(platform::FileExists((DbPath() + u".1").c_str()));
  EXPECT_TRUE(platform::FileExists((DbPath() + u".1-journal").c_str()));
  Close(c);
}

TEST_F(FaultInjection, AnEngineThatCannotOpenTheConnectionAnswersFourOrNineAndTheNextCallWorks) {
  Disarm disarm;
  EvtLogContext *c = Open(0);
  ASSERT_EQ(Write(c, 901, u"stored", u"1"), EDBERR_OK);
  platform::ArmFailPoint(FailPoint::SqliteOpen, 1);
  EXPECT_EQ(Write(c, 901, u"not stored", u"2"), EDBERR_ENTERDB_FAILED);
  platform::ArmFailPoint(FailPoint::SqliteOpen, 1);
  EXPECT_EQ(Exec(c, u"select 1;"), EDBERR_ENTERDB_FAILED);
  platform::ArmFailPoint(FailPoint::SqliteOpen, 1);
  EXPECT_EQ(Exec(c, u"check limits"), EDBERR_ENTERDB_FAILED);
  platform::ArmFailPoint(FailPoint::SqliteOpen, 0);
  EXPECT_EQ(Write(c, 901, u"stored", u"3"), EDBERR_OK);
  EXPECT_EQ(Events(c), (std::vector<std::u16string>{u"stored|1", u"stored|3"}));

  // Opening enters the database up to three times: each failing entry fails
  // the open with its code, and the context opens afterwards.
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    EvtLogContext *other = Init(0);
    platform::ArmFailPoint(FailPoint::SqliteOpen, n);
    const int32_t r = Open4Quietly(other);
    const bool reached = platform::FailPointCalls(FailPoint::SqliteOpen) >= n;
    platform::ArmFailPoint(FailPoint::SqliteOpen, 0);
    if (!reached) {
      EXPECT_EQ(r, EDBERR_OK);
      break;
    }
    EXPECT_TRUE(r == EDBERR_VERSIONCHECK_FAILED || r == EDBERR_ENTERDB_FAILED) << r;
    EXPECT_FALSE(test::DatabaseOpen(other));
    EXPECT_EQ(KelmEvtLog_Open4(other), EDBERR_OK);
    Close(other);
  }
  EXPECT_EQ(Events(c).size(), 2u);
}

// The events of one batch: "TAG|i" for i = 0 .. count - 1, queued in order.
std::vector<std::u16string> QueueBatch(EvtLogContext *c, const std::u16string &tag, int count,
                                       int32_t (*write)(EvtLogContext *, int32_t, ...)) {
  std::vector<std::u16string> stored;  // in the order of storing: newest first
  for (int i = 0; i < count; ++i) {
    const std::u16string number = Utf8ToUtf16(std::to_string(i));
    EXPECT_EQ(write(c, 901, tag.c_str(), number.c_str()), EDBERR_OK);
    stored.insert(stored.begin(), tag + u"|" + number);
  }
  return stored;
}

const struct {
  const char *what;
  test::WriteFault fault;
} kWriteFaults[] = {{"full disk", test::WriteFault::DiskFull}, {"I/O error", test::WriteFault::IoError}};

// One write of the engine failing anywhere inside an asynchronous batch (in
// the journal, in the file, at the commit): the batch is kept whole and the
// last batch at the close stores it, every event once, in order, with its
// parameters and one report.
TEST_F(FaultInjection, AWriteThatFailsInsideABatchLosesNoneOfItsEvents) {
  test::WriteFaults faults(test::StagedSqlite());
  ASSERT_TRUE(faults.ok());
  EvtLogContext *reader = Open(0);
  constexpr int kBatch = 50;
  // How many writes one batch makes.
  EvtLogContext *c = Open(1);
  faults.Arm(0);
  std::vector<std::u16string> expected = QueueBatch(c, u"counted", kBatch, Write);
  Close(c);
  const int writes = faults.Writes();
  ASSERT_GT(writes, 2);
  for (const auto &kind : kWriteFaults) {
    // Until a batch makes fewer writes than nth (their number varies a
    // little with the pages the file has).
    int nth = 1;
    for (bool reached = true; reached && nth < 2 * writes; ++nth) {
      SCOPED_TRACE(std::string(kind.what) + " at write " + std::to_string(nth));
      c = Open(1);
      const std::u16string tag = Utf8ToUtf16(kind.what) + Utf8ToUtf16(std::to_string(nth));
      faults.Arm(nth, kind.fault);
      const std::vector<std::u16string> batch = QueueBatch(c, tag, kBatch, Write);
      expected.insert(expected.end(), batch.begin(), batch.end());
      ::testing::internal::CaptureStdout();  // the engine's text of the failed statement
      Close(c);
      ::testing::internal::GetCapturedStdout();
      EXPECT_LE(faults.Failed(), 1);
      reached = faults.Failed() == 1;
      faults.Arm(0);
      ASSERT_EQ(Events(reader), expected);
    }
    EXPECT_GE(nth, writes / 2) << "a fault was met at few points";
  }
  EXPECT_TRUE(Reports(kTemporaryReportExtension).empty());
  EXPECT_EQ(Reports(kReportExtension).size(), expected.size());
}

// The engine refuses one event's own data (here a constraint of the file
// that refuses one value): that event alone is dropped and counted, the
// rest of its batch is stored in order, each with one report; a synchronous
// write of it answers 8 as before.
TEST_F(FaultInjection, AnEventWhoseOwnDataTheEngineRefusesIsDroppedAloneFromItsBatch) {
  EvtLogContext *reader = Open(0);
  {
    test::RawSqlite raw(DbPath());
    ASSERT_TRUE(raw.Exec("CREATE TRIGGER RefuseOne BEFORE INSERT ON Params WHEN NEW.Value = 'refused' "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
  }
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Write(reader, 901, u"refused", u"sync"), EDBERR_INSERTPARAM_FAILED);
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(Events(reader).empty());

  EvtLogContext *c = Open(1);
  Writer *writer = test::WriterOf(c);
  ASSERT_NE(writer, nullptr);
  std::vector<std::u16string> expected;
  for (int i = 0; i < 20; ++i) {
    const std::u16string number = Utf8ToUtf16(std::to_string(i));
    const std::u16string first = i == 6 || i == 13 ? u"refused" : u"kept";
    ASSERT_EQ(Write(c, 901, first.c_str(), number.c_str()), EDBERR_OK);
    if (first == u"kept") expected.insert(expected.begin(), first + u"|" + number);
  }
  ::testing::internal::CaptureStdout();
  // The writer's next batch, within its interval and the batch's own time.
  for (int i = 0; i < 100 && writer->DroppedEvents() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(writer->DroppedEvents(), 2u);
  Close(c);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(Events(reader), expected);
  EXPECT_TRUE(Reports(kTemporaryReportExtension).empty());
  EXPECT_EQ(Reports(kReportExtension).size(), expected.size());
}

}  // namespace
}  // namespace kelm
