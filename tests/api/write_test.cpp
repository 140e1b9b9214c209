// Synchronous writes through the staged library: what is stored (event, type
// row, parameters, report file), how insert values become parameters, and the
// result codes, with the storage made to fail for real.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "db/connection.h"
#include "db/database.h"
#include "event_log.h"
#include "platform/clock.h"

namespace kelm::test {
namespace {

namespace fs = std::filesystem;

using Writes = EventLogTest;

const std::u16string kAgentKey = u"SOFTWARE\\Brindor\\Trelvane\\Agent";

std::vector<std::u16string> FilesIn(const std::u16string &dir) {
  return platform::FolderEntries(dir.c_str());
}

// The UTF-16 text of a report file after its byte-order mark.
std::u16string ReportText(const std::u16string &path) {
  std::string bytes;
  if (!platform::ReadWholeFile(path.c_str(), bytes)) return {};
  std::u16string text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  return text;
}

// The agent key is a fixed path of the machine's registry: on the Windows
// build these cases run in a test program run of their own (see CMake).
TEST_F(Writes, AgentKeySynchronousWriteStoresEventTypeParametersAndReport) {
  ASSERT_TRUE(folder.registry().SetString(kAgentKey, u"Path", folder.Dir()));
  ASSERT_TRUE(platform::CreateFolder(ReportFolder().c_str()));
  EvtLogContext *ctx = Open(100);
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(WriterOf(ctx), nullptr);

  const int64_t before = platform::CurrentTimeSeconds();
  ASSERT_EQ(Write(ctx, 42, 3, 7, 901, u"C:\\x.exe", u"7"), EDBERR_OK);
  const int64_t after = platform::CurrentTimeSeconds();

  // Everything is there when the call returns.
  const auto events = Events(ctx);
  ASSERT_EQ(events.size(), 1u);
  const StoredEvent &e = events[0];
  EXPECT_EQ(e.source, 100);
  EXPECT_EQ(e.type, 3);
  EXPECT_EQ(e.msg, 901);
  EXPECT_GE(e.date, before);
  EXPECT_LE(e.date, after);
  EXPECT_EQ(e.params, (std::vector<std::u16string>{u"C:\\x.exe", u"7"}));
  const auto types = Select(ctx, u"select SourceId, Name from Types where TypeId = " +
                                     Utf8ToUtf16(std::to_string(e.typeId)) + u";");
  ASSERT_EQ(types.size(), 1u);
  EXPECT_EQ(types[0], (Row{u"100", u"7"}));

  const auto reports = FilesIn(ReportFolder());
  ASSERT_EQ(reports.size(), 1u);
  // The extension the console looks for, stated here rather than taken from
  // the library, so that this case pins it.
  EXPECT_EQ(reports[0].substr(reports[0].size() - 4), u".rpt");
  const std::u16string text = ReportText(ReportFolder() + Sep() + reports[0]);
  for (const char16_t *line : {u"Fenn=42\r\n", u"Source=100\r\n", u"Type=3\r\n", u"Action=7\r\n",
                               u"Msg=901\r\n", u"Param0=C:\\x.exe\r\n", u"Param1=7\r\n"})
    EXPECT_NE(text.find(line), std::u16string::npos) << Utf16ToUtf8(line);

  // A second event of the same action reuses the type row.
  ASSERT_EQ(Write(ctx, 0, 4, 7, 1, u"me"), EDBERR_OK);
  EXPECT_EQ(Count(ctx, u"Types"), 1);
  EXPECT_EQ(FilesIn(ReportFolder()).size(), 2u);
}

TEST_F(Writes, InsertValuesBecomeParameters) {
  EvtLogContext *ctx = Open(100);
  ASSERT_NE(ctx, nullptr);
  struct Case {
    const char *name;
    std::function<int32_t()> write;
    std::vector<std::u16string> params;
  };
  const Case cases[] = {
      // Job %1 ended; see %3: the unused %2 stays the word "empty".
      {"gap", [&] { return Write(ctx, 0, 1, 1, 903, u"A", u"B", u"C"); }, {u"A", u"empty", u"C"}},
      {"formats", [&] { return Write(ctx, 0, 1, 1, 902, u"x", u"y", 12); }, {u"x", u"y", u"12"}},
      {"same insert twice", [&] { return Write(ctx, 0, 1, 1, 907, u"once"); }, {u"once"}},
      // No '%' in the template: no parameters, and no argument is read.
      {"no inserts", [&] { return Write(ctx, 0, 1, 1, 913); }, {}},
      {"printf", [&] { return Write(ctx, 0, 1, 1, 910, u"f.txt", 5); }, {u"f.txt", u"5"}},
      // A value with '|' is two parameters.
      {"bar in a value", [&] { return Write(ctx, 0, 1, 1, 901, u"a|b", u"c"); }, {u"a", u"b", u"c"}},
      {"empty values", [&] { return Write(ctx, 0, 1, 1, 901, u"", u""); }, {u"", u""}},
      // Apostrophes are stored as quotation marks.
      {"apostrophe", [&] { return Write(ctx, 0, 1, 1, 901, u"it's", u"'"); }, {u"it\"s", u"\""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Exec(ctx, u"delete from Events; delete from Params;"), EDBERR_OK);
    ASSERT_EQ(c.write(), EDBERR_OK);
    const auto events = Events(ctx);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].params, c.params);
  }
}

TEST_F(Writes, ListWithoutFirstInsertTakesThePrintfPath) {
  // %2 of %3 gives empty|%2|%3|: the printf routine decides what %2 becomes.
  EvtLogContext *ctx = Open(100);
  ASSERT_EQ(Write(ctx, 0, 1, 1, 906, u"x", u"y"), EDBERR_OK);
  const auto events = Events(ctx);
  ASSERT_EQ(events.size(), 1u);
  ASSERT_FALSE(events[0].params.empty());
  EXPECT_EQ(events[0].params[0], u"empty");
}

TEST_F(Writes, LongOutput) {
  EvtLogContext *ctx = Open(100);
  ASSERT_NE(ctx, nullptr);
  // FormatMessage: "S|" plus "|" fills 32767 characters and the terminator.
  const std::u16string fits(32765, u'a');
  ASSERT_EQ(Write(ctx, 0, 1, 1, 901, fits.c_str(), u""), EDBERR_OK);
  auto events = Events(ctx);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].params, (std::vector<std::u16string>{fits, u""}));

  // One character more does not fit: 2, nothing stored.
  ASSERT_EQ(Exec(ctx, u"delete from Events; delete from Params;"), EDBERR_OK);
  const std::u16string tooLong(32766, u'a');
  EXPECT_EQ(Write(ctx, 0, 1, 1, 901, tooLong.c_str(), u""), EDBERR_UNSPECIFIED);
  EXPECT_EQ(Write(ctx, 0, 1, 1, 901, std::u16string(40000, u'b').c_str(), u"x"), EDBERR_UNSPECIFIED);
  EXPECT_EQ(Count(ctx, u"Events"), 0);

  // printf: cut at 32767 characters; the last value lost its '|' and is not
  // stored. x*32760 "|" "1234567" "|" is 32769 characters.
  const std::u16string xs(32760, u'x');
  ASSERT_EQ(Write(ctx, 0, 1, 1, 910, xs.c_str(), 1234567), EDBERR_OK);
  events = Events(ctx);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].params, (std::vector<std::u16string>{xs}));
}

