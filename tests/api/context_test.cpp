// KelmEvtLog_Init, KelmEvtLog_Done and KelmEvtLog_SetConfig through the
// library staged in a folder of the case's own. The record is read through
// the test support's inspection of it to see what Init filled in.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "api/export_table.h"
#include "staged_folder.h"
#include "support/context_inspection.h"

namespace kelm::test {
namespace {

std::u16string S(const WChar *field) { return field; }

class Contexts : public ::testing::Test {
 protected:
  void Bind() {
    // Close2 may be missing: the binder fills in what the library has.
    ExportTable exports;
    BindExports(folder.library().module(), exports);
    init = exports.init;
    done = exports.done;
    setConfig = exports.setConfig;
    close2 = exports.close2;
    ASSERT_TRUE(init && done && setConfig);
  }
  // Done frees memory only; the message module is Close2's to release.
  void Release() {
    if (!ctx) return;
    if (close2) {
      EXPECT_EQ(close2(ctx), EDBERR_OK);
    } else {
      // Without Close2 in this library: the handle is valid in this process
      // (see Template), so the case releases it itself.
      platform::FreeStringModule(MessageModuleOf(ctx));
      MessageModuleOf(ctx) = nullptr;
    }
    EXPECT_EQ(done(&ctx), EDBERR_OK);
  }
  void TearDown() override { Release(); }
  // Init for a source; the context stays in ctx until the case ends.
  int32_t Init(int32_t source, int32_t asyncMode = 0) {
    if (!init) Bind();
    if (!init) return -1;
    Release();
    return init(&ctx, source, asyncMode);
  }
  // A template of the context's message module.
  std::u16string Template(uint32_t id) {
    // The module handle is valid in this process: an HMODULE on Windows, and
    // the same parsed-module record of the same code on POSIX.
    WChar buf[300];
    int n = platform::LoadModuleString(MessageModuleOf(ctx), id, buf, 300);
    return n > 0 ? std::u16string(buf, static_cast<size_t>(n)) : u"";
  }
  const KELM_WCHAR *Api(const std::u16string &s) { return reinterpret_cast<const KELM_WCHAR *>(s.c_str()); }

