// Console report files, written into a scratch folder on both builds.
#include "report/report_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/modules.h"
#include "scratch_folder.h"
#include "support/test_registry.h"

namespace kelm {
namespace {

// The two keys that InitReportWriter searches for a value named "Path". One of them is enough to
// enable reports, as AgentKeysDecide checks.
const std::u16string kFirstAgentKey = u"SOFTWARE\\Brindor\\Trelvane\\Agent";
const std::u16string kSecondAgentKey = u"SOFTWARE\\Ostrel\\Trelvane\\Agent";

// Tells the builds apart at run time by their path separator, so that expectations which differ
// under Wine can stay in the same test.
bool OnWindowsBuild() { return platform::PathSeparator() == u'\\'; }

// The UTF-16 text of a report file after its byte-order mark.
std::u16string Text(const std::string &bytes) {
  // Starts at 2 to skip the mark and joins each byte pair low byte first, so 41 00 becomes A. An
  // odd last byte is left out, and a file with nothing after its mark gives an empty text.
  std::u16string text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  return text;
}

// The value of the first line that begins with key=, or "(none)".
std::u16string ValueOf(const std::u16string &text, const std::u16string &key) {
  // The line break before the key and the = after it make the match exact: Param1 is not found in
  // a line for Param12. A key on the very first line would not be found.
  size_t at = text.find(u"\r\n" + key + u"=");
  if (at == std::u16string::npos) return u"(none)";
  // Skips the line break, the key and the =. For "\r\nParam0=A\r\n" begin is 0 + 2 + 6 + 1 = 9,
  // the next break is at 10, and the value is the one character between. Without a closing break
  // the value runs to the end of the text.
  size_t begin = at + 2 + key.size() + 1;
  return text.substr(begin, text.find(u"\r\n", begin) - begin);
}

// Accepts capitals only, and an empty view passes, so the caller has to check the length.
bool IsHexDigits(std::u16string_view s) {
  for (char16_t c : s)
    if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) return false;
  return true;
}

// "%08X$%08X" then the extension.
bool IsReportName(const std::u16string &name, const std::u16string &extension) {
  // 17 is eight digits, the $ and eight more digits. The length is compared first because the
  // indexing and slicing after it rely on it.
  return name.size() == 17 + extension.size() && IsHexDigits(std::u16string_view(name).substr(0, 8)) &&
         name[8] == u'$' && IsHexDigits(std::u16string_view(name).substr(9, 8)) &&
         name.substr(17) == extension;
}

// Drives the writer through a report's life: BeginReport makes the temporary file and stores its
// path in the writer, AddReportParam adds to it, and CommitReport renames it or DiscardReport
// deletes it.
class Reports : public ::testing::Test {
 protected:
  // Fills the writer by hand instead of calling InitReportWriter, so these tests do not depend on
  // any agent key. Clearing it first leaves tmpFileName empty until a report begins. The folder
  // path already ends in a separator, which eventsDir needs because the file name is put right
  // behind it.
  void SetUp() override {
    ASSERT_TRUE(dir.created());
    std::memset(&writer, 0, sizeof writer);
    WCopy(writer.eventsDir, kPathChars, dir.path().c_str());
    writer.enabled = 1;
  }

  // Usable only after a successful BeginReport: with an empty tmpFileName the cut would start past
  // its end and throw.
  std::u16string TmpName() const { return std::u16string(writer.tmpFileName).substr(dir.path().size()); }
  // The name that CommitReport should give the file: the temporary name with its extension
  // exchanged. It is worked out from the writer's tmpFileName, so calling it after a commit relies
  // on that field being kept.
  std::u16string Final() const {
    std::u16string name = TmpName();
    return name.substr(0, name.size() - WLength(kTemporaryReportExtension)) + kReportExtension;
  }
  std::u16string ReportText(const std::u16string &name) const { return Text(dir.Read(name)); }