TEST_F(Writes, ArgumentResults) {
  EvtLogContext *ctx = Open(100);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(Write(nullptr, 0, 1, 1, 901, u"a", u"b"), EDBERR_NOTINITED);
  EXPECT_EQ(Write(ctx, 0, 1, 0, 901, u"a", u"b"), EDBERR_WRONG_PARAMS);
  EXPECT_EQ(Write(ctx, 0, 1, -5, 901, u"a", u"b"), EDBERR_WRONG_PARAMS);
  EXPECT_EQ(Write(ctx, 0, 1, 1, 0, u"a", u"b"), EDBERR_WRONG_PARAMS);
  EXPECT_EQ(Write(ctx, 0, 1, 1, -1, u"a", u"b"), EDBERR_WRONG_PARAMS);
  // A message number that the module lacks.
  EXPECT_EQ(Write(ctx, 0, 1, 1, 5000, u"a"), EDBERR_LOADSTRINGFAILED);
  EXPECT_EQ(Count(ctx, u"Events"), 0);

  // WriteEvent is WriteEvent2 with fennId 0.
  va_list none;
  auto viaWriteEvent = [&](int32_t action, int32_t messageId, ...) {
    va_start(none, messageId);
    int32_t r = api.writeEvent(ctx, 2, action, messageId, none);
    va_end(none);
    return r;
  };
  EXPECT_EQ(viaWriteEvent(0, 901), EDBERR_WRONG_PARAMS);
  EXPECT_EQ(viaWriteEvent(1, 903, u"A", u"B", u"C"), EDBERR_OK);
  EXPECT_EQ(Count(ctx, u"Events"), 1);
}

