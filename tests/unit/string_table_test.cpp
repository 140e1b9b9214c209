// The .rc string-table reader of the POSIX build, and the modules of numbered
// strings on both builds: the same .rc source gives the same strings whether
// windres built it into a DLL or the POSIX reader parsed it.
#include "platform/emulated/string_table.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/registry.h"
#include "platform/strings.h"
#include "support/string_module.h"
#include "support/temp_folder.h"

namespace kelm::platform {
namespace {

// Feeds .rc text to the POSIX parser and checks the resulting map, then loads modules through the
// platform's load, read and free calls and checks the strings they give. The parser cases go
// through a helper that looks up one number after a parse; most wrap their entries in a minimal
// table first. The module cases follow one path: build or locate the file, load it, read numbers
// into a caller's buffer, free it. They read strings as counted text where a zero may sit inside,
// and otherwise rely on the terminator.
std::u16string Parsed(const std::string &rc, uint16_t id) {
  RcStringMap strings;
  EXPECT_TRUE(ParseRcStringTable(rc, strings)) << rc;
  auto it = strings.find(id);
  // The marker keeps an absent number apart from a stored empty string, which one of the cases
  // expects.
  return it == strings.end() ? u"<missing>" : it->second;
}

std::string Table(const std::string &entries) { return "STRINGTABLE\nBEGIN\n" + entries + "\nEND\n"; }

TEST(RcStrings, EscapesAsWindresReadsThem) {
  struct Case {
    const char *entry;
    std::u16string text;
  };
  // In a narrow string \x takes at most two hex digits, so \x4142 is 'A' followed by the text 42,
  // and \x without digits is a zero. An L string takes up to four. Octal takes at most three
  // digits: \1012 is 'A' and then '2'. Unknown escapes keep their backslash. The expected texts
  // are split into pieces where a following digit would otherwise join the C++ escape.
  const Case cases[] = {
      {R"(1, "plain")", u"plain"},
      {R"(1, "a\\b\"c""d")", u"a\\b\"c\"d"},
      {R"(1, "\n\r\t\b\f\v")", u"\n\r\t\b\f\v"},
      {R"(1, "\a")", u"\b"},  // windres makes \a a backspace
      {R"(1, "\x41\x4142\x\x4z")", std::u16string(u"AA42") + char16_t(0) + u"\x04z"},
      {R"(1, "\X41")", u"A"},
      {R"(1, "\101\1012\7\0")", std::u16string(u"AA2\a") + char16_t(0)},
      {R"(1, "\q\'\?\e\8")", u"\\q\\'\\?\\e\\8"},
      {"1, \"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\"", u"ä€😀"},
      {R"(1, "\xc3\xa4")", u"ä"},  // escaped bytes are UTF-8 too
      {R"(1, L"w\x263A\x41424")", u"w\x263A\x4142" u"4"},
      {R"(1, L"\777")", u"\x01FF"},
      {"1, L\"\xC3\xA4\"", u"\xFFC3\xFFA4"},  // windres takes each source byte as a unit
      {R"(1 "no comma")", u"no comma"},
      {R"(1, "con" "cat" L"enated")", u"concatenated"},
      {R"(1, "")", u""},
      {R"(0x1, "hex id")", u"hex id"},
      {R"(1L, "long suffix")", u"long suffix"},
      {"1, \"first\"\n1, \"last\"", u"last"},
      {"/* c */ 1, // c\n \"commented\" /* c */", u"commented"},
  };
  for (const auto &c : cases) EXPECT_EQ(Parsed(Table(c.entry), 1), c.text) << c.entry;
}

TEST(RcStrings, StatementsAroundTheStrings) {
  EXPECT_EQ(Parsed("\xEF\xBB\xBF#pragma code_page(65001)\nLANGUAGE 9, 1\n"
                   "STRINGTABLE DISCARDABLE MOVEABLE PURE LANGUAGE 7,1 VERSION 2 CHARACTERISTICS 3\n"
                   "{ 5, \"x\" }\n STRINGTABLE BEGIN 6, \"y\" END",
                   6),
            u"y");
  EXPECT_EQ(Parsed("  #  pragma code_page( 65001 ) \n" + Table("2, \"z\""), 2), u"z");
  RcStringMap strings;
  // An empty source is a success with no strings, not an error.
  EXPECT_TRUE(ParseRcStringTable("", strings));
  EXPECT_TRUE(strings.empty());
  // 65535 is the highest number that is read; 65536 is among the refused sources below.
  EXPECT_TRUE(ParseRcStringTable(Table("65535, \"top\""), strings));
  EXPECT_EQ(strings.at(65535), u"top");
}

TEST(RcStrings, RefusesWhatItDoesNotRead) {
  // Mostly one flaw per source. The length limit holds for the joined string: pieces of 40000 and
  // 30000 characters pass singly, but their 70000 together do not. Keywords in lower case are
  // refused, and so is any code page but 65001 that is tried here.
  const std::string bad[] = {
      Table("1, \"unterminated"),
      Table("1, \"line\nbreak\""),
      Table("1, \"trailing backslash\\"),
      Table("1, \"\\xff\""),          // not UTF-8
      Table("1, \"a\xC3\""),          // cut UTF-8
      Table("65536, \"too big\""),
      Table("1+1, \"expression\""),
      Table("1, 2"),
      Table("IDS_NAME, \"symbol\""),
      Table("1"),
      "STRINGTABLE\nBEGIN\n1, \"no end\"\n",
      "stringtable\nbegin\n1, \"lower case\"\nend\n",
      "#include <windows.h>\n" + Table("1, \"x\""),
      "#pragma code_page(1252)\n" + Table("1, \"x\""),
      "1 VERSIONINFO\n" + Table("1, \"x\""),
      "/* open comment\n" + Table("1, \"x\""),
      Table("1, \"" + std::string(65536, 'a') + "\""),
      Table("1, \"" + std::string(40000, 'a') + "\" \"" + std::string(30000, 'b') + "\""),
      "LANGUAGE 9\n" + Table("1, \"x\""),
  };
  for (const auto &rc : bad) {
    RcStringMap strings;
    // A failed parse has to leave the map empty, so an entry from before the call must go as well.
    strings[1] = u"stale";
    // The message is cut because some sources hold more than 65536 characters.
    EXPECT_FALSE(ParseRcStringTable(rc, strings)) << rc.substr(0, 80);
    EXPECT_TRUE(strings.empty());
  }
  RcStringMap strings;
  // The longest string that is read; one character more is refused above.
  EXPECT_TRUE(ParseRcStringTable(Table("1, \"" + std::string(65535, 'a') + "\""), strings));
}

// escapes.rc, built by windres on Windows and read as text on POSIX.
TEST(StringModules, SameRcSameStringsOnBothBuilds) {
  const std::u16string path = test::TestDataModuleDir() + u"escapes.dll";
  StringModule module = LoadStringModule(path.c_str(), true);
  ASSERT_NE(module, nullptr) << LastError();
  struct Case {
    uint32_t id;
    std::u16string text;
  };
  const Case cases[] = {
      {1, u"plain text"},
      {2, u"back\\slash and \"quotes\" and \"doubled\""},
      {3, u"line\nfeed\rreturn\ttab"},
      {4, u"bell\b back\b form\f vertical\v"},
      {5, u"hex AA42 ~"},
      {6, u"octal A0\az"},
      {7, u"kept \\q \\' \\? \\e"},
      {8, u"Umlaute äöü, Euro €, Han 漢"},
      {9, u"emoji 😀"},
      {10, u"no comma"},
      {11, u"concatenated"},
      {12, u"wide \x263A \x4142" u"4"},
      {13, std::u16string(u"nul") + char16_t(0) + u"inside"},
      {14, u"100% sure; C:\\Program Files\\Kelm\\kelmscan.exe"},
      {15, u""},
      {16, u"hex number 16"},
      {17, u"second text wins"},
      {18, u"after a comment"},
      {19, u""},
      {40, u"second block"},
      {41, u""},
      {65536 + 1, u"plain text"},  // only the low 16 bits of the number count
  };
  for (const auto &c : cases) {
    WChar buf[100];
    buf[0] = u'?';
    int n = LoadModuleString(module, c.id, buf, 100);
    EXPECT_EQ(n, static_cast<int>(c.text.size())) << c.id;
    // Empty strings return 0, as missing numbers do, so the buffer is compared only for a positive
    // count.
    if (n > 0) {
      // Built from the count, not from the terminator: string 13 holds a zero after "nul" and
      // would otherwise be compared as 3 characters instead of 10.
      EXPECT_EQ(std::u16string(buf, static_cast<size_t>(n)), c.text) << c.id;
      EXPECT_EQ(buf[n], 0) << c.id;
    }
  }
  FreeStringModule(module);
}

TEST(StringModules, LoadStringCopiesAtMostCapacityLessOne) {
  const std::u16string path = test::TestDataModuleDir() + u"escapes.dll";
  StringModule module = LoadStringModule(path.c_str(), false);  // as an ordinary module
  ASSERT_NE(module, nullptr) << LastError();
  struct Case {
    uint32_t id;
    int capacity;
    int result;
    std::u16string text;
  };
  // The capacity includes the terminator, the result does not: with 6, "plain text" is cut to
  // "plain" and 5 is returned. A cut is not reported in any other way.
  const Case cases[] = {
      {1, 6, 5, u"plain"}, {1, 2, 1, u"p"}, {1, 11, 10, u"plain text"}, {1, 50, 10, u"plain text"},
      {15, 5, 0, u""},     // an empty string
  };
  for (const auto &c : cases) {
    WChar buf[60];
    // The filler shows a write beyond the capacity. The largest capacity here is 50, so the
    // element checked after it lies inside the 60.
    for (auto &ch : buf) ch = u'#';
    EXPECT_EQ(LoadModuleString(module, c.id, buf, c.capacity), c.result) << c.id << "/" << c.capacity;
    EXPECT_EQ(std::u16string(buf), c.text);
    EXPECT_EQ(buf[c.capacity], u'#') << "wrote past the capacity";
  }
  // One buffer serves all the calls below; its second element must still be the filler after them,
  // whatever a call does with the first.
  WChar buf[4] = {u'#', u'#', u'#', u'#'};
  EXPECT_EQ(LoadModuleString(module, 1, buf, 1), 0);  // room for the terminator only
  EXPECT_EQ(LoadModuleString(module, 1, buf, 0), 0);
  EXPECT_EQ(LoadModuleString(module, 1, buf, -1), 0);
  EXPECT_EQ(LoadModuleString(module, 1, nullptr, 4), 0);
  // String resources are stored in blocks of 16. Number 20 falls in the block of 16 to 31, which
  // exists because 16 to 19 are filled; 300 falls in a block with no strings at all.
  EXPECT_EQ(LoadModuleString(module, 20, buf, 4), 0);   // missing number
  EXPECT_EQ(LoadModuleString(module, 300, buf, 4), 0);  // missing block
  EXPECT_EQ(buf[1], u'#');
  EXPECT_EQ(LoadModuleString(nullptr, 1, buf, 4), 0);
  FreeStringModule(module);
  FreeStringModule(nullptr);
}

TEST(StringModules, LoadFailuresAndTheirCodes) {
  test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  // The file exists and has the right extension, so the load has to judge its content.
  ASSERT_TRUE(dir.Write(u"text.dll", "this is neither a DLL nor a string table\n"));
  const std::u16string missing = dir.File(u"missing.dll"), text = dir.File(u"text.dll");
  EXPECT_EQ(LoadStringModule(missing.c_str(), true), nullptr);
  // For a missing file the code depends on the flag: 2 with true, 126 with false. A file that is
  // no module gives 193 either way.
  EXPECT_EQ(LastError(), 2);
  EXPECT_EQ(LoadStringModule(missing.c_str(), false), nullptr);
  EXPECT_EQ(LastError(), 126);
  EXPECT_EQ(LoadStringModule(text.c_str(), true), nullptr);
  EXPECT_EQ(LastError(), 193);
  EXPECT_EQ(LoadStringModule(text.c_str(), false), nullptr);
  EXPECT_EQ(LastError(), 193);
  EXPECT_EQ(LoadStringModule(u"", true), nullptr);
  EXPECT_EQ(LoadStringModule(nullptr, true), nullptr);
}

TEST(StringModules, WrittenAtRunTimeOnBothBuilds) {
  test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  const std::u16string path = dir.File(u"written.dll");
  // Holds 16 units with a quote, a backslash, a control character and 0xFFFF. The lone surrogate
  // has no valid UTF-8 form, so the text must survive without a plain conversion. It contains no
  // zero, which lets the check below rely on the terminator.
  const std::u16string odd = std::u16string(u"quote\" back\\ ") + char16_t(0xD800) + u"\x01" + u"\xFFFF";
  ASSERT_TRUE(test::WriteStringModule(path, {{1, u"one"}, {17, odd}, {4000, u"far"}}));
  StringModule module = LoadStringModule(path.c_str(), true);
  ASSERT_NE(module, nullptr) << LastError();
  WChar buf[40];
  EXPECT_EQ(LoadModuleString(module, 1, buf, 40), 3);
  EXPECT_EQ(LoadModuleString(module, 17, buf, 40), static_cast<int>(odd.size()));
  EXPECT_EQ(std::u16string(buf), odd);
  EXPECT_EQ(LoadModuleString(module, 4000, buf, 40), 3);
  // Number 2 shares its block of 16 with number 1, so a block that exists must still report its
  // unfilled places as missing.
  EXPECT_EQ(LoadModuleString(module, 2, buf, 40), 0);
  FreeStringModule(module);
}

}  // namespace
}  // namespace kelm::platform