  test::ScratchFolder dir{u"reports"};
  EvtReportWriter writer;
};

TEST_F(Reports, ExampleEventIsByteExact) {
  ASSERT_TRUE(BeginReport(&writer, 3, -1, 2, 7, 1001));
  EXPECT_TRUE(IsReportName(TmpName(), kTemporaryReportExtension)) << Utf16ToUtf8(TmpName());
  EXPECT_TRUE(AddReportParam(&writer, 0, u"A"));
  EXPECT_TRUE(AddReportParam(&writer, 1, u"B"));
  ASSERT_TRUE(CommitReport(&writer));
  // Comparing the whole listing shows that the temporary file is gone as well as that the final
  // one is there.
  ASSERT_EQ(dir.Entries(), std::vector<std::u16string>{Final()});
  EXPECT_TRUE(IsReportName(Final(), kReportExtension));

  const char *data = std::getenv("KELM_TEST_DATA");
  // Has to stop the test, since building a std::string from a null pointer is undefined.
  ASSERT_NE(data, nullptr) << "KELM_TEST_DATA names tests/data (ctest sets it)";
  std::string expected;
  ASSERT_TRUE(platform::ReadWholeFile(Utf8ToUtf16(std::string(data) + "/report_example.rpt").c_str(), expected));
  std::string actual = dir.Read(Final());
  if (OnWindowsBuild() && actual != expected) {
    // Wine's WritePrivateProfileStringW rewrites the whole file and drops its
    // blank lines: the one before [EVENT] is gone. Windows keeps it; nothing
    // else may differ.
    const std::string blankLine("\r\0\n\0", 4);
    // The lengths are given because the texts hold zero bytes: two characters make 4 bytes, and
    // the seven of [EVENT] make 14.
    const std::string beforeSection = blankLine + std::string("[\0E\0V\0E\0N\0T\0]\0", 14);
    std::string wine = expected;
    // The search includes the section name so that this blank line is the one found, but the four
    // bytes of the line break alone are removed.
    wine.erase(wine.find(beforeSection), blankLine.size());
    EXPECT_EQ(actual, wine);
  } else {
    EXPECT_EQ(actual, expected);
  }
}

struct ParamCase {
  const char16_t *text;
  std::u16string value;
};

TEST_F(Reports, ParameterTextsLoseTheirLineBreaks) {
  // A named variable because the table keeps a pointer into it.
  const std::u16string x300(300, u'x');
  // The results are as if the first CR LF became one blank, then the first CR and the first LF
  // left over one blank each, and any further CR a # and any further LF a |. So in "a\r\nb\r\nc"
  // the second break turns into two blanks. Texts are cut to 259 characters.
  const ParamCase cases[] = {
      {u"plain text", u"plain text"},
      {u"", u""},
      {u"a\r\nb\r\nc", u"a b  c"},
      {u"x\ny\nz", u"x y|z"},
      {u"p\rq\rr", u"p q#r"},
      {u"a\n\rb", u"a  b"},
      {u"a\r\n\r\nb", u"a   b"},
      {u"1\r2\n3\r\n4\r5\n6", u"1 2 3 4#5|6"},
      {x300.c_str(), x300.substr(0, 259)},
      {u"C:\\x.exe \"quoted\" = 7; [s]", u"C:\\x.exe \"quoted\" = 7; [s]"},
  };
  for (const ParamCase &c : cases) {
    ASSERT_TRUE(BeginReport(&writer, 1, 2, 3, 4, 5));
    EXPECT_TRUE(AddReportParam(&writer, 0, c.text));
    // Read before the report is committed or discarded, so the parameter must already be in the
    // file when AddReportParam returns. For the empty text ValueOf gives an empty string and not
    // "(none)", so the key must be there.
    EXPECT_EQ(ValueOf(ReportText(TmpName()), u"Param0"), c.value) << Utf16ToUtf8(c.text);
    EXPECT_TRUE(DiscardReport(&writer));
  }
  // Each round discarded its report, so no file may be left.
  EXPECT_TRUE(dir.Entries().empty());
}

// A CR LF at the start leaves a blank there. Our writer and Windows keep the
// value as it is written; Wine's writer drops blanks before a value, and
// those after one whenever it rewrites the file for a later key.
TEST_F(Reports, BlanksAroundAParameterAreKept) {
  ASSERT_TRUE(BeginReport(&writer, 1, 2, 3, 4, 5));
  EXPECT_TRUE(AddReportParam(&writer, 0, u"\r\nC:\\a b\\ "));
  EXPECT_TRUE(AddReportParam(&writer, 1, u"  x"));
  std::u16string text = ReportText(TmpName());
  std::u16string first = ValueOf(text, u"Param0"), second = ValueOf(text, u"Param1");
  // Chosen by the value found, not by the build alone: a Windows build that keeps the blanks goes
  // to the strict checks below.
  if (OnWindowsBuild() && first == u"C:\\a b\\") {
    EXPECT_EQ(second, u"x") << "Wine's trimming, as above";
  } else {
    EXPECT_EQ(first, u" C:\\a b\\ ");
    EXPECT_EQ(second, u"  x");
  }
}

// The index goes into the key name as it is, even when negative, and gaps stay gaps: after 0 and
// 12 there is no Param1.
TEST_F(Reports, ParameterKeysCountAsGiven) {
  ASSERT_TRUE(BeginReport(&writer, 245, 0, 0, 0, 0));
  EXPECT_TRUE(AddReportParam(&writer, 0, u"first"));
  EXPECT_TRUE(AddReportParam(&writer, 12, u"twelfth"));
  EXPECT_TRUE(AddReportParam(&writer, -1, u"minus"));
  std::u16string text = ReportText(TmpName());
  EXPECT_EQ(ValueOf(text, u"Source"), u"245");
  EXPECT_EQ(ValueOf(text, u"Param0"), u"first");
  EXPECT_EQ(ValueOf(text, u"Param12"), u"twelfth");
  EXPECT_EQ(ValueOf(text, u"Param-1"), u"minus");
  EXPECT_EQ(ValueOf(text, u"Param1"), u"(none)");
}

// A disabled writer reports success from every call, so callers need not ask whether reports are
// on. A writer set to zeros counts as disabled too.
TEST_F(Reports, DisabledWriterAnswersOneAndCreatesNothing) {
  writer.enabled = 0;
  EXPECT_TRUE(BeginReport(&writer, 3, -1, 2, 7, 1001));
  EXPECT_TRUE(AddReportParam(&writer, 0, u"A"));
  EXPECT_TRUE(CommitReport(&writer));
  EXPECT_TRUE(DiscardReport(&writer));
  EXPECT_TRUE(FinishReportWriter(&writer));
  EXPECT_TRUE(dir.Entries().empty());
  EXPECT_EQ(writer.tmpFileName[0], 0);
  EvtReportWriter zero{};
  EXPECT_TRUE(BeginReport(&zero, 3, -1, 2, 7, 1001));
  EXPECT_TRUE(CommitReport(&zero));
}

TEST_F(Reports, TakenRenameTargetLeavesTheTemporaryFile) {
  ASSERT_TRUE(BeginReport(&writer, 3, -1, 2, 7, 1001));
  // Saved before the commit so that the later check names the same file whatever CommitReport does
  // to the writer.
  const std::u16string tmp = TmpName();
  ASSERT_TRUE(dir.Put(Final(), "someone else's"));
  // The rename must not replace an existing file. After the failure both files remain, and the
  // temporary one still holds its report.
  EXPECT_FALSE(CommitReport(&writer));
  EXPECT_EQ(dir.Read(Final()), "someone else's");
  EXPECT_EQ(ValueOf(ReportText(tmp), u"Msg"), u"1001");
  EXPECT_EQ(dir.Entries().size(), 2u);
}

TEST_F(Reports, DiscardRemovesTheFile) {
  ASSERT_TRUE(BeginReport(&writer, 3, -1, 2, 7, 1001));
  EXPECT_TRUE(AddReportParam(&writer, 0, u"A"));
  EXPECT_EQ(dir.Entries().size(), 1u);
  EXPECT_TRUE(DiscardReport(&writer));
  EXPECT_TRUE(dir.Entries().empty());
  // Unlike the disabled writer, an enabled one answers false when there is no file to delete.
  EXPECT_FALSE(DiscardReport(&writer));  // already gone
}

TEST_F(Reports, MissingFolderIsNeverCreated) {
  // Points at a subfolder that does not exist while the writer stays enabled. The failed
  // BeginReport leaves tmpFileName empty, and the three calls after it then fail instead of
  // answering true.
  WCopy(writer.eventsDir, kPathChars, (dir.File(u"EVENTS") + platform::PathSeparator()).c_str());
  EXPECT_FALSE(BeginReport(&writer, 3, -1, 2, 7, 1001));
  EXPECT_EQ(writer.tmpFileName[0], 0);
  EXPECT_TRUE(dir.Entries().empty());
  EXPECT_FALSE(AddReportParam(&writer, 0, u"A"));
  EXPECT_FALSE(CommitReport(&writer));
  EXPECT_FALSE(DiscardReport(&writer));
}

TEST_F(Reports, CommitWithoutDotInTheNameFails) {
  // Sets the name directly, since a name made by BeginReport has an extension. CommitReport needs
  // the dot to know where to put the new one; without it the file must stay as it was.
  WCopy(writer.tmpFileName, kPathChars, dir.File(u"nodot").c_str());
  ASSERT_TRUE(dir.Put(u"nodot", "x"));
  // The folder's own dots do not count when the name has one; here it has none.
  if (WFindChar(dir.path().c_str(), u'.')) GTEST_SKIP() << "the scratch folder's path holds a dot";
  EXPECT_FALSE(CommitReport(&writer));
  EXPECT_EQ(dir.Entries(), std::vector<std::u16string>{u"nodot"});
}

// The name adds 21 characters to the folder; 259 are all a path may have.
TEST_F(Reports, FolderTooLongForTheNameGivesNoReport) {
  const size_t room = 259 - 21;
  // Pads the folder to exactly 238 characters, separator included: with a scratch path of 50 that
  // is 187 letters and the separator. The scratch path must itself be shorter than 238, or the
  // unsigned subtraction wraps.
  std::u16string fits = dir.path() + std::u16string(room - dir.path().size() - 1, u'f') + platform::PathSeparator();
  ASSERT_EQ(fits.size(), room);
  ASSERT_TRUE(platform::CreateFolder(fits.substr(0, fits.size() - 1).c_str()));
  WCopy(writer.eventsDir, kPathChars, fits.c_str());
  ASSERT_TRUE(BeginReport(&writer, 3, -1, 2, 7, 1001));
  // 238 + 21 = 259, the longest path that is still accepted.
  EXPECT_EQ(WLength(writer.tmpFileName), 259u);
  // The report has to go first, because the folder can be removed only when it is empty.
  EXPECT_TRUE(DiscardReport(&writer));
  ASSERT_TRUE(platform::RemoveFolder(fits.substr(0, fits.size() - 1).c_str()));

  // One letter more than before, so the full name would need 239 + 21 = 260 characters.
  std::u16string tooLong = dir.path() + std::u16string(room - dir.path().size(), u'g') + platform::PathSeparator();
  WCopy(writer.eventsDir, kPathChars, tooLong.c_str());
  EXPECT_FALSE(BeginReport(&writer, 3, -1, 2, 7, 1001));
  EXPECT_EQ(writer.tmpFileName[0], 0);
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(ReportInit, AddsTheSeparatorAndKeepsWhatFits) {
  // Gives InitReportWriter a registry without the agent keys, which is why enabled must come out
  // as 0.
  test::TestRegistry registry;  // no agent
  const WChar sep = platform::PathSeparator();
  EvtReportWriter w;
  // Fills the writer with junk, so the zeros checked below must have been set by InitReportWriter
  // itself.
  std::memset(&w, 0x5A, sizeof w);
  EXPECT_TRUE(InitReportWriter(&w, u"events"));
  EXPECT_EQ(std::u16string(w.eventsDir), std::u16string(u"events") + sep);
  EXPECT_EQ(w.tmpFileName[0], 0);
  EXPECT_EQ(w.enabled, 0);
  // A separator that is already there is not doubled.
  EXPECT_TRUE(InitReportWriter(&w, (std::u16string(u"events") + sep).c_str()));
  EXPECT_EQ(std::u16string(w.eventsDir), std::u16string(u"events") + sep);

  const std::u16string longest(258, u'd');  // 259 with the separator
  EXPECT_TRUE(InitReportWriter(&w, longest.c_str()));
  EXPECT_EQ(std::u16string(w.eventsDir), longest + sep);
  // 259 characters and a separator make 260. The folder is then left empty, not cut short, and the
  // call still answers true, so the empty eventsDir is the sign of it.
  EXPECT_TRUE(InitReportWriter(&w, (longest + u"d").c_str()));
  EXPECT_EQ(w.eventsDir[0], 0);
  // The same length fits when the separator is already part of it.
  EXPECT_TRUE(InitReportWriter(&w, (longest + sep).c_str()));
  EXPECT_EQ(std::u16string(w.eventsDir), longest + sep);
  // An empty folder stays empty and does not turn into a lone separator, which would name the
  // root.
  EXPECT_TRUE(InitReportWriter(&w, u""));
  EXPECT_EQ(w.eventsDir[0], 0);
  EXPECT_TRUE(InitReportWriter(&w, nullptr));
  EXPECT_TRUE(InitReportWriter(nullptr, u"x"));
}

TEST(ReportInit, FolderWithoutSeparatorHoldsTheReports) {
  test::TestRegistry registry;
  // Has to be set before InitReportWriter, which decides there whether the writer is enabled.
  ASSERT_TRUE(registry.SetString(kFirstAgentKey, u"Path", u"C:\\Agent"));
  test::ScratchFolder dir(u"reports-init");
  ASSERT_TRUE(dir.created());
  EvtReportWriter w;
  // Passes the folder without its separator and expects path(), the form with it, so the report
  // must land inside the folder and not beside it.
  EXPECT_TRUE(InitReportWriter(&w, dir.bare().c_str()));
  EXPECT_EQ(w.enabled, 1);
  EXPECT_EQ(std::u16string(w.eventsDir), dir.path());
  ASSERT_TRUE(BeginReport(&w, 3, -1, 2, 7, 1001));
  ASSERT_TRUE(CommitReport(&w));
  std::vector<std::u16string> names = dir.Entries();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(IsReportName(names[0], kReportExtension));
}

struct AgentCase {
  const char *name;
  bool first, second;  // which key has a "Path"
  const char16_t *valueName;
  // In characters, without the terminator. The text itself is just repeated letters, so its
  // presence and length decide, not what it names.
  size_t length;       // of the value
  int32_t enabled;
};

TEST(ReportInit, AgentKeysDecide) {
  // A value of kPathChars - 1 characters leaves room for the terminator and enables reports. One
  // character more does not fit, and the key then counts as if it had no path, even when both keys
  // have one.
  const AgentCase cases[] = {
      {"neither", false, false, u"Path", 5, 0},
      {"first only", true, false, u"Path", 5, 1},
      {"second only", false, true, u"Path", 5, 1},
      {"both", true, true, u"Path", 5, 1},
      {"another value name", true, true, u"Folder", 5, 0},
      {"longest value that fits", false, true, u"Path", kPathChars - 1, 1},
      {"value too long for the buffer", true, true, u"Path", kPathChars, 0},
  };
  for (const AgentCase &c : cases) {
    // A new registry for each case, so that keys set for an earlier one cannot enable the writer.
    test::TestRegistry registry;
    const std::u16string value(c.length, u'p');
    if (c.first) {
      ASSERT_TRUE(registry.SetString(kFirstAgentKey, c.valueName, value));
    }
    if (c.second) {
      ASSERT_TRUE(registry.SetString(kSecondAgentKey, c.valueName, value));
    }
    EvtReportWriter w;
    EXPECT_TRUE(InitReportWriter(&w, u"events"));
    EXPECT_EQ(w.enabled, c.enabled) << c.name;
  }
}

// Takes a report through begin, parameter and commit with the second key alone, where
// AgentKeysDecide looks just at the flag.
TEST(ReportInit, OnlyTheSecondAgentKeyGivesReports) {
  test::TestRegistry registry;
  ASSERT_TRUE(registry.SetString(kSecondAgentKey, u"Path", u"C:\\Agent"));
  test::ScratchFolder dir(u"reports-second");
  ASSERT_TRUE(dir.created());
  EvtReportWriter w;
  ASSERT_TRUE(InitReportWriter(&w, dir.path().c_str()));
  ASSERT_TRUE(BeginReport(&w, 3, -1, 2, 7, 1001));
  EXPECT_TRUE(AddReportParam(&w, 0, u"A"));
  EXPECT_TRUE(CommitReport(&w));
  std::vector<std::u16string> names = dir.Entries();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(IsReportName(names[0], kReportExtension));
  EXPECT_EQ(ValueOf(Text(dir.Read(names[0])), u"Param0"), u"A");
}

// Besides replacing one match and no more, it must cope with an empty search text, which changes
// nothing, and a null text, which gives an empty one.
TEST(ReportText, ReplaceFirst) {
  EXPECT_EQ(ReplaceFirst(u"a\r\nb\r\nc", u"\r\n", u" "), u"a b\r\nc");
  EXPECT_EQ(ReplaceFirst(u"abc", u"x", u"y"), u"abc");
  EXPECT_EQ(ReplaceFirst(u"abc", u"a", u""), u"bc");
  EXPECT_EQ(ReplaceFirst(u"abc", u"c", u"xyz"), u"abxyz");
  EXPECT_EQ(ReplaceFirst(u"abc", u"", u"y"), u"abc");
  EXPECT_EQ(ReplaceFirst(u"", u"a", u"y"), u"");
  EXPECT_EQ(ReplaceFirst(nullptr, u"a", u"y"), u"");
}

TEST(ReportText, KeysThroughTheIniWriter) {
  test::ScratchFolder dir(u"report-keys");
  ASSERT_TRUE(dir.created());
  // The file starts as a mark and the line [E], 12 bytes in UTF-16. The mark keeps later writes in
  // UTF-16, which Text needs to read them.
  ASSERT_TRUE(dir.Put(u"r.tmp", std::string("\xFF\xFE[\0E\0]\0\r\0\n\0", 12)));
  const std::u16string path = dir.File(u"r.tmp");
  // The smallest value is worth a test because its positive counterpart does not fit in 32 bits.
  EXPECT_TRUE(WriteIntKey(u"E", u"Min", INT32_MIN, path.c_str()));
  // Here every CR becomes # and every LF becomes |. The blanks for the first breaks are seen with
  // AddReportParam, not with this function.
  EXPECT_TRUE(WriteTextKey(u"E", u"T", u"a\rb\nc\r\n", path.c_str()));
  EXPECT_TRUE(WriteTextKey(u"E", u"Long", std::u16string(400, u'z').c_str(), path.c_str()));
  std::u16string text = Text(dir.Read(u"r.tmp"));
  EXPECT_EQ(ValueOf(text, u"Min"), u"-2147483648");
  EXPECT_EQ(ValueOf(text, u"T"), u"a#b|c#|");
  EXPECT_EQ(ValueOf(text, u"Long"), std::u16string(259, u'z'));
  // The folder "none" does not exist, and the write must report that as a failure.
  EXPECT_FALSE(WriteIntKey(u"E", u"K", 1, dir.File(u"none/x.tmp").c_str()));
}

}  // namespace
}  // namespace kelm