TEST_F(Writes, SkippedContextAcceptsEverything) {
  ASSERT_TRUE(folder.registry().SetDword(masterKey, u"SkipEventDB", 1));
  EvtLogContext *ctx = Open(100, 1);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(WriterOf(ctx), nullptr);  // asynchronous, but skipped: no writer
  EXPECT_EQ(Write(ctx, 0, 1, 0, 0), EDBERR_OK);
  EXPECT_EQ(Write(ctx, 0, 1, 1, 5000), EDBERR_OK);
  EXPECT_EQ(Write(ctx, 0, 1, 1, 901, u"a", u"b"), EDBERR_OK);
  EXPECT_EQ(Count(ctx, u"Events"), 0);

  // Switched off again, the flag stays until a refresh made elsewhere.
  ASSERT_TRUE(folder.registry().SetDword(masterKey, u"SkipEventDB", 0));
  EXPECT_EQ(Write(ctx, 0, 1, 1, 901, u"a", u"b"), EDBERR_OK);
  EXPECT_EQ(Count(ctx, u"Events"), 0);
  ASSERT_EQ(Exec(ctx, u"check limits"), EDBERR_OK);
  EXPECT_EQ(Write(ctx, 0, 1, 1, 901, u"a", u"b"), EDBERR_OK);  // stored in this thread
  EXPECT_EQ(Count(ctx, u"Events"), 1);
}

TEST_F(Writes, SkipEventDbSwitchedOnDropsFromTheWriteAfterNext) {
  EvtLogContext *ctx = Open(100);
  ASSERT_EQ(Write(ctx, 0, 1, 1, 901, u"1", u"x"), EDBERR_OK);
  ASSERT_TRUE(folder.registry().SetDword(masterKey, u"SkipEventDB", 1));
  // Its own refresh sets the flag only after the test: still stored.
  ASSERT_EQ(Write(ctx, 0, 1, 1, 901, u"2", u"x"), EDBERR_OK);
  ASSERT_EQ(Write(ctx, 0, 1, 1, 901, u"3", u"x"), EDBERR_OK);
  const auto events = Events(ctx);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].params[0], u"2");
}

