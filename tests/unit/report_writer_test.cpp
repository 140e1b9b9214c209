// Console report files, written into a scratch folder on both builds.
#include "report/report_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/emulated/private_profile.h"
#include "platform/fail_points.h"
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

  std::u16string TmpName() const { return std::u16string(writer.tmpFileName).substr(dir.path().size()); }
  std::u16string Final() const {
    std::u16string name = TmpName();
    return name.substr(0, name.size() - WLength(kTemporaryReportExtension)) + kReportExtension;
  }
  std::u16string ReportText(const std::u16string &name) const { return Text(dir.Read(name)); }
  // Commits the report begun and gives its text; the file is deleted.
  std::u16string Committed() {
    const std::u16string name = Final();
    EXPECT_TRUE(CommitReport(&writer, &draft));
    std::u16string text = ReportText(name);
    EXPECT_TRUE(platform::DeleteFileAt(dir.File(name).c_str()));
    return text;
  }

  test::ScratchFolder dir{u"reports"};
  EvtReportWriter writer;
  ReportDraft draft;
};

TEST_F(Reports, ExampleEventIsByteExact) {
  ASSERT_TRUE(BeginReport(&writer, &draft, 3, -1, 2, 7, 1001));
  EXPECT_TRUE(IsReportName(TmpName(), kTemporaryReportExtension)) << Utf16ToUtf8(TmpName());
  EXPECT_TRUE(AddReportParam(&writer, &draft, 0, u"A"));
  EXPECT_TRUE(AddReportParam(&writer, &draft, 1, u"B"));
  ASSERT_TRUE(CommitReport(&writer, &draft));
  ASSERT_EQ(dir.Entries(), std::vector<std::u16string>{Final()});
  EXPECT_TRUE(IsReportName(Final(), kReportExtension));

  const char *data = std::getenv("KELM_TEST_DATA");
  ASSERT_NE(data, nullptr) << "KELM_TEST_DATA names tests/data (ctest sets it)";
  std::string expected;
  ASSERT_TRUE(platform::ReadWholeFile(Utf8ToUtf16(std::string(data) + "/report_example.rpt").c_str(), expected));
  // The same bytes on both builds: those of Windows' INI writer, which the
  // text is built to match (Wine's drops the blank line before [EVENT]).
  EXPECT_EQ(dir.Read(Final()), expected);
}

struct ParamCase {
  const char16_t *text;
  std::u16string value;
};

TEST_F(Reports, ParameterTextsLoseTheirLineBreaks) {
  const std::u16string x300(300, u'x');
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
    ASSERT_TRUE(BeginReport(&writer, &draft, 1, 2, 3, 4, 5));
    EXPECT_TRUE(AddReportParam(&writer, &draft, 0, c.text));
    EXPECT_EQ(ValueOf(Committed(), u"Param0"), c.value) << Utf16ToUtf8(c.text);
  }
  EXPECT_TRUE(dir.Entries().empty());
}

// A CR LF at the start leaves a blank there. The value is kept as it is
// written, as Windows' INI writer keeps it (Wine's, which the reports do not
// use, drops blanks around a value).
TEST_F(Reports, BlanksAroundAParameterAreKept) {
  ASSERT_TRUE(BeginReport(&writer, &draft, 1, 2, 3, 4, 5));
  EXPECT_TRUE(AddReportParam(&writer, &draft, 0, u"\r\nC:\\a b\\ "));
  EXPECT_TRUE(AddReportParam(&writer, &draft, 1, u"  x"));
  const std::u16string text = Committed();
  EXPECT_EQ(ValueOf(text, u"Param0"), u" C:\\a b\\ ");
  EXPECT_EQ(ValueOf(text, u"Param1"), u"  x");
}

TEST_F(Reports, ParameterKeysCountAsGiven) {
  ASSERT_TRUE(BeginReport(&writer, &draft, 245, 0, 0, 0, 0));
  EXPECT_TRUE(AddReportParam(&writer, &draft, 0, u"first"));
  EXPECT_TRUE(AddReportParam(&writer, &draft, 12, u"twelfth"));
  EXPECT_TRUE(AddReportParam(&writer, &draft, -1, u"minus"));
  const std::u16string text = Committed();
  EXPECT_EQ(ValueOf(text, u"Source"), u"245");
  EXPECT_EQ(ValueOf(text, u"Param0"), u"first");
  EXPECT_EQ(ValueOf(text, u"Param12"), u"twelfth");
  EXPECT_EQ(ValueOf(text, u"Param-1"), u"minus");
  EXPECT_EQ(ValueOf(text, u"Param1"), u"(none)");
}