  StagedFolder folder;
  decltype(ExportTable::init) init = nullptr;
  decltype(ExportTable::done) done = nullptr;
  decltype(ExportTable::setConfig) setConfig = nullptr;
  decltype(ExportTable::close2) close2 = nullptr;
  EvtLogContext *ctx = nullptr;
};

TEST_F(Contexts, WithoutTextTableTheDefaultsStand) {
  ASSERT_EQ(Init(1, 1), EDBERR_OK);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(S(SettingsOf(ctx).moduleDir), folder.Dir());
  EXPECT_EQ(S(SettingsOf(ctx).iniFileName), u"kelmwin.ini");
  EXPECT_EQ(S(SettingsOf(ctx).dbFileName), u"kelmevent.db");
  EXPECT_EQ(S(SettingsOf(ctx).regMasterKey), u"");
  EXPECT_EQ(S(SettingsOf(ctx).appDataValueName), u"");
  EXPECT_EQ(S(SettingsOf(ctx).sqliteDllPath), u"");
  EXPECT_EQ(S(SettingsOf(ctx).iniPath), u"");
  EXPECT_EQ(S(SettingsOf(ctx).dbPath), u"");
  EXPECT_EQ(MessageModuleOf(ctx), nullptr);
  EXPECT_EQ(SourceOf(ctx), 1);
  EXPECT_EQ(AsyncModeOf(ctx), 1);
  EXPECT_FALSE(DatabaseOpen(ctx));
  ASSERT_NE(FormatBufferOf(ctx), nullptr);
  EXPECT_EQ(FormatBufferOf(ctx)[0], 0);
  EXPECT_EQ(FormatBufferOf(ctx)[kFormatBufferChars - 1], 0);
  EXPECT_EQ(WriterOf(ctx), nullptr);  // no writer thread, no queue
}

TEST_F(Contexts, SampleInstallation) {
  ASSERT_TRUE(folder.AddSampleInstallation());
  const StringList table = SampleTextTable();
  struct Case {
    int32_t source;
    uint32_t id;
    const char16_t *firstTemplate;
  };
  const Case cases[] = {
      {0, 1, u"Event log opened by %1."},
      {100, 901, u"Scan of %1 finished. %2 files scanned."},
      {1, 1, u"Scan of %1 started."},
      {2, 3, u"Access to %1 blocked: %2 detected (process %3, PID %4!d!)."},
      {3, 3, u"Update failed."},
      {4, 1, u"Connection from %1 to port %2!d! blocked."},  // file named through #DEF_FN_FWMSG
      {5, 1, u"Attachment %1 of the message from %2 removed: %3 detected."},
      {6, 2, u"Scheduled task %1 finished with result %2!d!."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.source);
    ASSERT_EQ(Init(c.source), EDBERR_OK);
    ASSERT_NE(MessageModuleOf(ctx), nullptr);
    EXPECT_EQ(Template(c.id), c.firstTemplate);
    // No key of the sample opens in the case's registry: the new key is taken.
    EXPECT_EQ(S(SettingsOf(ctx).regMasterKey), u"SOFTWARE\\Kelm\\Kelm Security Suite");
    EXPECT_EQ(S(SettingsOf(ctx).appDataValueName), u"DataDirectory");
    EXPECT_EQ(S(SettingsOf(ctx).iniFileName), u"kelmwin.ini");
    EXPECT_EQ(S(SettingsOf(ctx).dbFileName), u"kelmevent.db");
    EXPECT_EQ(S(SettingsOf(ctx).sqliteDllPath), folder.Dir() + TextValue(table, u"#DEF_FN_FW_SQLITE"));
  }
}

TEST_F(Contexts, MasterKeyThatOpensIsTaken) {
  const std::u16string key = folder.registry().Root() + u"\\Kelm\\Security Suite";
  ASSERT_TRUE(folder.registry().CreateKey(key));
  ASSERT_TRUE(folder.AddSampleInstallation());
  ASSERT_TRUE(folder.WriteTextTable(
      SampleTextTable({{u"#REGMASTERKEY", folder.registry().Root() + u"\\$#COMPANY$\\Security Suite"}})));
  ASSERT_EQ(Init(1), EDBERR_OK);
  EXPECT_EQ(S(SettingsOf(ctx).regMasterKey), key);
}

TEST_F(Contexts, SourceSpecs) {
  struct Case {
    const char *name;
    TextChanges changes;
    int32_t source;
    int32_t result;
  };
  // Init's answer when the source has no message module.
  constexpr int32_t kNoModule = EDBERR_LOADDATAFROMTXTRES;
  const Case cases[] = {
      {"no spec for the source", {}, 7, kNoModule},
      {"negative source numbers format with their sign",
       {{u"#DEF_CC_EVTLOG_SRC-3", u"Minus;kelmscanmsg.dll;1;"}}, -3, EDBERR_OK},
      {"sources 0 and 100 ignore the table",
       {{u"#DEF_CC_EVTLOG_SRC0", u"X;missing.dll;1;"}, {u"#DEF_CC_EVTLOG_SRC100", u"X;missing.dll;1;"}},
       100, EDBERR_OK},
      {"module file named by a key", {{u"#DEF_CC_EVTLOG_SRC7", u"Fw;#DEF_FN_FWMSG;7;"}}, 7, EDBERR_OK},
      {"module key missing", {{u"#DEF_CC_EVTLOG_SRC7", u"Fw;#DEF_FN_NONE;7;"}}, 7, kNoModule},
      {"number without its ';'", {{u"#DEF_CC_EVTLOG_SRC7", u"Scan;kelmscanmsg.dll;7"}}, 7, kNoModule},
      {"number without digits reads as 0", {{u"#DEF_CC_EVTLOG_SRC7", u"Scan;kelmscanmsg.dll;;"}}, 7, EDBERR_OK},
      {"negative number", {{u"#DEF_CC_EVTLOG_SRC7", u"Scan;kelmscanmsg.dll;-1;"}}, 7, kNoModule},
      {"four fields", {{u"#DEF_CC_EVTLOG_SRC7", u"Scan;kelmscanmsg.dll;7;missing.dll;"}}, 7, EDBERR_OK},
      {"empty name", {{u"#DEF_CC_EVTLOG_SRC7", u";kelmscanmsg.dll;7;"}}, 7, kNoModule},
      {"empty file name", {{u"#DEF_CC_EVTLOG_SRC7", u"Scan;;7;"}}, 7, kNoModule},
      {"module file missing", {{u"#DEF_CC_EVTLOG_SRC7", u"Scan;kelmnone.dll;7;"}}, 7, kNoModule},
      {"module file not a module", {{u"#DEF_CC_EVTLOG_SRC7", u"Scan;kelmwin.ini;7;"}}, 7, kNoModule},
      {"spec through a reference",
       {{u"#SCANSPEC", u"Scan;kelmscanmsg.dll;1;"}, {u"#DEF_CC_EVTLOG_SRC7", u"$#SCANSPEC$"}}, 7, EDBERR_OK},
      {"a long name is cut to 127, not refused",
       {{u"#DEF_CC_EVTLOG_SRC7", (std::u16string(200, u'n') + u";kelmscanmsg.dll;1;")}}, 7, EDBERR_OK},
      {"a spec is cut to 259 characters",
       {{u"#DEF_CC_EVTLOG_SRC7", (std::u16string(250, u'n') + u";kelmscanmsg.dll;1;")}}, 7, kNoModule},
  };
  ASSERT_TRUE(folder.AddSampleInstallation());
  ASSERT_TRUE(folder.WriteFile(u"kelmwin.ini", "[EVENTLOG]\r\nLimitEventLogDatabase=1\r\n"));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(folder.WriteTextTable(SampleTextTable(c.changes)));
    EvtLogContext *before = ctx;
    int32_t result = Init(c.source);
    EXPECT_EQ(result, c.result);
    if (result == EDBERR_OK) {
      EXPECT_NE(ctx, nullptr);
      EXPECT_NE(MessageModuleOf(ctx), nullptr);
    } else {
      EXPECT_EQ(ctx, nullptr) << "the handle variable stays none";
    }
    (void)before;
  }
}

TEST_F(Contexts, NamesFromTheTable) {
  ASSERT_TRUE(folder.AddSampleInstallation());
  ASSERT_TRUE(folder.WriteTextTable(SampleTextTable({{u"#DEF_INI_FILENAME", kRemoveKey},
                                                      {u"#DEF_FN_FW_LOGFILE", u"$#COMPANY$events.db"},
                                                      {u"#DEF_FN_FW_SQLITE", kRemoveKey},
                                                      {u"#REG_APPDATADIR", u"AppData"}})));
  ASSERT_EQ(Init(1), EDBERR_OK);
  EXPECT_EQ(S(SettingsOf(ctx).iniFileName), u"");  // the default does not survive a missing key
  EXPECT_EQ(S(SettingsOf(ctx).dbFileName), u"Kelmevents.db");
  EXPECT_EQ(S(SettingsOf(ctx).sqliteDllPath), folder.Dir());
  EXPECT_EQ(S(SettingsOf(ctx).appDataValueName), u"AppData");
}

TEST_F(Contexts, UnreadableTextTableIsNoTable) {
  ASSERT_TRUE(folder.AddSampleInstallation());
  // Neither a DLL nor a string table. (An empty file differs: on POSIX it is
  // an empty resource script, on Windows no DLL.)
  ASSERT_TRUE(folder.WriteFile(u"txtres.dll", "garbage"));
  ASSERT_EQ(Init(1), EDBERR_OK);
  EXPECT_EQ(S(SettingsOf(ctx).iniFileName), u"kelmwin.ini");
  EXPECT_EQ(S(SettingsOf(ctx).sqliteDllPath), u"");
  EXPECT_EQ(MessageModuleOf(ctx), nullptr);
  // A string without two '$' fails the whole table.
  StringList broken = SampleTextTable();
  broken.push_back({static_cast<uint16_t>(broken.size() + 1), u"only one $ here"});
  ASSERT_TRUE(folder.WriteTextTable(broken));
  ASSERT_EQ(Init(1), EDBERR_OK);
  EXPECT_EQ(MessageModuleOf(ctx), nullptr);
  EXPECT_EQ(S(SettingsOf(ctx).regMasterKey), u"");
  // A table without strings is a table: it has no spec for the source.
  ASSERT_TRUE(folder.WriteTextTable({}));
  EXPECT_EQ(Init(1), EDBERR_LOADDATAFROMTXTRES);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_EQ(Init(0), EDBERR_OK);  // the built-in spec needs no table entry
  EXPECT_NE(MessageModuleOf(ctx), nullptr);
  EXPECT_EQ(S(SettingsOf(ctx).iniFileName), u"");
}

TEST_F(Contexts, InitAndDoneOnTheHandleVariable) {
  ASSERT_EQ(Init(1), EDBERR_OK);
  EvtLogContext *first = ctx;
  EXPECT_EQ(init(&ctx, 2, 0), EDBERR_ALREADYINITED);
  EXPECT_EQ(ctx, first);
  EXPECT_EQ(SourceOf(ctx), 1);
  EXPECT_EQ(init(nullptr, 1, 0), EDBERR_EXCEPTION_OCCURED);
  Release();
  EXPECT_EQ(ctx, nullptr);
  EXPECT_EQ(done(&ctx), EDBERR_NOTINITED);
  EXPECT_EQ(done(nullptr), EDBERR_EXCEPTION_OCCURED);
}

TEST_F(Contexts, SetConfig) {
  ASSERT_EQ(Init(1), EDBERR_OK);
  const std::u16string long259(259, u'p'), long300(300, u'q');
  struct Case {
    std::u16string command;
    int32_t result;
    std::u16string iniPath, dbPath;  // after the command
  };
  const Case cases[] = {
      {u"set kelmwinini:C:\\Kelm\\kelmwin.ini", EDBERR_OK, u"C:\\Kelm\\kelmwin.ini", u""},
      {u"set eventdb:D:\\db\\events.db", EDBERR_OK, u"C:\\Kelm\\kelmwin.ini", u"D:\\db\\events.db"},
      {u"set eventdb:a:b", EDBERR_OK, u"C:\\Kelm\\kelmwin.ini", u"a:b"},
      {u"set eventdb:", EDBERR_OK, u"C:\\Kelm\\kelmwin.ini", u""},
      {u"SET EVENTDB:x", EDBERR_UNSPECIFIED, u"C:\\Kelm\\kelmwin.ini", u""},
      {u" set eventdb:x", EDBERR_UNSPECIFIED, u"C:\\Kelm\\kelmwin.ini", u""},
      {u"set eventdb", EDBERR_UNSPECIFIED, u"C:\\Kelm\\kelmwin.ini", u""},
      {u"set kelmwinini:" + long259, EDBERR_OK, long259, u""},
      // A path that does not fit is refused, not cut: the field stays.
      {u"set kelmwinini:" + long300, EDBERR_WRONG_PARAMS, long259, u""},
      {u"set kelmwinini:" + long259 + u"p", EDBERR_WRONG_PARAMS, long259, u""},
      {u"set eventdb:" + long300, EDBERR_WRONG_PARAMS, long259, u""},
      {u"set kelmwinini:short", EDBERR_OK, u"short", u""},
      {u"", EDBERR_UNSPECIFIED, u"short", u""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.command.substr(0, 40)));
    EXPECT_EQ(setConfig(ctx, Api(c.command)), c.result);
    EXPECT_EQ(S(SettingsOf(ctx).iniPath), c.iniPath);
    EXPECT_EQ(S(SettingsOf(ctx).dbPath), c.dbPath);
  }
  // The rest of the field is cleared after a shorter value.
  for (int i = 5; i < kPathChars; ++i) EXPECT_EQ(SettingsOf(ctx).iniPath[i], 0) << i;
  EXPECT_EQ(setConfig(nullptr, Api(u"set eventdb:x")), EDBERR_NOTINITED);
  EXPECT_EQ(setConfig(ctx, nullptr), EDBERR_WRONG_PARAMS);
}