TEST_F(Writes, StorageFailuresGiveTheirCodesAndStoreNothing) {
  struct Case {
    const char *name;
    const char16_t *trigger;
    int32_t action;  // a new action needs a new type row
    int32_t expected;
  };
  const Case cases[] = {
      {"type row", u"create trigger refuse before insert on Types begin select raise(abort, 'no'); end;", 9,
       EDBERR_GETTYPEID_FAILED},
      {"event row", u"create trigger refuse before insert on Events begin select raise(abort, 'no'); end;", 1,
       EDBERR_INSERTEVENT_FAILED},
      {"parameter row", u"create trigger refuse before insert on Params begin select raise(abort, 'no'); end;", 1,
       EDBERR_INSERTPARAM_FAILED},
  };
  EvtLogContext *ctx = Open(100);
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(Write(ctx, 0, 1, 1, 901, u"kept", u"x"), EDBERR_OK);  // type row of action 1
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Install(ctx, c.trigger);
    EXPECT_EQ(Write(ctx, 0, 1, c.action, 901, u"lost", u"x"), c.expected);
    Install(ctx, u"drop trigger refuse;");
    const auto events = Events(ctx);
    ASSERT_EQ(events.size(), 1u);  // the failed event is rolled back whole
    EXPECT_EQ(events[0].params[0], u"kept");
    EXPECT_EQ(Count(ctx, u"Params"), 2);
    EXPECT_EQ(Count(ctx, u"Types"), 1);
  }
  EXPECT_EQ(Write(ctx, 0, 1, 9, 901, u"after", u"x"), EDBERR_OK);
}

TEST_F(Writes, FailedLimitCheckAfterStoringGivesCheckLimitsFailed) {
  WriteLimits(2, 0);  // keep no event but the one just written: every write deletes the others
  EvtLogContext *ctx = Open(100);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(Write(ctx, 0, 1, 1, 901, u"a", u"b"), EDBERR_OK);  // nothing else to delete
  Install(ctx, u"create trigger keep before delete on Events begin select raise(abort, 'kept'); end;");
  EXPECT_EQ(Write(ctx, 0, 1, 1, 901, u"c", u"d"), EDBERR_CHECKLIMITSFAILED);
  EXPECT_EQ(Write(ctx, 0, 1, 1, 901, u"e", u"f"), EDBERR_CHECKLIMITSFAILED);
  EXPECT_EQ(Events(ctx).size(), 3u);  // stored all the same
  Install(ctx, u"drop trigger keep;");
  EXPECT_EQ(Write(ctx, 0, 1, 1, 901, u"g", u"h"), EDBERR_OK);
  const auto events = Events(ctx);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].params[0], u"g");
}

// Under the count limit a write keeps its own event, also when it is the
// oldest by date (the others written while the clock was a year ahead), and
// ties at the newest date keep the limit: of writes within one second the
// newest three by id stay.
TEST_F(Writes, CountLimitKeepsTheWritesOwnEventAndTheNewest) {
  WriteLimits(2, 3);
  EvtLogContext *ctx = Open(100);
  ASSERT_NE(ctx, nullptr);
  const std::u16string ahead = Utf8ToUtf16(std::to_string(platform::CurrentTimeSeconds() + 365 * 86400));
  for (int i = 0; i < 3; ++i)
    Install(ctx, u"insert into Events (SourceId, TypeId, Type, Date, Msg) values (100, 1, 1, " + ahead + u" + " +
                     Utf8ToUtf16(std::to_string(i)) + u", 901);");
  EXPECT_EQ(Write(ctx, 0, 1, 1, 901, u"now", u"x"), EDBERR_OK);
  auto events = Events(ctx);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].id, 2);
  EXPECT_EQ(events[2].params, (std::vector<std::u16string>{u"now", u"x"}));

  // Writes as fast as they go, most of them within one second.
  Install(ctx, u"delete from Events;");
  for (int i = 1; i <= 5; ++i)
    ASSERT_EQ(Write(ctx, 0, 1, 1, 901, Utf8ToUtf16(std::to_string(i)).c_str(), u"x"), EDBERR_OK);
  events = Events(ctx);
  ASSERT_EQ(events.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(events[i].params[0], Utf8ToUtf16(std::to_string(i + 3)));
}

