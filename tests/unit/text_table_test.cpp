// The text resource table: loading numbered strings prefix$key$value,
// finding keys, expanding $#KEY$ references and choosing the master key.
#include "config/text_table.h"

#include <gtest/gtest.h>

#include <string>

#include "common/buffer_sizes.h"
#include "platform/fail_points.h"
#include "platform/registry.h"
#include "support/string_module.h"
#include "support/temp_folder.h"
#include "support/test_registry.h"

namespace kelm {
namespace {

using test::StringList;

// Writes small modules of numbered strings into a scratch folder, loads them as text tables and
// checks what lookup, expansion and freeing do with them. The fixture keeps one current table and
// frees it at the end of a case; a case that loads several has to free the earlier ones itself.
// Lookups run through a helper that also compares the returned length with the text. The
// allocation cases arm a fail point just before a call and disarm it afterwards, since it is
// shared by the whole program. The last group adds a scratch registry tree to test the choice of
// the master key.
int dummyModule;
// Serves as a non-null handle that can be recognised when the table gives it back.
platform::StringModule const kCallerModule = &dummyModule;  // never read by the table

class TextTable : public ::testing::Test {
 protected:
  // A fatal failure here keeps the case from running; TearDown still runs and then frees a null
  // table, which is allowed.
  void SetUp() override { ASSERT_TRUE(dir.ok()); }
  void TearDown() override { FreeTextTable(table); }

  // Writes the strings as a module and loads a table from it.
  TextResourceTable *Load(const StringList &strings, int32_t *error = nullptr) {
    // The counter gives each load its own file, table1.dll, table2.dll and so on, so that no load
    // overwrites the module of an earlier one.
    const std::u16string path = dir.File(u"table" + Utf8ToUtf16(std::to_string(++count)) + u".dll");
    EXPECT_TRUE(test::WriteStringModule(path, strings));
    // Starts at a value that is no result, so a load that forgets to report success shows up as -1
    // instead of 0.
    int32_t e = -1;
    TextResourceTable *t = LoadTextTable(path.c_str(), kCallerModule, nullptr, &e, nullptr);
    if (error) *error = e;
    return t;
  }
  // Overwrites the current table without freeing it, so a loop must call FreeTextTable first. The
  // fatal assertion leaves only this function; the calling case goes on.
  void Use(const StringList &strings) {
    int32_t error = -1;
    table = Load(strings, &error);
    ASSERT_NE(table, nullptr) << error;
    EXPECT_EQ(error, 0);
  }
  std::u16string Value(const char16_t *key, int32_t size = kPathChars, int32_t *length = nullptr) {
    // Larger than the largest size a case passes, 2050. The filler makes a missing terminator
    // visible, because the measured length then differs from the returned one.
    WChar out[2100];
    for (auto &ch : out) ch = u'#';
    int32_t n = GetTextValue(table, key, out, size);
    if (length) *length = n;
    EXPECT_EQ(static_cast<size_t>(n), WLength(out));
    return out;
  }
  // Walks the list from its head and needs a loaded table.
  int Entries() const {
    int n = 0;
    for (TextEntry *e = table->head; e; e = e->next) ++n;
    return n;
  }