// A host that loads the library through a link in another folder (a soname
// link in the system's library folder) gets the folder of the library's
// file, where its text table and message modules lie.
TEST_F(Contexts, LoadedThroughALinkTheFileItNamesIsTheLibrarysFolder) {
  if (platform::PathSeparator() == u'\\') GTEST_SKIP() << "a Windows host loads the DLL by its own file, not a link";
  ASSERT_TRUE(folder.AddSampleInstallation());
  namespace fs = std::filesystem;
  TempFolder links;
  const fs::path library(folder.File(StagedFolder::LibraryFileName()));
  std::error_code ec;
  fs::create_symlink(library, links.path() / library.filename(), ec);
  ASSERT_FALSE(ec) << ec.message();
  StagedLibrary viaLink(links.Dir());
  ASSERT_TRUE(viaLink.loaded());
  ExportTable exports;
  BindExports(viaLink.module(), exports);
  EvtLogContext *linked = nullptr;
  ASSERT_EQ(exports.init(&linked, 1, 0), EDBERR_OK);
  EXPECT_EQ(S(SettingsOf(linked).moduleDir), (fs::canonical(fs::path(folder.Dir())) / "").u16string());
  EXPECT_NE(MessageModuleOf(linked), nullptr);
  EXPECT_EQ(exports.close2(linked), EDBERR_OK);
  EXPECT_EQ(exports.done(&linked), EDBERR_OK);
}

}  // namespace
}  // namespace kelm::test