// A retention value that is not a number counts as the key's default
// instead of 0 (which would delete every event, the new one too): the events
// just written stay, and the default limit still applies to old ones.
TEST_F(Writes, ARetentionValueThatIsNotANumberKeepsTheLog) {
  struct Case {
    const char *ini;
    size_t kept;  // of the old event and the three written
  };
  const Case cases[] = {
      {"LimitEventLogDatabase=1\r\nMaxAgeOfEventLogEntries=thirty\r\n", 3},  // 30 days: the old one goes
      {"LimitEventLogDatabase=2\r\nMaxCountOfEventLogEntries=many\r\n", 4},   // 1000 events
      {"LimitEventLogDatabase=none\r\nMaxAgeOfEventLogEntries=0x\r\n", 3},    // mode 1, 30 days
  };
  const int64_t fortyDaysAgo = platform::CurrentTimeSeconds() - 40 * 86400;
  for (const Case &c : cases) {
    ASSERT_TRUE(folder.WriteFile(u"kelmwin.ini", std::string("[EVENTLOG]\r\n") + c.ini));
    EvtLogContext *ctx = Open(100);
    ASSERT_NE(ctx, nullptr) << c.ini;
    Install(ctx, u"delete from Params; delete from Events;");
    Install(ctx, u"insert into Events (SourceId, TypeId, Type, Date, Msg) values (1, 1, 1, " +
                     Utf8ToUtf16(std::to_string(fortyDaysAgo)) + u", 901);");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Write(ctx, 0, 1, 1, 901, u"a", u"b"), EDBERR_OK) << c.ini;
    EXPECT_EQ(Events(ctx).size(), c.kept) << c.ini;
    CloseEarly(ctx);
  }
}

TEST_F(Writes, DatabaseThatCannotBeEnteredGivesEnterDbFailed) {
  EvtLogContext *ctx = Open(100);
  ASSERT_NE(ctx, nullptr);
  std::error_code ec;
  fs::remove_all(fs::path(DbFolder()), ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(Write(ctx, 0, 1, 1, 901, u"a", u"b"), EDBERR_ENTERDB_FAILED);
  EXPECT_EQ(Exec(ctx, u"select 1;"), EDBERR_ENTERDB_FAILED);
}

TEST_F(Writes, LockedDatabaseFileFailsTheWrite) {
  EvtLogContext *ctx = Open(100);
  ASSERT_EQ(Write(ctx, 0, 1, 1, 901, u"first", u"x"), EDBERR_OK);
  // A connection of this test holds the file's exclusive lock (not the
  // library's named lock) for longer than the busy time-out: the write
  // waits, then answers that the database is busy.
  static EvtDatabase holder;
  ASSERT_TRUE(BindSqlite(&holder, (folder.Dir() + platform::SqliteLibraryFileName()).c_str(),
                         u"kelm-test-holder"));
  WCopy(holder.path, kPathChars, DbPath().c_str());
  ASSERT_TRUE(OpenConnection(&holder));
  ASSERT_TRUE(ExecuteStatement(&holder, u"begin exclusive;", nullptr, nullptr));
  EXPECT_EQ(Write(ctx, 0, 1, 1, 901, u"second", u"x"), EDBERR_FAILED);
  EXPECT_TRUE(ExecuteStatement(&holder, u"rollback;", nullptr, nullptr));
  CloseConnection(&holder);
  EXPECT_TRUE(UnbindSqlite(&holder));
  EXPECT_EQ(Write(ctx, 0, 1, 1, 901, u"third", u"x"), EDBERR_OK);
  const auto events = Events(ctx);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].params[0], u"third");
}

TEST_F(Writes, InvalidInsertPointerGivesExceptionOccuredAndTheContextGoesOn) {
  EvtLogContext *ctx = Open(100);
  ASSERT_NE(ctx, nullptr);
  const auto *bad = reinterpret_cast<const char16_t *>(static_cast<uintptr_t>(16));
  EXPECT_EQ(Write(ctx, 0, 1, 1, 901, bad, u"x"), EDBERR_EXCEPTION_OCCURED);
  EXPECT_EQ(Write(ctx, 0, 1, 1, 910, bad, 1), EDBERR_EXCEPTION_OCCURED);
  EXPECT_EQ(Write(ctx, 0, 1, 1, 901, u"a", u"b"), EDBERR_OK);
  EXPECT_EQ(Count(ctx, u"Events"), 1);
}

}  // namespace
}  // namespace kelm::test