  test::TempFolder dir;
  TextResourceTable *table = nullptr;
  int count = 0;
};

TEST_F(TextTable, ReadsUpToTheFirstGap) {
  Use({{1, u"a$#ONE$1"}, {2, u"a$#TWO$2"}, {3, u"$#THREE$3"}, {4, u"$#FOUR$4"}, {5, u"$#FIVE$5"},
       {7, u"$#SEVEN$7"}});
  // Number 6 is missing, so reading stops there and 7 is not in the list although the module has
  // it.
  EXPECT_EQ(Entries(), 5);
  EXPECT_EQ(table->head->id, 5u);  // newest first
  EXPECT_EQ(Value(u"#FIVE"), u"5");
  EXPECT_EQ(Value(u"#SEVEN"), u"");
  EXPECT_EQ(table->module, kCallerModule);
  // The module came from the caller and stays the caller's; the entries were read by this load and
  // go with the table.
  EXPECT_EQ(table->ownsModule, 0);
  EXPECT_EQ(table->ownsEntries, 1);
}

TEST_F(TextTable, MissingOrEmptyFirstStringGivesAnEmptyTable) {
  // A string of length 0 ends the reading just as a missing one does, so number 2 is not reached
  // in either case. The table itself is still valid, without entries.
  for (const StringList &strings : {StringList{{2, u"$#K$v"}}, StringList{{1, u""}, {2, u"$#K$v"}},
                                    StringList{}}) {
    FreeTextTable(table);
    Use(strings);
    EXPECT_EQ(table->head, nullptr);
    EXPECT_EQ(Value(u"#K"), u"");
  }
}

TEST_F(TextTable, ReadsAtMost20001Strings) {
  StringList strings;
  for (uint16_t id = 1; id <= 20010; ++id) strings.push_back({id, u"p$#K" + Utf8ToUtf16(std::to_string(id)) + u"$v"});
  Use(strings);
  // Of the 20010 strings written, reading ends after number 20001 without an error, and the rest
  // are simply not found.
  EXPECT_EQ(Entries(), 20001);
  EXPECT_EQ(table->head->id, 20001u);
  EXPECT_EQ(Value(u"#K20001"), u"v");
  EXPECT_EQ(Value(u"#K20002"), u"");
}

TEST_F(TextTable, AStringWithoutTwoDollarsFailsTheWholeLoad) {
  // The bad string comes third, so two entries have already been read when the load fails; the
  // caller gets no partial table.
  for (const char16_t *bad : {u"one$dollar", u"no dollar", u"$"}) {
    int32_t error = 0;
    EXPECT_EQ(Load({{1, u"x$#GOOD$1"}, {2, u"x$#GOOD2$2"}, {3, bad}}, &error), nullptr);
    EXPECT_EQ(error, 1812);
  }
}

TEST_F(TextTable, KeysAndValues) {
  // The first '$' ends the prefix, which may be empty, the second ends the key, and all that
  // follows is the value, further dollars included.
  Use({{1, u"x$#K$"},
       {2, u"$#AB$a$b"},
       {3, u"p$#DUP$old"},
       {4, u"p$#REGMASTERKEY$SOFTWARE\\Kelm"},
       {5, u"p$#ÄKEY$umlaut"},
       {6, u"p$#PLAIN$#K"},
       {7, u"p$#MISS$$#NOPE$"},
       {8, u"p$#Mixed_Case1$m"},
       {9, u"p$#DUP$new"}});
  EXPECT_EQ(Value(u"#K"), u"");
  TextEntry *ab = FindTextEntry(table, u"#AB");
  ASSERT_NE(ab, nullptr);
  EXPECT_EQ(std::u16string(ab->value), u"a$b");
  // The entry keeps the raw "a$b"; reading the value expands it, and a '$' without a partner is
  // dropped.
  EXPECT_EQ(Value(u"#AB"), u"ab");
  // Of two strings with the same key the higher number wins, 9 over 3, in line with a list that
  // has the newest entry first.
  EXPECT_EQ(Value(u"#DUP"), u"new");
  EXPECT_EQ(Value(u"#regmasterkey"), u"SOFTWARE\\Kelm");
  EXPECT_EQ(Value(u"#mixed_case1"), u"m");
  EXPECT_EQ(Value(u"#ÄKEY"), u"umlaut");
  EXPECT_EQ(Value(u"#äkey"), u"");  // only A to Z fold
  EXPECT_EQ(Value(u"REGMASTERKEY"), u"");  // keys keep their '#'
  EXPECT_EQ(Value(u"#PLAIN"), u"#K");  // no '$': never resolved
  // A reference to an unknown key leaves the key's name, without its dollars.
  EXPECT_EQ(Value(u"#MISS"), u"#NOPE");
  EXPECT_EQ(FindTextEntry(table, nullptr), nullptr);
  EXPECT_EQ(FindTextEntry(nullptr, u"#K"), nullptr);
}

TEST_F(TextTable, ExpandsTwoLevelsDeep) {
  Use({{1, u"$#A$$#B$\\x"}, {2, u"$#B$$#C$\\y"}, {3, u"$#C$C:"}, {4, u"$#A2$$#B2$\\x"},
       {5, u"$#B2$$#C2$\\y"}, {6, u"$#C2$$#D$"}, {7, u"$#D$deep"}, {8, u"$#WHOLE$#C"},
       {9, u"$#LATE$$#WHOLEREF$"}, {10, u"$#WHOLEREF$#C"}, {11, u"$#EMPTY$$$$$"}});
  // Two passes are made. #A starts as $#B$\x, becomes $#C$\y\x and then C:\y\x. #A2 needs a third
  // step, so its $#D$ remains in the output. #LATE becomes #C in the first pass, and the second
  // resolves that bare key.
  EXPECT_EQ(Value(u"#A"), u"C:\\y\\x");
  EXPECT_EQ(Value(u"#A2"), u"$#D$\\y\\x");
  // The second pass looks at the first pass's output as a whole.
  EXPECT_EQ(Value(u"#LATE"), u"C:");
  EXPECT_EQ(Value(u"#EMPTY"), u"");
  WChar out[40];
  // The first pass gives "C: and $#C$\y", the second replaces the reference that came with #B.
  EXPECT_EQ(ExpandText(table, u"$#C$ and $#B$", out, 40), 0);
  EXPECT_EQ(std::u16string(out), u"C: and C:\\y");
  // Without a '$' no pass is made, so a bare key that exists is still copied as it stands.
  EXPECT_EQ(ExpandText(table, u"#C", out, 40), 0);
  EXPECT_EQ(std::u16string(out), u"#C");
}

TEST_F(TextTable, OutputsAreBounded) {
  const std::u16string hundred(100, u'a');
  Use({{1, u"$#H$" + hundred}, {2, u"$#THREE$$#H$$#H$$#H$"}, {3, u"$#LONG$" + std::u16string(600, u'b')}});
  int32_t length = 0;
  // Three references of 100 characters make 300, cut to the size less the terminator: 259 for
  // kPathChars, 9 for 10, none for 1. With 2050 all 300 fit.
  EXPECT_EQ(Value(u"#THREE", kPathChars, &length), std::u16string(259, u'a'));
  EXPECT_EQ(length, 259);
  EXPECT_EQ(Value(u"#THREE", 10, &length), std::u16string(9, u'a'));
  EXPECT_EQ(Value(u"#THREE", 1, &length), u"");
  EXPECT_EQ(Value(u"#THREE", 2050, &length).size(), 300u);
  // A string is read into 500 characters: 499 of it remain, "$#LONG$" included.
  EXPECT_EQ(Value(u"#LONG", 2050).size(), 499u - 7u);
  WChar out[4] = {u'#', u'#', u'#', u'#'};
  // A size of 0, a null table or a null key returns 0 and leaves the buffer as it was, without
  // even a terminator.
  EXPECT_EQ(GetTextValue(table, u"#H", out, 0), 0);
  EXPECT_EQ(out[0], u'#');
  EXPECT_EQ(GetTextValue(nullptr, u"#H", out, 4), 0);
  EXPECT_EQ(GetTextValue(table, nullptr, out, 4), 0);
  EXPECT_EQ(out[0], u'#');
  EXPECT_EQ(GetTextValue(table, u"#H", nullptr, 4), 0);
  ExpandText(table, u"$#H$", out, 3);
  EXPECT_EQ(std::u16string(out), u"aa");
  EXPECT_EQ(out[3], u'#');
  ExpandText(table, u"plain", out, 0);
  // Still the 'a' of the call before: a size of 0 writes nothing.
  EXPECT_EQ(out[0], u'a');
}

TEST_F(TextTable, LoadFailuresReportTheirCause) {
  const std::u16string good = dir.File(u"good.dll");
  ASSERT_TRUE(test::WriteStringModule(good, {{1, u"$#K$v"}}));
  const std::u16string missing = dir.File(u"missing.dll");
  int32_t error = -1;
  EXPECT_EQ(LoadTextTable(missing.c_str(), kCallerModule, nullptr, &error, nullptr), nullptr);
  EXPECT_EQ(error, 2);
  // There has to be an associated module, either as a handle or as a path; with neither the load
  // fails with 87, although the source is good.
  EXPECT_EQ(LoadTextTable(good.c_str(), nullptr, nullptr, &error, nullptr), nullptr);
  EXPECT_EQ(error, 87);
  EXPECT_EQ(LoadTextTable(good.c_str(), nullptr, missing.c_str(), &error, nullptr), nullptr);
  EXPECT_EQ(error, 2);

  // An associated module loaded by path belongs to the table.
  table = LoadTextTable(good.c_str(), nullptr, good.c_str(), &error, nullptr);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(table->ownsModule, 1);
  EXPECT_NE(table->module, nullptr);

  // A shared list: no string is read, not even the source is opened.
  TextResourceTable *shared =
      LoadTextTable(missing.c_str(), kCallerModule, nullptr, &error, table->head);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(error, 0);
  // The second table points into the first one's list, so the first must outlive it.
  EXPECT_EQ(shared->ownsEntries, 0);
  EXPECT_EQ(shared->head, table->head);
  WChar out[8];
  EXPECT_EQ(GetTextValue(shared, u"#K", out, 8), 1);
  FreeTextTable(shared);  // leaves the entries to their owner
  EXPECT_EQ(GetTextValue(table, u"#K", out, 8), 1);
  // Sharing entries does not remove the need for an associated module. The code is 87 and not 2,
  // so the missing source file plays no part.
  EXPECT_EQ(LoadTextTable(missing.c_str(), nullptr, nullptr, &error, table->head), nullptr);
  EXPECT_EQ(error, 87);
  FreeTextTable(nullptr);
}

// Every allocation of a load may fail; each failure leaves nothing behind
// (the sanitizer build checks that nothing leaks).
TEST_F(TextTable, EachFailedAllocationFailsTheLoadCleanly) {
  const std::u16string path = dir.File(u"three.dll");
  ASSERT_TRUE(test::WriteStringModule(path, {{1, u"$#A$1"}, {2, u"$#B$2"}, {3, u"$#C$3"}}));
  const std::u16string assoc = dir.File(u"assoc.dll");
  ASSERT_TRUE(test::WriteStringModule(assoc, {{1, u"$#X$1"}}));
  int failures = 0;
  // Each round lets the next allocation fail, until a load needs fewer than nth. The bound ends
  // the loop if no load ever succeeds.
  for (int nth = 1; nth < 50; ++nth) {
    platform::ArmFailPoint(platform::FailPoint::Allocation, nth);
    int32_t error = -1;
    TextResourceTable *t = LoadTextTable(path.c_str(), nullptr, assoc.c_str(), &error, nullptr);
    int calls = platform::FailPointCalls(platform::FailPoint::Allocation);
    platform::ArmFailPoint(platform::FailPoint::Allocation, 0);
    if (t) {
      EXPECT_EQ(error, 0);
      EXPECT_LT(calls, nth);  // every allocation was made and none failed
      FreeTextTable(t);
      break;
    }
    ++failures;
    EXPECT_EQ(error, 8) << nth;
  }
  // 1 + 3 * 2 = 7, so the eighth round is the one that succeeds, with 7 calls counted.
  EXPECT_EQ(failures, 7);  // the table, then entry and text for each string
}

TEST_F(TextTable, ExpansionWithoutWorkMemoryWritesNothing) {
  Use({{1, u"$#A$x$#B$"}, {2, u"$#B$y"}});
  WChar out[8] = {u'#', u'#'};
  platform::ArmFailPoint(platform::FailPoint::Allocation, 1);
  // The result is 0 on success too, so the untouched buffer is the only sign of the failure.
  EXPECT_EQ(ExpandText(table, u"$#A$", out, 8), 0);
  platform::ArmFailPoint(platform::FailPoint::Allocation, 0);
  EXPECT_EQ(out[0], u'#');
  platform::ArmFailPoint(platform::FailPoint::Allocation, 1);
  // Unlike ExpandText, the lookup does write: it replaces the filler with a terminator and returns
  // 0.
  EXPECT_EQ(Value(u"#A"), u"");  // the lookup gives empty text
  platform::ArmFailPoint(platform::FailPoint::Allocation, 0);
}

// Adds a scratch registry tree, so the keys named in the strings can be made to exist or not. The
// choice tested is #REGMASTERKEY if that key opens, otherwise a non-empty #REG_MASTERKEY_NEW,
// otherwise the first one after all.
class MasterKey : public TextTable {
 protected:
  std::u16string Select(int32_t *length = nullptr, int32_t size = kPathChars) {
    WChar out[300];
    for (auto &ch : out) ch = u'#';
    int32_t n = SelectRegMasterKey(table, out, size);
    if (length) *length = n;
    return out;
  }
  test::TestRegistry reg;
};

TEST_F(MasterKey, TakesTheFirstKeyWhenItOpens) {
  const std::u16string first = reg.Root() + u"\\Suite";
  // Only the first key is created; the new one is named in the table but has no part in the
  // result.
  ASSERT_TRUE(reg.CreateKey(first));
  Use({{1, u"$#REGMASTERKEY$" + first}, {2, u"$#REG_MASTERKEY_NEW$" + reg.Root() + u"\\New"}});
  int32_t length = 0;
  EXPECT_EQ(Select(&length), first);
  EXPECT_EQ(length, static_cast<int32_t>(first.size()));
}

TEST_F(MasterKey, OtherwiseTheNewKeyUntested) {
  const std::u16string first = reg.Root() + u"\\Suite";
  Use({{1, u"$#REGMASTERKEY$" + first}, {2, u"$#REG_MASTERKEY_NEW$" + reg.Root() + u"\\New"}});
  // Neither key exists here, so the new one is returned without a test whether it opens.
  EXPECT_EQ(Select(), reg.Root() + u"\\New");
}

TEST_F(MasterKey, OtherwiseTheFirstKeyAnyway) {
  const std::u16string first = reg.Root() + u"\\Suite";
  // A new key with an empty value counts the same as none.
  for (const StringList &strings : {StringList{{1, u"$#REGMASTERKEY$" + first}},
                                    StringList{{1, u"$#REGMASTERKEY$" + first}, {2, u"$#REG_MASTERKEY_NEW$"}}}) {
    FreeTextTable(table);
    Use(strings);
    int32_t length = 0;
    EXPECT_EQ(Select(&length), first);
    EXPECT_EQ(length, static_cast<int32_t>(first.size()));
  }
}

TEST_F(MasterKey, NoFirstKeyMeansHklmItself) {
  // The new key is no substitute for a first key that is not named: the result is empty text,
  // which as a path below HKLM means its root.
  Use({{1, u"$#REG_MASTERKEY_NEW$" + reg.Root() + u"\\New"}});
  int32_t length = -1;
  EXPECT_EQ(Select(&length), u"");
  EXPECT_EQ(length, 0);
}

TEST_F(MasterKey, ReferencesAndBounds) {
  const std::u16string first = reg.Root() + u"\\Kelm\\Suite";
  ASSERT_TRUE(reg.CreateKey(first));
  // The value passes through expansion before the key is opened, so a path may be put together
  // from other strings.
  Use({{1, u"$#ROOT$" + reg.Root()}, {2, u"$#REGMASTERKEY$$#ROOT$\\Kelm\\Suite"}});
  EXPECT_EQ(Select(), first);
  int32_t length = 0;
  EXPECT_EQ(Select(&length, 5), first.substr(0, 4));  // cut, then not found, then taken anyway
  EXPECT_EQ(length, 4);
  WChar out[2] = {u'#', u'#'};
  // With no room, no table or no buffer the result is 0 and nothing is written.
  EXPECT_EQ(SelectRegMasterKey(table, out, 0), 0);
  EXPECT_EQ(SelectRegMasterKey(nullptr, out, 2), 0);
  EXPECT_EQ(out[0], u'#');
  EXPECT_EQ(SelectRegMasterKey(table, nullptr, 2), 0);
}

}  // namespace
}  // namespace kelm