// One AddReportParam call: the number and the text as the storage hands it.
struct ParamCall {
  int32_t number;
  std::u16string text;
};

// What the INI writer makes of the same calls: the header written directly,
// then each key set in the file's text in turn (ini::SetKey is the writer
// of the POSIX build, which keeps every line byte for byte as Windows does),
// with the text rules applied to each parameter first.
std::string ThroughTheIniWriter(const std::string &header, const std::vector<ParamCall> &calls) {
  std::string file = header;
  const std::pair<const char16_t *, int32_t> numbers[] = {
      {u"Fenn", -1}, {u"Source", 3}, {u"Type", 2}, {u"Action", 7}, {u"Msg", 1001}};
  for (const auto &[key, value] : numbers)
    EXPECT_TRUE(platform::ini::SetKey(file, u"EVENT", key, Utf8ToUtf16(std::to_string(value)).c_str()));
  for (const ParamCall &call : calls) {
    std::u16string value = ReplaceFirst(ReplaceFirst(ReplaceFirst(call.text.c_str(), u"\r\n", u" ").c_str(),
                                                     u"\r", u" ").c_str(), u"\n", u" ").substr(0, 259);
    for (char16_t &c : value) c = c == u'\r' ? u'#' : c == u'\n' ? u'|' : c;
    const std::u16string key = u"Param" + Utf8ToUtf16(std::to_string(call.number));
    EXPECT_TRUE(platform::ini::SetKey(file, u"EVENT", key.c_str(), value.c_str()));
  }
  return file;
}

// Texts that meet every rule: empty, the 259-character cut on both sides of
// it, each kind of line break (also where the cut falls), blanks at either
// end, the characters that mean something in an INI file, non-ASCII text.
std::vector<std::u16string> TrickyTexts() {
  return {u"", u"plain", std::u16string(259, u'a'), std::u16string(260, u'b'), std::u16string(300, u'c'),
          u"a\r\nb\r\nc", u"x\ny\nz", u"p\rq\rr", u"a\n\rb", std::u16string(258, u'd') + u"\r\ntail",
          std::u16string(257, u'e') + u"\r\r\n\n", u"\r\n lead", u"trail \t", u"k=v; [s] \"q\"",
          u";comment", u"[EVENT]", u"Param3=evil", u"\u00e4\u20ac \U0001F600", u"1\r2\n3\r\n4\r5\n6"};
}

struct CallSequence {
  const char *name;
  std::vector<ParamCall> calls;
};

std::vector<CallSequence> CallSequences() {
  const std::vector<std::u16string> texts = TrickyTexts();
  CallSequence upwards{"1,100 parameters numbered upwards, as the storage adds them", {}};
  for (int32_t i = 0; i < 1100; ++i) upwards.calls.push_back({i, texts[static_cast<size_t>(i) % texts.size()]});
  CallSequence again{"numbers given again and out of order",
                     {{0, u"a"}, {5, u"b"}, {2, u"c"}, {5, u"B2"}, {0, u""}, {-1, u"m"},
                      {2, std::u16string(300, u'z')}, {12, u"x"}, {1, u"one"}, {12, u"y\r\n"}}};
  return {upwards, again};
}

// The report is built in memory and written at the commit in one piece; its
// bytes are those that setting each key through the INI writer gives.
TEST_F(Reports, ManyParametersGiveTheIniWritersBytes) {
  for (const CallSequence &sequence : CallSequences()) {
    SCOPED_TRACE(sequence.name);
    ASSERT_TRUE(BeginReport(&writer, &draft, 3, -1, 2, 7, 1001));
    // The file is there from the start, created exclusively; its text comes
    // at the commit.
    EXPECT_EQ(dir.Read(TmpName()), "");
    for (const ParamCall &call : sequence.calls)
      EXPECT_TRUE(AddReportParam(&writer, &draft, call.number, call.text.c_str()));
    const std::u16string name = Final();
    ASSERT_TRUE(CommitReport(&writer, &draft));
    const std::string actual = dir.Read(name);
    ASSERT_TRUE(platform::DeleteFileAt(dir.File(name).c_str()));
    const std::string header = actual.substr(0, actual.find(std::string("F\0e\0n\0n\0=\0", 10)));
    const std::string expected = ThroughTheIniWriter(header, sequence.calls);
    EXPECT_TRUE(actual == expected) << "first difference at byte "
                                    << std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end()).first - actual.begin()
                                    << " of " << actual.size() << " and " << expected.size();
  }
  EXPECT_TRUE(dir.Entries().empty());
}

TEST_F(Reports, DisabledWriterAnswersOneAndCreatesNothing) {
  writer.enabled = 0;
  EXPECT_TRUE(BeginReport(&writer, &draft, 3, -1, 2, 7, 1001));
  EXPECT_TRUE(AddReportParam(&writer, &draft, 0, u"A"));
  EXPECT_TRUE(CommitReport(&writer, &draft));
  EXPECT_TRUE(DiscardReport(&writer, &draft));
  EXPECT_TRUE(FinishReportWriter(&writer));
  EXPECT_TRUE(dir.Entries().empty());
  EXPECT_EQ(writer.tmpFileName[0], 0);
  EvtReportWriter zero{};
  EXPECT_TRUE(BeginReport(&zero, &draft, 3, -1, 2, 7, 1001));
  EXPECT_TRUE(CommitReport(&zero, &draft));
}

TEST_F(Reports, TakenRenameTargetLeavesTheTemporaryFile) {
  ASSERT_TRUE(BeginReport(&writer, &draft, 3, -1, 2, 7, 1001));
  const std::u16string tmp = TmpName();
  ASSERT_TRUE(dir.Put(Final(), "someone else's"));
  EXPECT_FALSE(CommitReport(&writer, &draft));
  EXPECT_EQ(dir.Read(Final()), "someone else's");
  EXPECT_EQ(ValueOf(ReportText(tmp), u"Msg"), u"1001");
  EXPECT_EQ(dir.Entries().size(), 2u);
}

TEST_F(Reports, DiscardRemovesTheFile) {
  ASSERT_TRUE(BeginReport(&writer, &draft, 3, -1, 2, 7, 1001));
  for (int32_t i = 0; i < 1000; ++i) EXPECT_TRUE(AddReportParam(&writer, &draft, i, u"A"));
  EXPECT_EQ(dir.Entries().size(), 1u);
  EXPECT_TRUE(DiscardReport(&writer, &draft));
  EXPECT_TRUE(dir.Entries().empty());
  EXPECT_FALSE(DiscardReport(&writer, &draft));  // already gone
  EXPECT_FALSE(AddReportParam(&writer, &draft, 0, u"A"));
  EXPECT_FALSE(CommitReport(&writer, &draft));
  EXPECT_TRUE(dir.Entries().empty());
}

// A draft given up half-way (an exception through the storage) leaves no file.
TEST_F(Reports, ADraftDroppedWhileBegunDeletesItsFile) {
  {
    ReportDraft dropped;
    ASSERT_TRUE(BeginReport(&writer, &dropped, 3, -1, 2, 7, 1001));
    EXPECT_TRUE(AddReportParam(&writer, &dropped, 0, u"A"));
    EXPECT_EQ(dir.Entries().size(), 1u);
  }
  EXPECT_TRUE(dir.Entries().empty());
  // Beginning again in the same draft gives up the report begun before.
  ASSERT_TRUE(BeginReport(&writer, &draft, 3, -1, 2, 7, 1001));
  ASSERT_TRUE(BeginReport(&writer, &draft, 3, -1, 2, 7, 1002));
  const std::u16string name = Final();
  ASSERT_TRUE(CommitReport(&writer, &draft));
  EXPECT_EQ(dir.Entries(), std::vector<std::u16string>{name});
  EXPECT_EQ(ValueOf(ReportText(name), u"Msg"), u"1002");
}

TEST_F(Reports, MissingFolderIsNeverCreated) {
  WCopy(writer.eventsDir, kPathChars, (dir.File(u"EVENTS") + platform::PathSeparator()).c_str());
  EXPECT_FALSE(BeginReport(&writer, &draft, 3, -1, 2, 7, 1001));
  EXPECT_EQ(writer.tmpFileName[0], 0);
  EXPECT_TRUE(dir.Entries().empty());
  EXPECT_FALSE(AddReportParam(&writer, &draft, 0, u"A"));
  EXPECT_FALSE(CommitReport(&writer, &draft));
  EXPECT_FALSE(DiscardReport(&writer, &draft));
}

TEST_F(Reports, CommitWithoutDotInTheNameFails) {
  WCopy(writer.tmpFileName, kPathChars, dir.File(u"nodot").c_str());
  ASSERT_TRUE(dir.Put(u"nodot", "x"));
  // The folder's own dots do not count when the name has one; here it has none.
  if (WFindChar(dir.path().c_str(), u'.')) GTEST_SKIP() << "the scratch folder's path holds a dot";
  EXPECT_FALSE(CommitReport(&writer, &draft));
  EXPECT_EQ(dir.Entries(), std::vector<std::u16string>{u"nodot"});
}

// The name adds 21 characters to the folder; 259 are all a path may have.
TEST_F(Reports, FolderTooLongForTheNameGivesNoReport) {
  const size_t room = 259 - 21;
  std::u16string fits = dir.path() + std::u16string(room - dir.path().size() - 1, u'f') + platform::PathSeparator();
  ASSERT_EQ(fits.size(), room);
  ASSERT_TRUE(platform::CreateFolder(fits.substr(0, fits.size() - 1).c_str()));
  WCopy(writer.eventsDir, kPathChars, fits.c_str());
  ASSERT_TRUE(BeginReport(&writer, &draft, 3, -1, 2, 7, 1001));
  EXPECT_EQ(WLength(writer.tmpFileName), 259u);
  EXPECT_TRUE(DiscardReport(&writer, &draft));
  ASSERT_TRUE(platform::RemoveFolder(fits.substr(0, fits.size() - 1).c_str()));

  std::u16string tooLong = dir.path() + std::u16string(room - dir.path().size(), u'g') + platform::PathSeparator();
  WCopy(writer.eventsDir, kPathChars, tooLong.c_str());
  EXPECT_FALSE(BeginReport(&writer, &draft, 3, -1, 2, 7, 1001));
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
  ASSERT_TRUE(registry.SetString(kFirstAgentKey, u"Path", u"C:\\Agent"));
  test::ScratchFolder dir(u"reports-init");
  ASSERT_TRUE(dir.created());
  EvtReportWriter w;
  ReportDraft draft;
  EXPECT_TRUE(InitReportWriter(&w, dir.bare().c_str()));
  EXPECT_EQ(w.enabled, 1);
  EXPECT_EQ(std::u16string(w.eventsDir), dir.path());
  ASSERT_TRUE(BeginReport(&w, &draft, 3, -1, 2, 7, 1001));
  ASSERT_TRUE(CommitReport(&w, &draft));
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

TEST(ReportInit, OnlyTheSecondAgentKeyGivesReports) {
  test::TestRegistry registry;
  ASSERT_TRUE(registry.SetString(kSecondAgentKey, u"Path", u"C:\\Agent"));
  test::ScratchFolder dir(u"reports-second");
  ASSERT_TRUE(dir.created());
  EvtReportWriter w;
  ReportDraft draft;
  ASSERT_TRUE(InitReportWriter(&w, dir.path().c_str()));
  ASSERT_TRUE(BeginReport(&w, &draft, 3, -1, 2, 7, 1001));
  EXPECT_TRUE(AddReportParam(&w, &draft, 0, u"A"));
  EXPECT_TRUE(CommitReport(&w, &draft));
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

// The lines as the INI writer would leave them: the number in decimal, the
// text cut and without line breaks; a key set again keeps its place.
TEST(ReportText, KeyLines) {
  ReportBytes bytes;
  EXPECT_TRUE(AppendIntLine(bytes, u"Min", INT32_MIN));
  EXPECT_TRUE(AppendTextLine(bytes, u"T", u"a\rb\nc\r\n"));
  EXPECT_TRUE(AppendTextLine(bytes, u"Long", std::u16string(400, u'z').c_str()));
  auto text = [&] { return u"\r\n" + Text("\xFF\xFE" + std::string(bytes.data(), bytes.size())); };
  EXPECT_EQ(ValueOf(text(), u"Min"), u"-2147483648");
  EXPECT_EQ(ValueOf(text(), u"T"), u"a#b|c#|");
  EXPECT_EQ(ValueOf(text(), u"Long"), std::u16string(259, u'z'));

  EXPECT_TRUE(SetTextLine(bytes, 0, u"T", u"again"));
  EXPECT_TRUE(SetTextLine(bytes, 0, u"New", u"n"));
  EXPECT_EQ(text(), u"\r\nMin=-2147483648\r\nT=again\r\nLong=" + std::u16string(259, u'z') +
                        u"\r\nNew=n\r\n");

  // No memory: the line is not added, and the text stays as it was.
  bytes.shrink_to_fit();
  const ReportBytes before = bytes;
  platform::ArmFailPoint(platform::FailPoint::Allocation, 1, true);
  const bool added = AppendTextLine(bytes, u"More", std::u16string(200, u'm').c_str());
  platform::ArmFailPoint(platform::FailPoint::Allocation, 0);
  EXPECT_FALSE(added);
  EXPECT_TRUE(bytes == before);
}

}  // namespace
}  // namespace kelm
